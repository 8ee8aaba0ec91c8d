/*
 * Carries a console program from its arguments to its exit status. `console_main` sets up Qt, the
 * two output streams and the screen, calls the program's own `run`, and ends the process with the
 * status that comes back. The helpers before it are steps for such a `run`: each check returns
 * either nothing, meaning go on, or the text or `ConsoleRun` that ends the program. Refusals print
 * their text and also keep it in the `ConsoleRun`, so that what was shown can be recorded.
 */
#include "console_front.h"

#include "guarded_output.h"
#include "program_start.h"
#include "system_reason.h"
#include "user_text.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QtGlobal>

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
#include <cstdlib>
#include <ostream>

namespace {

// Begins with a space because the caller puts the program's name directly before it.
std::string version_text()
{
    return std::string(" " LOADERS_VERSION "\n") + LOADERS_COPYRIGHT + "\n"
        + user_text("ConsoleFront",
                    "Лицензия MIT: <https://opensource.org/license/mit>.\n"
                    "Это свободная программа: её можно изменять и распространять.\n"
                    "Никаких гарантий в пределах, допустимых законом.\n");
}

// Names are compared without their dashes. The pointer leads into `options`, so it is valid only
// while that list lives unchanged.
const QCommandLineOption* option_named(const QList<QCommandLineOption>& options, const QString& name)
{
    for (const QCommandLineOption& option : options)
        if (option.names().contains(name))
            return &option;
    return nullptr;
}

// The value failure Qt found, told again from the arguments: an option that
// needs a value has none, or one that takes none was given one.
std::optional<std::string> value_failure(const QList<QCommandLineOption>& options, const QStringList& arguments)
{
    // Starts at 1 because the first argument is the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Whatever follows a bare "--" is positional, even when it begins with a dash.
        if (argument == QStringLiteral("--"))
            break;
        // A lone "-" is a positional argument, not an option.
        if (!argument.startsWith(u'-') || argument.size() < 2)
            continue;
        const bool long_form = argument.startsWith(QStringLiteral("--"));
        const QString body = argument.mid(long_form ? 2 : 1);
        const qsizetype equals = body.indexOf(u'=');
        // Without a "=", `equals` is -1 and `left(-1)` gives the whole body. So "--count=3" and
        // "--count" both give the name "count", while "-n5" gives "n", with "5" as its attached
        // value.
        const QString name = long_form ? body.left(equals) : body.left(1);
        const QCommandLineOption* option = option_named(options, name);
        if (!option)
            continue;
        const std::string shown = (long_form ? "--" : "-") + name.toStdString();
        const bool value_given = long_form ? equals >= 0 : body.size() > 1;
        // Limited to the long form because letters after a short flag may be further flags run
        // together, as in "-ab", and not a value.
        if (option->valueName().isEmpty() && value_given && long_form)
            return filled(user_text("ConsoleFront", "Параметр %1 не принимает значения"), {shown});
        // The value is then the next argument, whatever it looks like, so it is missing only at
        // the end of the list: with "prog --count", `i` is 1 and the size 2.
        if (!option->valueName().isEmpty() && !value_given) {
            if (i + 1 == arguments.size())
                return filled(user_text("ConsoleFront", "Не указано значение параметра %1"), {shown});
            // Skipped so that a value beginning with a dash is not examined as an option.
            ++i;  // the value
        }
    }
    return std::nullopt;
}

// The parse failure in the program's words.
std::string parse_failure(const QCommandLineParser& parser, const QList<QCommandLineOption>& options,
                          const QStringList& arguments)
{
    // Unknown names are told first, since `value_failure` passes over options it does not find. Qt
    // gives the names without dashes, so they are put back by length.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString name = unknown.front();
        return filled(user_text("ConsoleFront", "Неизвестный параметр: %1"),
                      {(name.size() == 1 ? "-" : "--") + name.toStdString()});
    }
    return value_failure(options, arguments).value_or(user_text("ConsoleFront", "Неверные параметры"));
}

}  // namespace

