// Which language a program speaks: the --lang option first, then the user's
// UI languages in their order of preference (as Qt reads them from
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG, or from Windows).

#include "program_start.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramLanguage, TheOptionThenTheFirstLanguageSpokenDecides)
{
    using enum ProgramLanguage;
    const struct {
        const char* what;
        QStringList arguments;
        QStringList ui_languages;
        ProgramLanguage language;
    } cases[] = {
        {"the C locale of scripts and CI", {"p"}, {"C"}, russian},
        {"no language at all", {"p"}, {}, russian},
        {"Russian", {"p"}, {"ru-RU", "ru-Cyrl-RU", "ru"}, russian},
        {"English", {"p"}, {"en-US", "en-Latn-US", "en"}, english},
        {"German", {"p"}, {"de-DE", "de-Latn-DE", "de"}, english},
        {"German, then Russian", {"p"}, {"de", "de-DE", "ru", "ru-RU"}, russian},
        {"German, then English", {"p"}, {"de", "en", "ru"}, english},
        {"--lang en on a Russian system", {"p", "--lang", "en", "file.bin"}, {"ru-RU"}, english},
        {"--lang=ru on an English system", {"p", "--lang=ru"}, {"en-US"}, russian},
        {"--lang of no language spoken", {"p", "--lang=de"}, {"en-US"}, english},
        {"--lang after --", {"p", "--", "--lang=ru"}, {"en-US"}, english},
        {"--lang without its value", {"p", "--lang"}, {"ru-RU"}, russian},
    };
    for (const auto& c : cases)
        EXPECT_EQ(program_language(c.arguments, c.ui_languages), c.language) << c.what;
}

}  // namespace
