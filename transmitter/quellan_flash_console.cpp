/*
 * Turns the arguments into a port listing, a single write to all the named ports at once, or a
 * watch that writes transmitters as they answer. run_quellan_flash refuses bad arguments first,
 * then update_ports checks the file and the ports, so no firmware goes to any port until these
 * checks have passed. Both ways of writing report through a ConsoleBatch, whose texts they share,
 * and feed the same RunRecords. They end in the same order: run, close the records, print.
 */
#include "quellan_flash_console.h"

#include "flash_request.h"
#include "quellan_flash_watch.h"
#include "run_records.h"
#include "user_text.h"

#include <QCommandLineParser>

namespace {

std::string help_text()
{
    return user_text("QuellanFlash",
    "Использование: quellan-flash --port ИМЯ [--port ИМЯ …] [--verbose]\n"
    "                             [--log ЖУРНАЛ] [--json] [--bell] ФАЙЛ\n"
    "               quellan-flash --watch --port ИМЯ [--port ИМЯ …] [--count N]\n"
    "                             [--verbose] [--log ЖУРНАЛ] [--json] [--bell] ФАЙЛ\n"
    "               quellan-flash --list\n"
    "\n"
    "Записывает прошивку ФАЙЛ (.bin, .hex, .srec или .elf; образ от 36 до 58 КБ)\n"
    "в пульт, включённый в режим прошивки. Несколько портов записываются\n"
    "одновременно.\n"
    "\n"
    "  --list        последовательные порты системы\n"
    "  --port ИМЯ    порт пульта: имя из списка или путь устройства\n"
    "  --watch       ждать пультов на портах: каждый ответивший пульт записывается\n"
    "                один раз, следующий — когда порт замолчал и снова ответил;\n"
    "                Ctrl+C — завершить\n"
    "  --count N     с --watch: завершить после N пультов\n"
    "  --verbose     без терминала строка о каждом записанном фрагменте, а не\n"
    "                через каждые 10 %\n"
    "  --log ЖУРНАЛ  дописывать в файл ЖУРНАЛ по строке JSON о запуске, о каждом\n"
    "                пульте и о завершении (см. man quellan-flash)\n"
    "  --json        те же строки JSON на стандартный вывод вместо обычных строк\n"
    "  --bell        звонок терминала при каждой неудаче\n"
    "  -h, --help    эта справка\n"
    "  --version     версия программы\n"
    "  --lang ru|en  язык сообщений (без него — язык системы)\n"
    "\n"
    "Ctrl+C (или сигнал TERM, HUP) останавливает запись после текущего обмена\n"
    "с пультом и закрывает порты.\n"
    "\n"
    "Код выхода: 0 — все пульты обновлены, 1 — хотя бы одно обновление не удалось\n"
    "или прервано (или строка журнала не записана), 2 — ничего не начато (неверные\n"
    "параметры, файл не подходит, порт или журнал не открывается).\n");
}

// What a refusal needs from a failed open: the text for the user and the reason that goes with it
// into the run's result.
struct PortFailure {
    std::string text;
    FailureReason reason;
};

// Whether the port can be opened at all, checked before anything is
// written to any port; the worker opens it again on its own thread. The
// failure carries the same access advice as the window's.
std::optional<PortFailure> open_failure(const QString& name)
{
    try {
        // The link is not kept: it is destroyed at the end of this statement, so the check does
        // not hold the port when a worker comes to open it.
        open_serial_link(name.toStdString(), BAUD, READ_TIMEOUT);
        return std::nullopt;
    } catch (const std::exception& failure) {
        return PortFailure{
            filled(user_text("QuellanFlash", "Не удалось открыть порт %1: %2"), {name.toStdString(), failure.what()}),
            reason_of(failure)};
    }
}

// The hint after a failed update: an interruption, a port that has gone, a
// transmitter that does not answer.
std::string next_step(const std::string& port, FailureReason reason)
{
    // The order of these tests decides the advice. An interruption comes first, so a stopped run
    // is told to write again even if its port has gone since.
    if (reason == FailureReason::interrupted)
        return user_text("QuellanFlash", "пульт остался в режиме прошивки: запишите прошивку заново");
    // Presence is looked up now, not taken from the failure. A timeout caused by a pulled cable
    // therefore gets the advice about the cable, while the same timeout on a port that still
    // exists gets the one about flash mode.
    if (!port_present(port))
        return user_text("QuellanFlash", "подключите кабель пульта снова и начните заново");
    if (reason == FailureReason::timeout || reason == FailureReason::bad_reply)
        return user_text("QuellanFlash", "проверьте режим прошивки пульта, кабель и порт");
    // Any other reason on a port that is still there gets an empty hint.
    return {};
}

// Both modes build their batch from these texts. next_step is handed over as a function, so the
// hint depends on the port's state when it is called, not when the batch is made.
BatchTexts transmitter_batch_texts()
{
    return {QUELLAN_SUCCESS,
            user_text("QuellanFlash",
                      "Прерывание: запись остановится после текущего обмена с пультом, порты будут закрыты. "
                      "Повторный сигнал завершит программу сразу."),
            next_step};
}

// Station mode: every transmitter that answers on one of `ports`, once.
ConsoleRun watch_ports(ConsoleScreen& screen, RunRecords& records, const QString& path, const QStringList& ports,
                       const CheckedFirmware& firmware, int count, bool verbose, SerialTiming timing)
{
    ConsoleBatch batch(screen, transmitter_batch_texts(), verbose);
    std::vector<std::string> names;
    for (const QString& port : ports)
        names.push_back(port.toStdString());
    // The station takes its own copy of the image. Its workers write this copy, the one that
    // passed the check in update_ports.
    TransmitterStation transmitters(names, firmware.image, timing);
    const StationSettings settings{
        false, std::chrono::milliseconds(0), std::chrono::milliseconds(0), count,
        filled(user_text("QuellanFlash",
                         "Прошивка: %1 (%2 байт). Ожидание пультов в режиме прошивки на портах %3: каждый "
                         "ответивший записывается один раз, следующий — после молчания порта; Ctrl+C — завершить."),
               {path.toStdString(), std::to_string(firmware.image.size()), ports.join(", ").toStdString()})};
    // The watch gets the checked image and also a way to read and check the same file again. The
    // path is copied into the reader, so the reader does not depend on this function's argument.
    StationWatch watch(screen, batch, transmitters, settings, firmware.image,
                       [path] { return read_transmitter_firmware(path); });
    // Starts are reported by the batch but ends by the watch, unlike in update_ports, where the
    // batch reports both. Whoever changes one pair of hooks should keep the records getting one
    // start and one end from the right source.
    batch.on_device_started([&records](const DeviceStart& start) { records.device_started(start); });
    watch.on_device_ended([&records](const DeviceResult& result) { records.device_ended(result); });
    const int status = watch.run();
    // The run's end before the totals: a failure to write it is said above them.
    const ConsoleRun run = records.end({status, batch.results()});
    watch.print_totals();
    return run;
}

// Reads and checks the file, checks the ports and writes them; refusals go
// to `screen`, everything else to `lines`.
ConsoleRun update_ports(const QCommandLineParser& parser, const QString& path, const QStringList& ports,
                        ConsoleScreen& screen, ConsoleScreen& lines, RunRecords& records, SerialTiming timing)
{
    // A file that cannot be read is told apart from one whose contents do not suit: the first ends
    // the run with file_unreadable, the second, below, with refused_file.
    if (const std::optional<std::string> failure = unreadable_file(path))
        return refuse_unusable(screen, QUELLAN_FLASH, *failure, FailureReason::file_unreadable);
    const CheckedFirmware firmware = read_transmitter_firmware(path);
    if (firmware.refusal)
        return refuse(screen, QUELLAN_FLASH, *firmware.refusal, FailureReason::refused_file);
    const bool watch = parser.isSet("watch");
    for (const QString& port : ports) {
        // A watch waits for a port that is not there yet.
        if (watch && !port_present(port.toStdString()))
            continue;
        // The first port that does not open ends the whole run. With ports A and B, a failure on B
        // means that A, although it opened, gets no firmware either.
        if (const std::optional<PortFailure> failure = open_failure(port))
            return refuse_unusable(screen, QUELLAN_FLASH, failure->text, failure->reason);
    }
    // Comes after the last refusal and before either mode can report a device, so the firmware's
    // facts are in the records by the time the first start arrives.
    records.set_firmware(firmware_facts(path, firmware));
    const bool verbose = parser.isSet("verbose");
    if (watch)
        return watch_ports(lines, records, path, ports, firmware, count_option(parser).count, verbose, timing);

    ConsoleBatch batch(lines, transmitter_batch_texts(), verbose);
    // Both hooks are set before the first start, so that the records miss no device. They hold
    // records by reference, which is valid because batch.run() ends before this function returns.
    batch.on_device_started([&records](const DeviceStart& start) { records.device_started(start); });
    batch.on_device_ended([&records](const DeviceResult& result) { records.device_ended(result); });
    for (const QString& port : ports) {
        batch.start(port_record_identity(port.toStdString()), transmitter_header_lines(firmware, path, port),
                    // Everything by value: the worker may outlive this function.
                    [image = firmware.image, name = port.toStdString(), timing](const ReportQueues& queues,
                                                                                const StopFlag& stop) {
                        flash_worker(image, name, queues.log_queue, queues.progress_queue, queues.done_queue,
                                     timing, open_serial_link, stop);
                    });
    }
    const int status = batch.run();
    // The run's end before the totals: a failure to write it is said above them.
    const ConsoleRun run = records.end({status, batch.results()});
    batch.print_results();
    return run;
}

}  // namespace

