/*
 * Records a run as JSON lines: a run-start, a device-start and a device record as devices begin
 * and finish, and a run-end with totals. `run_recorded` drives the order: `start` must succeed
 * before the updates are called, and `end` takes their result and may lower its status. Each
 * record goes to the log file, to standard output with --json, or to both. A log that fails at the
 * start refuses the run, while a later failure is counted in `lost_` and the updates continue.
 */
#include "run_records.h"

#include "c_format.h"
#include "crc32.h"
#include "user_text.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <QUuid>

#include <cmath>
#include <iterator>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // MinGW's C++ library already defines it
#endif
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

// Written into every record as "format", so that a reader can tell which layout it has.
constexpr int FORMAT_VERSION = 2;

// The keywords are stored in the records, so changing one changes what readers of existing logs
// must accept. The return after the switch serves a value outside the enumeration.
const char* format_keyword(FirmwareFormat format)
{
    switch (format) {
    case FirmwareFormat::raw:
        return "raw";
    case FirmwareFormat::intel_hex:
        return "hex";
    case FirmwareFormat::motorola_srec:
        return "srec";
    case FirmwareFormat::elf:
        return "elf";
    }
    return "raw";
}

const char* outcome_keyword(Outcome outcome)
{
    switch (outcome) {
    case Outcome::ok:
        return "ok";
    case Outcome::failed:
        return "failed";
    case Outcome::refused:
        return "refused";
    case Outcome::interrupted:
        return "interrupted";
    }
    return "failed";
}

// UTC, ISO 8601 with milliseconds: "2026-12-16T14:05:09.123Z".
QString utc_text(std::chrono::system_clock::time_point time)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// The user the program runs as, from the system rather than the environment.
QString user_name()
{
#ifdef _WIN32
    // The size goes in as the buffer's capacity and comes back as the characters copied, counting
    // the closing null; hence the `size - 1` below.
    wchar_t name[256 + 1];
    DWORD size = std::size(name);
    if (GetUserNameW(name, &size) && size > 0)
        return QString::fromWCharArray(name, static_cast<qsizetype>(size - 1));
    return {};
#else
    const uid_t uid = geteuid();
    const passwd* entry = getpwuid(uid);
    // A user without an entry in the user database, as can happen in a container, is recorded by
    // number.
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
#endif
}

// One record as a line of JSON Lines.
std::string json_line(const QJsonObject& record)
{
    // Compact JSON has no line breaks of its own and escapes those inside strings, so a device
    // text of several lines still makes one line.
    return QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

// Takes and returns seconds: 1.23456 becomes 1234.56, rounds to 1235 and comes back as 1.235.
double milliseconds_rounded(double seconds)
{
    return std::round(seconds * 1000.0) / 1000.0;
}

}  // namespace

QList<QCommandLineOption> record_options()
{
    // Only "log" has a value name, which is what makes the parser expect a value after it; the
    // other two are plain switches.
    return {{"log", "", "file"}, {"json", ""}, {"bell", ""}};
}

RecordSettings record_settings(const QCommandLineParser& parser, const std::string& program,
                               const QStringList& arguments)
{
    // Stays unset without --log, but holds an empty string when --log is given an empty value;
    // `start` refuses the second case and runs without a file in the first.
    std::optional<QString> log_path;
    if (parser.isSet("log"))
        log_path = parser.value("log");
    QStringList inputs;
    for (const QString& file : parser.positionalArguments())
        inputs.append(file.trimmed());
    // `mid(1)` drops the program's own name, so only what was passed to it is recorded as options.
    return {program, arguments.mid(1), log_path, inputs, parser.isSet("json"), parser.isSet("bell")};
}

FirmwareFacts firmware_facts(const QString& path, const CheckedFirmware& firmware)
{
    // A view, not a copy: it is valid only while `firmware` is, which covers the hash below. The
    // file's size and hash are taken over as they are, while the image's are computed here from
    // its bytes.
    const QByteArrayView bytes(firmware.image.data(), static_cast<qsizetype>(firmware.image.size()));
    return {QFileInfo(path).absoluteFilePath(),
            firmware.format,
            firmware.file_size,
            firmware.file_sha256,
            firmware.image.size(),
            crc32(CRC32_INIT, firmware.image),
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString()};
}