std::optional<ConsoleRun> parse_or_answer(QCommandLineParser& parser, const QList<QCommandLineOption>& options,
                                          const QStringList& arguments, ConsoleScreen& screen,
                                          const std::string& program, const std::string& help_text)
{
    // A copy, so the caller's list stays as it was. The same full list goes to `parse_failure`,
    // which can therefore also explain a fault in a shared option, such as "--help=1".
    QList<QCommandLineOption> all = options;
    all.append({{QStringLiteral("h"), QStringLiteral("help")}, {}});
    all.append({QStringLiteral("version"), {}});
    // Read at the program's start (prepare_program); here only accepted.
    all.append({QStringLiteral("lang"), {}, QStringLiteral("ru|en")});
    parser.addOptions(all);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // `parse` only reports a failure, whereas `process` would print Qt's own message and exit the
    // program itself.
    if (!parser.parse(arguments))
        return refuse(screen, program, parse_failure(parser, all, arguments));
    // Asked before the version, so the help wins when both are given.
    if (parser.isSet(QStringLiteral("help"))) {
        screen.print("", help_text);
        return answered(screen);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        screen.print("", program + version_text());
        return answered(screen);
    }
    return std::nullopt;
}

CountOption count_option(const QCommandLineParser& parser)
{
    if (!parser.isSet(QStringLiteral("count")))
        return {};
    if (!parser.isSet(QStringLiteral("watch")))
        return {0, user_text("ConsoleFront", "--count действует только вместе с --watch")};
    const QString text = parser.value(QStringLiteral("count"));
    bool whole = false;
    // `whole` becomes false for an empty text, for trailing characters ("3x"), for a fraction
    // ("2.5") and for a number beyond `int`. "0" and "-1" do convert, and are refused by the range
    // check.
    const int count = text.toInt(&whole);
    if (!whole || count < 1)
        return {0, filled(user_text("ConsoleFront", "--count: нужно целое число от 1, а не «%1»"), {text.toStdString()})};
    return {count, {}};
}

ConsoleRun answered(const ConsoleScreen& screen)
{
    return {screen.output_failed() ? EXIT_NOTHING_STARTED : EXIT_ALL_UPDATED, {}};
}

std::string file_count_refusal(const QStringList& files)
{
    // Meant for a list whose size is not 1: with exactly one file it would still return the second
    // text.
    return files.isEmpty() ? user_text("ConsoleFront", "Не указан файл прошивки")
                           : user_text("ConsoleFront", "Укажите один файл прошивки");
}

std::optional<std::string> unreadable_file(const QString& path)
{
    if (path.isEmpty())
        return user_text("ConsoleFront", "Не указан файл прошивки");
    QFile file(path);
    // Opening is the whole test: nothing is read, and `file` closes on return, so a later open can
    // still fail.
    if (const std::optional<std::string> reason = open_for_reading(file))
        return filled(user_text("ConsoleFront", "Не удалось прочитать файл %1: %2"), {path.toStdString(), *reason});
    return std::nullopt;
}

namespace {

// "program: first line", then the text's further lines as they are, so that
// a command among them can be pasted.
void print_error(ConsoleScreen& screen, const std::string& program, const std::string& text)
{
    // Without a line break `first_end` is npos and the first `substr` takes the whole text. For
    // "a\nb" it is 1: "a" follows the program's name and "b" is printed without it.
    const std::size_t first_end = text.find('\n');
    screen.print(program + ": ", text.substr(0, first_end), true);
    if (first_end != std::string::npos)
        screen.print("", text.substr(first_end + 1), true);
}

}  // namespace

ConsoleRun refuse(ConsoleScreen& screen, const std::string& program, const std::string& text,
                  FailureReason reason)
{
    print_error(screen, program, text);
    // The pointer to the help is printed but left out of the refusal kept in the result.
    screen.print("", filled(user_text("ConsoleFront", "Справка: %1 --help"), {program}), true);
    return {EXIT_NOTHING_STARTED, {}, text, reason};
}

ConsoleRun refuse(ConsoleScreen& screen, const std::string& program, const Refusal& refusal, FailureReason reason)
{
    // Joined before printing, so the title shares the first line with the start of the text, and
    // further lines stay without the program's name.
    print_error(screen, program, refusal.title + ": " + refusal.text);
    return {EXIT_NOTHING_STARTED, {}, refusal.title + ": " + refusal.text, reason};
}