// The ids are filled in only when the system has them: Qt returns 0 for a missing id, and the
// empty optional keeps that apart from a real value. A port the system does not list, such as a
// pseudo-terminal, is recorded by its name alone, without an adapter.
PortIdentity port_record_identity(const std::string& name)
{
    PortIdentity identity{name, std::nullopt};
    if (const std::optional<QSerialPortInfo> listed = listed_port(name)) {
        PortIdentity::Adapter adapter{std::nullopt, std::nullopt, listed->serialNumber().toStdString(),
                                      listed->description().toStdString(), listed->manufacturer().toStdString()};
        if (listed->hasVendorIdentifier())
            adapter.vendor_id = listed->vendorIdentifier();
        if (listed->hasProductIdentifier())
            adapter.product_id = listed->productIdentifier();
        identity.adapter = adapter;
    }
    return identity;
}

// The checks run from the cheapest on: number of files, missing port, empty or repeated port, then
// the count. The first refusal ends the run before run_recorded is entered and before the firmware
// file is touched.
ConsoleRun run_quellan_flash(const QStringList& arguments, ConsoleScreen& screen, SerialTiming timing,
                             const PortLister& list_ports)
{
    QCommandLineParser parser;
    // An option with a third entry takes a value; the others are plain switches. The descriptions
    // are left empty because the help comes from help_text().
    const QList<QCommandLineOption> options =
        QList<QCommandLineOption>{{"list", ""}, {"port", "", "name"}, {"watch", ""}, {"count", "", "N"}, {"verbose", ""}}
        + record_options();
    if (std::optional<ConsoleRun> answered =
            parse_or_answer(parser, options, arguments, screen, QUELLAN_FLASH, help_text()))
        return *answered;
    // Handled before the file and port checks, so --list works on its own, and a file or port
    // given beside it is not looked at.
    if (parser.isSet("list")) {
        const std::vector<std::string> names = list_ports();
        // Finding no ports is an answer, not a refusal: this line is printed, the loop below has
        // nothing to do, and the run ends like any other listing.
        if (names.empty())
            screen.print("", user_text("QuellanFlash", "— порты не найдены —"), true);
        for (const std::string& name : names)
            screen.print("", name);
        return answered(screen);
    }

    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        return refuse(screen, QUELLAN_FLASH, file_count_refusal(files));
    QStringList ports;
    // An option with a blank value still adds an entry. It therefore passes the isEmpty() test on
    // the list and is refused in the loop below as an empty name.
    for (const QString& given : parser.values("port"))
        ports.append(given.trimmed());
    if (ports.isEmpty())
        return refuse(screen, QUELLAN_FLASH,
                      user_text("QuellanFlash", "Не указан порт: --port ИМЯ (список портов: quellan-flash --list)"));
    // Repeats are found by identity, not by spelling: ttyUSB0 followed by /dev/ttyUSB0 is refused.
    // Otherwise two workers would compete for one device.
    QStringList identities;
    for (const QString& port : ports) {
        if (port.isEmpty())
            return refuse(screen, QUELLAN_FLASH, user_text("QuellanFlash", "Пустое имя порта"));
        const QString identity = QString::fromStdString(port_identity(port.toStdString()));
        if (identities.contains(identity))
            return refuse(screen, QUELLAN_FLASH,
                          filled(user_text("QuellanFlash", "Порт указан дважды: %1"), {port.toStdString()}));
        identities.append(identity);
    }

    // Read here only for its refusal, so a bad count is reported before the run is recorded;
    // update_ports reads the value again when it starts a watch.
    const CountOption count = count_option(parser);
    if (!count.refusal.empty())
        return refuse(screen, QUELLAN_FLASH, count.refusal);

    return run_recorded(screen, record_settings(parser, QUELLAN_FLASH, arguments),
                        [&](ConsoleScreen& lines, RunRecords& records) {
                            return update_ports(parser, files.front().trimmed(), ports, screen, lines, records, timing);
                        });
}