ConsoleRun run_recorded(ConsoleScreen& screen, const RecordSettings& settings,
                        const std::function<ConsoleRun(ConsoleScreen& lines, RunRecords& records)>& updates)
{
    RunRecords records(screen, settings);
    if (const std::optional<std::string> refusal = records.start())
        return refuse_unusable(screen, settings.program, *refusal, FailureReason::none);  // no record is written
    // A stream without a buffer discards what is written and counts as failed from the outset.
    // With --json the updates print to it, so standard output carries records alone; `records`
    // keeps the real screen, whose failure is the one that matters.
    std::ostream nowhere(nullptr);
    ConsoleScreen quiet(nowhere, nowhere, false);
    screen.set_updating();
    return records.end(updates(settings.json ? quiet : screen, records));
}

RunRecords::RunRecords(ConsoleScreen& screen, RecordSettings settings)
    : screen_(screen), settings_(std::move(settings)), run_id_(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

// Writes no run-end: if the updates throw before `end` is called, the log closes with its last
// device record.
RunRecords::~RunRecords() = default;

// The fields common to all records; callers add their own. The run id is made once in the
// constructor and ties together the records of one run in a log shared by several.
QJsonObject RunRecords::record(const char* kind) const
{
    return {{"format", FORMAT_VERSION},
            {"record", kind},
            {"run", run_id_},
            {"host", QSysInfo::machineHostName()},
            {"program", QString::fromStdString(settings_.program)},
            {"version", LOADERS_VERSION}};
}

std::optional<std::string> RunRecords::start()
{
    const std::string log = settings_.log_path.value_or(QString()).toStdString();
    if (settings_.log_path) {
        if (log.empty())
            return user_text("RunRecords", "Не указан файл журнала: --log ФАЙЛ");
        // Opening creates a missing file, and the comparison with the inputs needs it open, since
        // it goes by the file itself and not by its name.
        file_ = std::make_unique<RecordFile>(*settings_.log_path);
        if (file_->open_failure())
            return filled(user_text("RunRecords", "Не удалось открыть журнал %1: %2"), {log, *file_->open_failure()});
        // Appending to a file the run reads would change it before it is read.
        for (const QString& input : settings_.inputs)
            if (file_->is_same_file_as(input))
                return filled(user_text("RunRecords", "Журнал %1 — это файл прошивки %2, журнал дописал бы в него свои "
                                                      "строки. Укажите для --log другой файл."),
                              {log, input.toStdString()});
    }
    QJsonObject start = record("run-start");
    start["time"] = utc_text(std::chrono::system_clock::now());
    start["user"] = user_name();
    start["options"] = QJsonArray::fromStringList(settings_.options);
    const std::string line = json_line(start);
    // The file comes before the screen, so a run refused here has printed no run-start on standard
    // output.
    if (file_)
        if (const std::optional<std::string> failure = file_->append(line))
            return filled(user_text("RunRecords", "Не удалось записать журнал %1: %2"), {log, *failure});
    if (settings_.json)
        screen_.print("", line);
    return std::nullopt;
}

void RunRecords::describe_device(QJsonObject& record, const DeviceIdentity& identity) const
{
    if (const auto* board = std::get_if<BoardIdentity>(&identity)) {
        // A board's empty product or serial is written as an empty string, whereas an adapter's
        // empty texts are left out below.
        record["device"] = QJsonObject{{"path", QString::fromStdString(board->path)},
                                       {"vendor_id", QString::fromStdString(hex_lower(board->vendor_id, 4))},
                                       {"product_id", QString::fromStdString(hex_lower(board->product_id, 4))},
                                       {"product", QString::fromStdString(board->product)},
                                       {"serial", QString::fromStdString(board->serial)}};
    } else {
        const PortIdentity& port = std::get<PortIdentity>(identity);
        QJsonObject device{{"port", QString::fromStdString(port.port)}};
        // A port the system does not list gets no "adapter" key; a listed one gets the key even if
        // nothing is known of it, as an empty object.
        if (port.adapter) {
            QJsonObject adapter;
            if (port.adapter->vendor_id)
                adapter["vendor_id"] = QString::fromStdString(hex_lower(*port.adapter->vendor_id, 4));
            if (port.adapter->product_id)
                adapter["product_id"] = QString::fromStdString(hex_lower(*port.adapter->product_id, 4));
            for (const auto& [key, value] : {std::pair{"serial", &port.adapter->serial},
                                             std::pair{"description", &port.adapter->description},
                                             std::pair{"manufacturer", &port.adapter->manufacturer}})
                if (!value->empty())
                    adapter[key] = QString::fromStdString(*value);
            device["adapter"] = adapter;
        }
        record["device"] = device;
    }
    // Without firmware facts the record ends with the device and has neither "file" nor "image".
    if (!firmware_)
        return;
    // The sizes are cast because a JSON value can be built from a signed 64-bit integer but not
    // from an unsigned one.
    record["file"] = QJsonObject{{"path", firmware_->path},
                                 {"format", format_keyword(firmware_->format)},
                                 {"size", static_cast<qint64>(firmware_->file_size)},
                                 {"sha256", QString::fromStdString(firmware_->file_sha256)}};
    record["image"] = QJsonObject{{"size", static_cast<qint64>(firmware_->image_size)},
                                  {"crc32", QString::fromStdString(hex_upper(firmware_->image_crc32, 8))},
                                  {"sha256", QString::fromStdString(firmware_->image_sha256)}};
}

void RunRecords::device_started(const DeviceStart& start)
{
    // `this->` is needed because the local variable hides the method of the same name.
    QJsonObject record = this->record("device-start");
    // The same key stands in the device's closing record, so the two can be paired even when
    // records of several devices are interleaved.
    record["device_run"] = QString::fromStdString(start.device_run);
    record["started"] = utc_text(start.started_at);
    describe_device(record, start.identity);
    write(record);
}

void RunRecords::device_ended(const DeviceResult& result)
{
    const Outcome outcome = outcome_of(result);
    switch (outcome) {
    case Outcome::ok:
        ++ok_;
        // A part of `ok_`, not an addition to it: five successes, two of them on devices written
        // before, give ok 5 and written_again 2.
        written_again_ += result.written_before ? 1 : 0;
        break;
    case Outcome::failed:
        ++failed_;
        break;
    case Outcome::refused:
        ++refused_;
        break;
    case Outcome::interrupted:
        ++interrupted_;
        break;
    }
    if (settings_.bell && outcome != Outcome::ok)
        screen_.ring_bell();

    QJsonObject device = record("device");
    device["device_run"] = QString::fromStdString(result.device_run);
    device["started"] = utc_text(result.started_at);
    device["ended"] = utc_text(result.ended_at);
    device["seconds"] = milliseconds_rounded(result.seconds);
    describe_device(device, result.identity);
    device["outcome"] = outcome_keyword(outcome);
    if (outcome != Outcome::ok)
        device["reason"] = reason_keyword(result.reason);
    device["text"] = QString::fromStdString(result.text);
    // Zero or less leaves the key out instead of recording a count.
    if (result.times_in_run > 0)
        device["times_in_run"] = result.times_in_run;
    write(device);
}

ConsoleRun RunRecords::end(ConsoleRun run)
{
    // A second call returns its argument untouched, so a run gets one run-end and its totals are
    // written once.
    if (ended_)
        return run;
    ended_ = true;
    // --json's records are lost as a log's are when standard output failed.
    const auto count_lost_records = [&] {
        // `lost_` counts failed log appends only; a failed standard output matters just with
        // --json, where it carries the records. Only a status of full success is replaced, so a
        // status that already tells of another outcome is kept.
        const bool lost = lost_ > 0 || (settings_.json && screen_.output_failed());
        if (lost && run.status == EXIT_ALL_UPDATED)
            run.status = EXIT_UPDATE_FAILED;
    };
    // Called before the record is built, so that its "status" reflects losses so far, and again
    // after it is written, because the run-end itself may be lost. That last loss shows only in
    // the returned status.
    count_lost_records();
    QJsonObject end = record("run-end");
    end["time"] = utc_text(std::chrono::system_clock::now());
    end["status"] = run.status;
    end["totals"] = QJsonObject{{"ok", ok_},
                                {"written_again", written_again_},
                                {"failed", failed_},
                                {"refused", refused_},
                                {"interrupted", interrupted_}};
    if (!run.refusal.empty()) {
        end["refusal"] = QString::fromStdString(run.refusal);
        end["reason"] = reason_keyword(run.reason);
    }
    if (lost_ > 0)
        end["records_lost"] = lost_;
    write(end, false);
    count_lost_records();
    return run;
}

// Standard output gets the record first, so a failing log does not keep it from there. A failed
// append is counted and reported on the error stream, which leaves the JSON output unmixed, and is
// not tried again. `end` passes false for `updates_go_on`, as no updates are left to continue.
void RunRecords::write(const QJsonObject& record, bool updates_go_on)
{
    const std::string line = json_line(record);
    if (settings_.json)
        screen_.print("", line);
    if (!file_)
        return;
    if (const std::optional<std::string> failure = file_->append(line)) {
        ++lost_;
        screen_.print(settings_.program + ": ",
                      filled(updates_go_on ? user_text("RunRecords", "Не удалось записать журнал %1: %2 — строка не "
                                                                     "сохранена, обновление устройств продолжается")
                                           : user_text("RunRecords",
                                                       "Не удалось записать журнал %1: %2 — строка не сохранена"),
                             {settings_.log_path->toStdString(), *failure}),
                      true);
    }
}
