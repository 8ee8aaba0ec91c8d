/*
 * Turns a command line into updates of one or more boards and an exit status. run_tavro_flash
 * answers --list, refuses contradictory options and passes the rest to update_boards inside
 * run_recorded. There the path splits: --watch hands over to a StationWatch that takes boards as
 * they arrive, while the other ways choose among the attached boards, check all of them and give
 * each its own worker in a ConsoleBatch. Both paths report each board's start and end to the same
 * RunRecords and close it before printing totals. The refusals come before the first worker
 * starts, so a refused run has written to no board.
 */
#include "tavro_flash_console.h"

#include "c_format.h"
#include "flash_request.h"
#include "run_records.h"
#include "tavro_flash_watch.h"
#include "user_text.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace {

std::string help_text()
{
    // The parser's options carry empty descriptions, so a new option appears in the help only when
    // it is added to this text by hand.
    return user_text("TavroFlash",
    "Использование: tavro-flash [--device ПУТЬ | --serial НОМЕР | --all]\n"
    "                           [--verbose] [--log ЖУРНАЛ] [--json] [--bell] ФАЙЛ\n"
    "               tavro-flash --watch [--count N] [--verbose] [--log ЖУРНАЛ]\n"
    "                           [--json] [--bell] ФАЙЛ\n"
    "               tavro-flash --list\n"
    "\n"
    "Записывает прошивку ФАЙЛ (.bin, .hex, .srec или .elf) в плату автопилота,\n"
    "запущенную в режиме обновления (удерживайте кнопку при включении). Без выбора\n"
    "платы записывается единственная подключённая плата.\n"
    "\n"
    "  --list           подключённые платы: путь, название, серийный номер, режим\n"
    "  --device ПУТЬ    плата с этим путём (см. --list)\n"
    "  --serial НОМЕР   плата с этим серийным номером\n"
    "  --all            все платы в режиме обновления, одновременно\n"
    "  --watch          ждать плат: каждая плата, подключённая в режиме обновления\n"
    "                   после запуска, записывается один раз; уже подключённые\n"
    "                   не трогаются; Ctrl+C — завершить\n"
    "  --count N        с --watch: завершить после N плат\n"
    "  --verbose        подробный журнал: заголовок, подсказка, планирование записи\n"
    "  --log ЖУРНАЛ     дописывать в файл ЖУРНАЛ по строке JSON о запуске, о каждой\n"
    "                   плате и о завершении (см. man tavro-flash)\n"
    "  --json           те же строки JSON на стандартный вывод вместо обычных строк\n"
    "  --bell           звонок терминала при каждой неудаче\n"
    "  -h, --help       эта справка\n"
    "  --version        версия программы\n"
    "  --lang ru|en     язык сообщений (без него — язык системы)\n"
    "\n"
    "Ctrl+C (или сигнал TERM, HUP) останавливает запись после текущего отчёта\n"
    "и закрывает платы.\n"
    "\n"
    "Код выхода: 0 — все платы обновлены, 1 — хотя бы одно обновление\n"
    "не удалось или прервано (или строка журнала не записана), 2 — ничего\n"
    "не начато (неверные параметры, файл не подходит, нет платы, журнал\n"
    "не открывается).\n");
}

BatchTexts board_batch_texts()
{
    // The last member picks advice by the failure's reason alone and ignores which board failed.
    // Reasons without advice give an empty text.
    return {BOARD_SUCCESS_TEXTS,
            user_text("TavroFlash",
                      "Прерывание: запись остановится после текущего отчёта, платы будут закрыты. "
                      "Повторный сигнал завершит программу сразу."),
            [](const std::string&, FailureReason reason) -> std::string {
                if (reason == FailureReason::interrupted)
                    return user_text("TavroFlash", "плата осталась в режиме обновления: запишите прошивку заново");
                if (reason == FailureReason::unplugged)
                    return user_text("TavroFlash",
                                     "плата отключена — подключите её в режиме обновления и начните заново");
                return {};
            }};
}