ConsoleRun refuse_unusable(ConsoleScreen& screen, const std::string& program, const std::string& text,
                           FailureReason reason)
{
    print_error(screen, program, text);
    return {EXIT_NOTHING_STARTED, {}, text, reason};
}

namespace {

// Whether standard output (`error` false) or standard error is a terminal
// that takes escape sequences, and neither TERM (dumb, or unset outside
// Windows) nor NO_COLOR asks for plain output. On Windows, also has that
// console take them.
bool takes_escape_sequences(bool error)
{
    const QString term = qEnvironmentVariable("TERM");
#ifdef _WIN32
    const bool plain_term = term == QStringLiteral("dumb");  // Windows consoles set no TERM
#else
    const bool plain_term = term.isEmpty() || term == QStringLiteral("dumb");
#endif
    // NO_COLOR counts only with a non-empty value; set but empty, it is the same as unset.
    if (plain_term || !qEnvironmentVariableIsEmpty("NO_COLOR"))
        return false;
#ifdef _WIN32
    const HANDLE stream = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // `_isatty` also accepts other character devices, such as NUL, so `GetConsoleMode` has to
    // confirm a real console.
    if (!_isatty(_fileno(error ? stderr : stdout)) || !GetConsoleMode(stream, &mode))
        return false;
    // Adds the flag to the modes already set. A console that does not know it makes the call fail,
    // and output stays plain.
    return SetConsoleMode(stream, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
    return isatty(error ? STDERR_FILENO : STDOUT_FILENO) == 1;
#endif
}

}  // namespace

bool prepare_terminal_output() { return takes_escape_sequences(false); }

ScreenColours terminal_colours()
{
    // Each stream is asked separately, so redirecting one leaves the other its colours.
    return {takes_escape_sequences(false), takes_escape_sequences(true)};
}

int terminal_columns()
{
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    // Measures the visible window, not the wider scroll buffer. Both edges are inclusive, hence
    // the 1: from 0 to 119 is 120 columns.
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size{};
    // Fails when standard output is redirected, and some terminals succeed but report 0 columns;
    // both cases fall through to 80.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

int console_main(int argc, char** argv, const std::string& program,
                 const std::function<ConsoleRun(const QStringList& arguments, ConsoleScreen& screen)>& run)
{
    // Comes first because `QCoreApplication::arguments` and the translations need the application
    // object.
    QCoreApplication application(argc, argv);
    prepare_program();
#ifdef _WIN32
    const int output_descriptor = _fileno(stdout);
    const int error_descriptor = _fileno(stderr);
#else
    const int output_descriptor = STDOUT_FILENO;
    const int error_descriptor = STDERR_FILENO;
#endif
    // Has no failure callback: once standard error itself fails, there is nowhere left to say so.
    GuardedOutput errors(error_descriptor, nullptr);
    std::ostream err(&errors);
    // Written before the screen exists, read once a write has failed.
    const ConsoleScreen* screen_made = nullptr;
    // The callback holds references to `err` and `screen_made`, so both are declared ahead of
    // `output` and outlive it.
    GuardedOutput output(output_descriptor, [&program, &err, &screen_made](int error_number) {
        err << program << ": "
            << filled(user_text("ConsoleFront", "стандартный вывод не принимает строки (%1), дальнейшие строки не выводятся"),
                      {system_reason(error_number)})
            << (screen_made && screen_made->updating()
                    ? user_text("ConsoleFront", "; начатые обновления доводятся до конца")
                    : std::string())
            << std::endl;
    });
    std::ostream out(&output);
    const bool live = prepare_terminal_output();
    ConsoleScreen screen(out, err, live, terminal_columns(), terminal_colours());
    screen_made = &screen;
    const int status = run(QCoreApplication::arguments(), screen).status;
    // `_Exit` flushes no streams, so it is done here. `out` goes first, because a failure while
    // flushing it writes its message to `err`.
    out.flush();
    err.flush();
    // The workers have returned, or one is stuck closing its device: end
    // without static destructors, which it could race.
    std::_Exit(status);
}
