/*
 * Gives console programs a common front: parse errors become Russian text, refusals are printed
 * and returned as a run with no results, and the terminal is asked for its abilities and width.
 * Parsing only returns its message, leaving the caller to show it.
 */
#include "console_front.h"

#include <QCommandLineParser>

#ifdef _WIN32
#define NOMINMAX
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <cstdio>

std::optional<std::string> parse_arguments(QCommandLineParser& parser, const QStringList& arguments)
{
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // parse() reports failure by its result, where process() would print Qt's own message and
    // exit.
    if (parser.parse(arguments))
        return std::nullopt;
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString name = unknown.front();
        // Qt gives the names without dashes, so the length restores them: "x" becomes "-x" and
        // "colour" becomes "--colour".
        return "Неизвестный параметр: " + std::string(name.size() == 1 ? "-" : "--") + name.toStdString();
    }
    // Qt's remaining parse errors are a missing or an unexpected value.
    return "Неверное значение параметра (" + parser.errorText().toStdString() + ")";
}

ConsoleRun refuse(ConsoleScreen& screen, const std::string& program, const std::string& text)
{
    screen.print(program + ": ", text, true);
    screen.print("", "Справка: " + program + " --help", true);
    return {EXIT_NOTHING_STARTED, {}};
}

ConsoleRun refuse(ConsoleScreen& screen, const std::string& program, const Refusal& refusal)
{
    screen.print(program + ": ", refusal.title + ": " + refusal.text, true);
    return {EXIT_NOTHING_STARTED, {}};
}

std::string version_line(const std::string& program)
{
    return program + " " + LOADERS_VERSION;
}

bool prepare_terminal_output()
{
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // Redirected output ends here with false, after the code page has already been set.
    if (!_isatty(_fileno(stdout)) || !GetConsoleMode(output, &mode))
        return false;
    return SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
    return isatty(STDOUT_FILENO) == 1;
#endif
}

int terminal_columns()
{
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    // Both edges are inclusive: Left 0 and Right 119 make 120 columns.
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    // The query can succeed with zero columns, which also falls back to 80.
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}