std::string list_line(const DeviceRecord& board)
{
    // Four fields separated by tabs: path, label, serial number, mode. The path is what --device
    // expects. A missing serial number becomes "-", so the field is never empty, and the mode is
    // translated, so its wording depends on the language.
    return board.path + "\t" + board.label + "\t" + (board.serial_number.empty() ? "-" : board.serial_number) + "\t"
        + (is_bootloader_product(board.product_string) ? user_text("TavroFlash", "режим обновления")
                                                       : user_text("TavroFlash", "не в режиме обновления"));
}

std::string list_lines(const std::vector<DeviceRecord>& boards)
{
    std::string lines;
    for (const DeviceRecord& board : boards)
        lines += list_line(board) + "\n";
    return lines;
}

// The boards to write, or why there are none.
struct BoardChoice {
    // Empty whenever the choice was refused; update_boards goes by this list alone and reads the
    // other two fields only then.
    std::vector<DeviceRecord> boards;
    std::string refusal;
    // Stays `none` for a successful choice, whose initialisers below name only the first two
    // fields.
    FailureReason reason = FailureReason::none;
};

// Takes the list by value because --serial and --all filter it in place. The order of the tests
// decides nothing, as run_tavro_flash has already refused more than one of these options. Apart
// from --all, the board's mode is not looked at here; update_boards checks it later.
BoardChoice choose_boards(const QCommandLineParser& parser, std::vector<DeviceRecord> attached)
{
    if (parser.isSet("device")) {
        const std::string path = parser.value("device").toStdString();
        // An exact comparison: the path must be spelled as --list prints it.
        for (const DeviceRecord& board : attached)
            if (board.path == path)
                return {{board}, {}};
        return {{}, filled(user_text("TavroFlash", "Плата не подключена: %1"), {path}), FailureReason::no_device};
    }
    if (parser.isSet("serial")) {
        const std::string serial = parser.value("serial").toStdString();
        // With serial numbers A, B, A and --serial A, two boards remain, and the choice is refused
        // with both listed so that one can be named by its path. An empty value matches boards
        // that report no serial number.
        std::erase_if(attached, [&](const DeviceRecord& board) { return board.serial_number != serial; });
        if (attached.empty())
            return {{},
                    filled(user_text("TavroFlash", "Нет подключённой платы с серийным номером %1"), {serial}),
                    FailureReason::no_device};
        if (attached.size() > 1)
            return {{},
                    filled(user_text("TavroFlash",
                                     "Серийный номер %1 у нескольких плат, выберите по пути (--device ПУТЬ):"),
                           {serial})
                        + "\n" + list_lines(attached),
                    FailureReason::several_devices};
        return {attached, {}};
    }
    if (parser.isSet("all")) {
        // Boards running their application are dropped here without a message, whereas the other
        // ways of choosing keep them and the whole run is then refused.
        std::erase_if(attached, [](const DeviceRecord& board) { return !is_bootloader_product(board.product_string); });
        if (attached.empty())
            return {{},
                    user_text("TavroFlash",
                              "Нет плат в режиме обновления. Подключите автопилот, удерживая кнопку обновления."),
                    FailureReason::no_device};
        return {attached, {}};
    }
    if (attached.empty())
        return {{}, user_text("TavroFlash", "Устройство не выбрано: подключите автопилот в режиме обновления."),
                FailureReason::no_device};
    // Without an option only a single attached board will do. A second one makes the choice
    // ambiguous even when just one of them is in its bootloader.
    if (attached.size() > 1)
        return {{},
                filled(user_text("TavroFlash",
                                 "Подключено несколько плат (%1), выберите: --device ПУТЬ, --serial НОМЕР или --all:"),
                       {std::to_string(attached.size())})
                    + "\n" + list_lines(attached),
                FailureReason::several_devices};
    return {attached, {}};
}

