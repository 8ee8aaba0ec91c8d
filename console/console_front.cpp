#include "console_front.h"

#include <QCommandLineParser>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // MinGW's C++ library already defines it
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <cstdio>

namespace {

// The parse failure in Russian.
std::string parse_failure(const QCommandLineParser& parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString name = unknown.front();
        return "Неизвестный параметр: " + std::string(name.size() == 1 ? "-" : "--") + name.toStdString();
    }
    // Qt's remaining parse errors are a missing or an unexpected value.
    return "Неверное значение параметра (" + parser.errorText().toStdString() + ")";
}

}  // namespace

std::optional<ConsoleRun> parse_or_answer(QCommandLineParser& parser, const QStringList& arguments,
                                          ConsoleScreen& screen, const std::string& program,
                                          const std::string& help_text)
{
    parser.addOptions({{"help", ""}, {"version", ""}});
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    if (!parser.parse(arguments))
        return refuse(screen, program, parse_failure(parser));
    if (parser.isSet("help")) {
        screen.print("", help_text);
        return ConsoleRun{EXIT_ALL_UPDATED, {}};
    }
    if (parser.isSet("version")) {
        screen.print("", program + " " + LOADERS_VERSION);
        return ConsoleRun{EXIT_ALL_UPDATED, {}};
    }
    return std::nullopt;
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

bool prepare_terminal_output()
{
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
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
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}
