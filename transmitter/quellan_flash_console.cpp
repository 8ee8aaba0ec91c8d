#include "quellan_flash_console.h"

#include "flash_request.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace {

const std::string HELP_TEXT =
    "Использование: quellan-flash --port ИМЯ [--port ИМЯ …] [--verbose] ФАЙЛ\n"
    "               quellan-flash --list\n"
    "\n"
    "Записывает прошивку ФАЙЛ (.bin, от 36 до 58 КБ) в пульт, включённый в режим\n"
    "прошивки. Несколько портов записываются одновременно.\n"
    "\n"
    "  --list        последовательные порты системы\n"
    "  --port ИМЯ    порт пульта: имя из списка или путь устройства\n"
    "  --verbose     без терминала строка о каждом записанном фрагменте, а не\n"
    "                через каждые 10 %\n"
    "  -h, --help    эта справка\n"
    "  --version     версия программы\n"
    "\n"
    "Ctrl+C (или сигнал TERM, HUP) останавливает запись после текущего обмена\n"
    "с пультом и закрывает порты.\n"
    "\n"
    "Код выхода: 0 — все пульты обновлены, 1 — хотя бы одно обновление не удалось\n"
    "или прервано, 2 — ничего не начато (неверные параметры, файл не подходит, порт\n"
    "не открывается).\n";

// The device a port name stands for, as the serial port facility resolves
// names: "ttyUSB0" and "/dev/ttyUSB0", or a path through a link, are the
// same port; on Windows "com3" and "\\.\COM3" are.
QString port_identity(const QString& name)
{
#ifdef _WIN32
    QString location = name.toUpper();
    if (location.startsWith(QStringLiteral("\\\\.\\")))
        location.remove(0, 4);
    return location;
#else
    const QString location = name.contains(u'/') ? name : QStringLiteral("/dev/") + name;
    const QString canonical = QFileInfo(location).canonicalFilePath();
    return canonical.isEmpty() ? location : canonical;
#endif
}

// Whether the port can be opened at all, checked before anything is
// written to any port; the worker opens it again on its own thread. The
// failure carries the same access advice as the window's.
std::optional<std::string> open_failure(const QString& name)
{
    try {
        open_serial_link(name.toStdString(), BAUD, READ_TIMEOUT);
        return std::nullopt;
    } catch (const std::exception& failure) {
        return "Не удалось открыть порт " + name.toStdString() + ": " + failure.what();
    }
}

// The hint after a failed update: an interruption, a port that has gone, a
// transmitter that does not answer.
std::string next_step([[maybe_unused]] const std::string& port, const std::string& error_text)
{
    if (error_text == STOPPED_TEXT)
        return "пульт остался в режиме прошивки: запишите прошивку заново";
#ifndef _WIN32
    if (!QFileInfo::exists(port_identity(QString::fromStdString(port))))
        return "подключите кабель пульта снова и начните заново";
#endif
    if (error_text.starts_with("Таймаут") || error_text.starts_with("Не удалось записать блок"))
        return "проверьте режим прошивки пульта, кабель и порт";
    return {};
}

const BatchTexts TRANSMITTER_BATCH_TEXTS{
    QUELLAN_SUCCESS,
    "Прерывание: запись остановится после текущего обмена с пультом, порты будут закрыты. "
    "Повторный сигнал завершит программу сразу.",
    next_step};

}  // namespace

ConsoleRun run_quellan_flash(const QStringList& arguments, ConsoleScreen& screen, SerialTiming timing,
                             const PortLister& list_ports)
{
    QCommandLineParser parser;
    const QList<QCommandLineOption> options{{"list", ""}, {"port", "", "name"}, {"verbose", ""}};
    if (std::optional<ConsoleRun> answered =
            parse_or_answer(parser, options, arguments, screen, QUELLAN_FLASH, HELP_TEXT))
        return *answered;
    if (parser.isSet("list")) {
        const std::vector<std::string> names = list_ports();
        if (names.empty())
            screen.print("", "— порты не найдены —", true);
        for (const std::string& name : names)
            screen.print("", name);
        return {EXIT_ALL_UPDATED, {}};
    }

    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        return refuse(screen, QUELLAN_FLASH, files.isEmpty() ? "Не указан файл прошивки" : "Укажите один файл прошивки");
    QStringList ports;
    for (const QString& given : parser.values("port"))
        ports.append(given.trimmed());
    if (ports.isEmpty())
        return refuse(screen, QUELLAN_FLASH, "Не указан порт: --port ИМЯ (список портов: quellan-flash --list)");
    QStringList identities;
    for (const QString& port : ports) {
        if (port.isEmpty())
            return refuse(screen, QUELLAN_FLASH, "Пустое имя порта");
        const QString identity = port_identity(port);
        if (identities.contains(identity))
            return refuse(screen, QUELLAN_FLASH, "Порт указан дважды: " + port.toStdString());
        identities.append(identity);
    }

    const QString path = files.front().trimmed();
    if (const std::optional<std::string> failure = unreadable_file(path))
        return refuse_unusable(screen, QUELLAN_FLASH, *failure);
    const CheckedFirmware firmware = read_transmitter_firmware(path);
    if (firmware.refusal)
        return refuse(screen, QUELLAN_FLASH, *firmware.refusal);
    for (const QString& port : ports)
        if (const std::optional<std::string> failure = open_failure(port))
            return refuse_unusable(screen, QUELLAN_FLASH, *failure);

    ConsoleBatch batch(screen, TRANSMITTER_BATCH_TEXTS, parser.isSet("verbose"));
    for (const QString& port : ports) {
        batch.start(port.toStdString(), transmitter_header_lines(path, firmware.image.size(), port),
                    // Everything by value: the worker may outlive this function.
                    [image = firmware.image, name = port.toStdString(), timing](const ReportQueues& queues,
                                                                                const StopFlag& stop) {
                        flash_worker(image, name, queues.log_queue, queues.progress_queue, queues.done_queue,
                                     timing, open_serial_link, stop);
                    });
    }
    const int status = batch.run();
    batch.print_results();
    return {status, batch.results()};
}