// Station mode: every board that arrives in its bootloader, once.
ConsoleRun watch_boards(ConsoleScreen& screen, RunRecords& records, const QString& path,
                        const CheckedFirmware& firmware, int count, bool verbose, HidTiming timing)
{
    ConsoleBatch batch(screen, board_batch_texts(), false);
    BoardStation boards(firmware.image, verbose, timing);
    // In units of 1024 bytes, shown with one decimal: 98,816 bytes read as 96.5.
    const double kilobytes = static_cast<double>(firmware.image.size()) / 1024.0;
    const StationSettings settings{
        true, BOARD_SETTLE, BOARD_CAME_BACK_WINDOW, count,
        filled(user_text("TavroFlash",
                         "Прошивка: %1 (%2 КБ). Ожидание плат в режиме обновления: каждая новая записывается один "
                         "раз, уже подключённые не трогаются; Ctrl+C — завершить."),
               {QFileInfo(path).fileName().toStdString(), c_fixed(kilobytes, 1)})};
    // The watch gets the image already read and a means to read the file again; the path is
    // captured by value, so that means does not depend on the caller's string.
    StationWatch watch(screen, batch, boards, settings, firmware.image, [path] { return read_board_firmware(path); });
    // Both handlers have to be set before run(), or the first boards would be missing from the
    // records. Here the end comes from the watch, not from the batch as in update_boards.
    batch.on_device_started([&records](const DeviceStart& start) { records.device_started(start); });
    watch.on_device_ended([&records](const DeviceResult& result) { records.device_ended(result); });
    const int status = watch.run();
    // The run's end before the totals: a failure to write it is said above them.
    const ConsoleRun run = records.end({status, batch.results()});
    watch.print_totals();
    return run;
}

// Reads and checks the file, chooses the boards and writes them; refusals
// go to `screen`, everything else to `lines`.
ConsoleRun update_boards(const QCommandLineParser& parser, const QString& path, ConsoleScreen& screen,
                         ConsoleScreen& lines, RunRecords& records, HidTiming timing)
{
    // Comes first, so an unreadable file is reported as such before any board is enumerated.
    if (const std::optional<std::string> failure = unreadable_file(path))
        return refuse_unusable(screen, TAVRO_FLASH, *failure, FailureReason::file_unreadable);
    const bool verbose = parser.isSet("verbose");
    if (parser.isSet("watch")) {
        // In this mode the file alone is checked up front; having no board attached is no reason
        // to refuse.
        const CheckedFirmware firmware = read_board_firmware(path);
        if (firmware.refusal)
            return refuse(screen, TAVRO_FLASH, *firmware.refusal, FailureReason::refused_file);
        // Reached only by an accepted file, here as in the path below, so a refused one leaves no
        // firmware facts.
        records.set_firmware(firmware_facts(path, firmware));
        return watch_boards(lines, records, path, firmware, count_option(parser).count, verbose, timing);
    }
    // The choice comes before the file's content is checked: when both are wrong, the message is
    // about the boards.
    const BoardChoice choice = choose_boards(parser, list_hid_devices());
    if (choice.boards.empty())
        return refuse(screen, TAVRO_FLASH, choice.refusal, choice.reason);
    const CheckedFirmware firmware = read_board_firmware(path);
    if (firmware.refusal)
        return refuse(screen, TAVRO_FLASH, *firmware.refusal, FailureReason::refused_file);
    // One board in the wrong mode refuses the run for all. The loop finishes before anything is
    // started, so no board is left written while another is refused.
    for (const DeviceRecord& board : choice.boards)
        if (const std::optional<Refusal> refusal = refuse_board_not_in_bootloader(board))
            return refuse(screen, TAVRO_FLASH, *refusal, FailureReason::not_in_bootloader);
    // Checked before any board is written, as the ports of the transmitter's
    // program are; a worker opens its board again on its own thread.
    for (const DeviceRecord& board : choice.boards)
        if (const std::optional<DoneReport> failure = board_open_failure(board.path))
            return refuse_unusable(screen, TAVRO_FLASH, failure->error_text, failure->reason);
    records.set_firmware(firmware_facts(path, firmware));

    // 1,537 progress reports a board are too many lines even for --verbose.
    ConsoleBatch batch(lines, board_batch_texts(), false);
    batch.on_device_started([&records](const DeviceStart& start) { records.device_started(start); });
    batch.on_device_ended([&records](const DeviceResult& result) { records.device_ended(result); });
    // Each worker captures its own copy of the image, so the boards share no buffer while they are
    // written at the same time.
    for (const DeviceRecord& board : choice.boards)
        start_board_update(batch, board, firmware.image,
                           board_header_lines(firmware, path, board_choice_text(board, true).toStdString(), verbose),
                           verbose, timing);
    // Runs after all boards are added. The status is not returned directly but passed through
    // records.end, since a record that could not be written also counts towards the exit code.
    const int status = batch.run();
    // The run's end before the totals: a failure to write it is said above them.
    const ConsoleRun run = records.end({status, batch.results()});
    batch.print_results();
    return run;
}

}  // namespace

