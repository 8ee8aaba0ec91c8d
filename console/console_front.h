#pragma once

// What both console programs share around their batch: exit statuses,
// option parsing with Russian texts, refusals and the terminal's size.

#include "console_batch.h"
#include "firmware_read.h"

#include <QStringList>

#include <optional>
#include <string>
#include <vector>

class QCommandLineParser;

inline constexpr int EXIT_ALL_UPDATED = 0;
inline constexpr int EXIT_UPDATE_FAILED = 1;
inline constexpr int EXIT_NOTHING_STARTED = 2;

struct ConsoleRun {
    int status = EXIT_NOTHING_STARTED;
    std::vector<DeviceResult> results;  // one per device started
};

// Adds --help and --version to `parser` and parses `arguments` (the program
// name first). Returns how the program ends when it has answered already: a
// parse failure (status 2), --help or --version (status 0); nothing when it
// goes on.
std::optional<ConsoleRun> parse_or_answer(QCommandLineParser& parser, const QStringList& arguments,
                                          ConsoleScreen& screen, const std::string& program,
                                          const std::string& help_text);

// Prints `text` as an error, and a pointer to the help, then gives status 2.
ConsoleRun refuse(ConsoleScreen& screen, const std::string& program, const std::string& text);
// The same for a refused file: "title: text".
ConsoleRun refuse(ConsoleScreen& screen, const std::string& program, const Refusal& refusal);

// Whether standard output is a terminal, and its width in columns (80 when
// it cannot be told). On Windows, also has the console take UTF-8 and the
// cursor movements the live lines use.
bool prepare_terminal_output();
int terminal_columns();
