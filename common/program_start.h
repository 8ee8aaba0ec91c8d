#pragma once

// What every program of the project, window or console, does once its
// application object exists: a closed pipe on its standard output must not
// end it (the program sees the failed write instead of SIGPIPE), so that no
// update is cut short by what reads its output; and it speaks its user's
// language, Qt's own texts included.

#include <QStringList>

enum class ProgramLanguage { russian, english };

// The language a program speaks: the one `--lang ru` or `--lang en` (also
// `--lang=…`) names among `arguments`; otherwise the first of the user's
// UI languages (`ui_languages`, in the order of preference) that the
// programs speak, Russian also for no language at all (the C locale, as in
// scripts), and English when none of them is Russian or English.
ProgramLanguage program_language(const QStringList& arguments, const QStringList& ui_languages);

// Ignores SIGPIPE and installs the translations of the program's language,
// chosen from the application's arguments and the system's UI languages.
void prepare_program();