BoardIdentity board_identity(const DeviceRecord& board)
{
    // Filled by position, so the order must follow BoardIdentity; swapping the two ids or two of
    // the strings would still compile.
    return {board.path, board.vendor_id, board.product_id, board.product_string, board.serial_number};
}

void start_board_update(ConsoleBatch& batch, const DeviceRecord& board, const std::vector<std::uint8_t>& image,
                        const std::string& header, bool verbose, HidTiming timing)
{
    // Everything by value: the worker may outlive the caller.
    batch.start(board_identity(board), header,
                [image, board, verbose, timing](const ReportQueues& queues, const StopFlag& stop) {
                    // With --verbose, the scheduling the worker got is one more line of the board's log.
                    SchedulingNotice tell_scheduling;
                    // Without --verbose the notice stays empty, which is also flash_worker's
                    // default.
                    if (verbose)
                        tell_scheduling = [log = queues.log_queue](const SchedulingGrant& grant) {
                            // Called on the worker's thread, so the text goes through the log
                            // queue and not straight to the screen. The closure holds its own
                            // share of that queue instead of referring to `queues`.
                            log->post(scheduling_text(grant) + scheduling_hint(grant));
                        };
                    // Looks only for the board just written: with several being updated at once,
                    // another one still in its bootloader must not be taken for this one. The
                    // serial number finds the board again if it comes back at a different path.
                    flash_worker(image, board.path, queues.log_queue, queues.progress_queue, queues.done_queue,
                                 verbose, timing, BootloaderLook{true, board.serial_number}, stop, tell_scheduling);
                });
}

ConsoleRun run_tavro_flash(const QStringList& arguments, ConsoleScreen& screen, HidTiming timing)
{
    QCommandLineParser parser;
    // The second string is the description, left empty; an option with a third string takes a
    // value.
    const QList<QCommandLineOption> options = QList<QCommandLineOption>{
        {"list", ""}, {"device", "", "path"}, {"serial", "", "serial"}, {"all", ""},
        {"watch", ""}, {"count", "", "N"}, {"verbose", ""}} + record_options();
    // A result here means the command line is already dealt with and the run is over. Inside this
    // `if` the variable hides the function answered(), which the --list branch calls.
    if (std::optional<ConsoleRun> answered =
            parse_or_answer(parser, options, arguments, screen, TAVRO_FLASH, help_text()))
        return *answered;
    // Handled before the file count and outside run_recorded, so --list needs no file and starts
    // no recorded run; a file given with it is ignored.
    if (parser.isSet("list")) {
        const std::vector<DeviceRecord> boards = list_hid_devices();
        if (boards.empty())
            screen.print("", user_text("TavroFlash", "— устройство не найдено —"), true);
        else
            screen.print("", list_lines(boards));
        return answered(screen);
    }

    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        return refuse(screen, TAVRO_FLASH, file_count_refusal(files));
    // Each option counts as 0 or 1: --all with --watch gives 2 and is refused, while 0 is allowed
    // and means the only attached board.
    const int choices = int(parser.isSet("device")) + int(parser.isSet("serial")) + int(parser.isSet("all"))
        + int(parser.isSet("watch"));
    // isSet counts a repeated option once, so --device A --device B gives a sum of 1; the number
    // of values catches it.
    if (choices > 1 || parser.values("device").size() > 1 || parser.values("serial").size() > 1)
        return refuse(screen, TAVRO_FLASH,
                      user_text("TavroFlash",
                                "Выберите платы одним способом: --device ПУТЬ, --serial НОМЕР, --all или --watch"));
    // Checked here so that update_boards can take the count again without looking at the refusal.
    const CountOption count = count_option(parser);
    if (!count.refusal.empty())
        return refuse(screen, TAVRO_FLASH, count.refusal);

    // The callable captures local variables by reference, so it has to finish before this function
    // returns. files.front() exists because exactly one file was required above.
    return run_recorded(screen, record_settings(parser, TAVRO_FLASH, arguments),
                        [&](ConsoleScreen& lines, RunRecords& records) {
                            return update_boards(parser, files.front().trimmed(), screen, lines, records, timing);
                        });
}
