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

// Parses `arguments` (the program name first); on a failure returns the
// text to show, in Russian.
std::optional<std::string> parse_arguments(QCommandLineParser& parser, const QStringList& arguments);

// Prints `text` as an error, and a pointer to the help, then gives status 2.
ConsoleRun refuse(ConsoleScreen& screen, const std::string& program, const std::string& text);
// The same for a refused file: "title: text".
ConsoleRun refuse(ConsoleScreen& screen, const std::string& program, const Refusal& refusal);

// "<program> <version>"
std::string version_line(const std::string& program);

// Whether standard output is a terminal, and its width in columns (80 when
// it cannot be told). On Windows, also has the console take UTF-8 and the
// cursor movements the live lines use.
bool prepare_terminal_output();
int terminal_columns();
