#pragma once

// What both console programs share around their batch: exit statuses,
// option parsing with Russian texts, refusals and the terminal's size.

#include "console_batch.h"
#include "firmware_read.h"

#include <QCommandLineOption>
#include <QList>
#include <QStringList>

#include <functional>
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
    std::string refusal = {};           // why nothing was started, as printed
    FailureReason reason = FailureReason::none;  // the refusal's, for the records
};

// Adds `options`, -h/--help and --version to `parser` and parses `arguments`
// (the program name first). Returns how the program ends when it has
// answered already: a parse failure (status 2), --help or
// --version (status 0); nothing when it goes on.
std::optional<ConsoleRun> parse_or_answer(QCommandLineParser& parser, const QList<QCommandLineOption>& options,
                                          const QStringList& arguments, ConsoleScreen& screen,
                                          const std::string& program, const std::string& help_text);

// --count N of station mode (--watch): the number, 0 when not given, or why
// it is refused: not a whole number from 1, or given without --watch.
struct CountOption {
    int count = 0;
    std::string refusal;
};
CountOption count_option(const QCommandLineParser& parser);

// How a program ends that only printed what was asked (the help, the
// version, a listing): status 0, or 2 when standard output did not take it.
ConsoleRun answered(const ConsoleScreen& screen);

// Why the firmware files given, `files`, are not the one file a run takes.
std::string file_count_refusal(const QStringList& files);

// Why the firmware file at `path` cannot be read, naming the file and
// giving the system's reason; nothing when it opens for reading.
std::optional<std::string> unreadable_file(const QString& path);

// Prints `text` as an error ("program: " before its first line), and a
// pointer to the help, then gives status 2 and `reason`, which the records
// give once the run has started them (options refused before have none).
ConsoleRun refuse(ConsoleScreen& screen, const std::string& program, const std::string& text,
                  FailureReason reason = FailureReason::none);
// The same for a refused file, "title: text", without the pointer.
ConsoleRun refuse(ConsoleScreen& screen, const std::string& program, const Refusal& refusal, FailureReason reason);
// The same for a file or device that cannot be used, without the pointer:
// the options were right.
ConsoleRun refuse_unusable(ConsoleScreen& screen, const std::string& program, const std::string& text,
                           FailureReason reason);

// Whether the console's output gets live lines: standard output is a
// terminal that takes cursor movements, and neither TERM (dumb, or unset
// outside Windows) nor NO_COLOR asks for plain output. On Windows, also has
// the console take the cursor movements the live lines use (the text itself
// reaches a console as UTF-16, whatever its code page: guarded_output.h).
bool prepare_terminal_output();
// Which of standard output and standard error show the outcomes' colours:
// each a terminal, as for the live lines.
ScreenColours terminal_colours();
// The terminal's width in columns (80 when it cannot be told).
int terminal_columns();

// The whole of a console program's main: `run` with the program's arguments
// and a screen on standard output and standard error. A standard output
// that fails (a closed pipe, a full disk) is written no more, said once on
// standard error, and ends nothing: every update started is carried to its
// end, and the status is the one `run` gives.
int console_main(int argc, char** argv, const std::string& program,
                 const std::function<ConsoleRun(const QStringList& arguments, ConsoleScreen& screen)>& run);
