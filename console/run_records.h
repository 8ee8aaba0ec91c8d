#pragma once

// The records of a console run, for a factory's log (--log FILE) and for
// scripts (--json): one JSON object a line when the run starts, one for
// each device as its update starts and one as it ends (or as a watch
// refuses it), and one when the run ends. Each line names the host, the
// program and its build, so that it can be read alone. The same lines go to
// the file and, with --json, to standard output in place of the human
// lines. docs/log-format.md describes them.

#include "console_front.h"
#include "record_file.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What a device record says of the firmware file and of the image written.
struct FirmwareFacts {
    QString path;  // absolute
    FirmwareFormat format = FirmwareFormat::raw;
    std::uint64_t file_size = 0;
    std::string file_sha256;  // of the file as read, lower-case hexadecimal
    std::size_t image_size = 0;
    std::uint32_t image_crc32 = 0;
    std::string image_sha256;  // lower-case hexadecimal
};
FirmwareFacts firmware_facts(const QString& path, const CheckedFirmware& firmware);

class QCommandLineParser;

struct RecordSettings {
    std::string program;
    QStringList options;  // the command line after the program's name
    std::optional<QString> log_path;  // --log's file, when given
    QStringList inputs;  // the files the run reads, which the log must not be
    bool json = false;
    bool bell = false;    // ring the terminal's bell as a device fails
};

// --log FILE, --json and --bell, the same in both programs.
QList<QCommandLineOption> record_options();
// The settings those options give; `arguments` begin with the program name.
RecordSettings record_settings(const QCommandLineParser& parser, const std::string& program,
                               const QStringList& arguments);

class RunRecords;

// Runs `updates` between the run's start and end records. The human lines
// go to `lines`: `screen`, or with --json nowhere. A log that cannot be
// opened or written refuses the run; the refusals of `updates` go to
// `screen` themselves. `updates` may write the run's end itself, before
// its totals.
ConsoleRun run_recorded(ConsoleScreen& screen, const RecordSettings& settings,
                        const std::function<ConsoleRun(ConsoleScreen& lines, RunRecords& records)>& updates);

class RunRecords {
public:
    // `screen` takes the records of --json, the failures to write the file
    // and the bell.
    RunRecords(ConsoleScreen& screen, RecordSettings settings);
    ~RunRecords();
    RunRecords(const RunRecords&) = delete;
    RunRecords& operator=(const RunRecords&) = delete;

    // Opens the file and writes the run's start. Returns why the run is
    // refused, naming the file, when either fails.
    std::optional<std::string> start();
    // The file the devices are written with, once it is read and checked.
    void set_firmware(FirmwareFacts facts) { firmware_ = std::move(facts); }
    void device_started(const DeviceStart& start);
    void device_ended(const DeviceResult& result);
    // Writes the run's end, once: later calls give `run` as it is. Returns
    // the run, its status 1 where it would have been 0 but a record could
    // not be written, to the file or, with --json, to standard output.
    ConsoleRun end(ConsoleRun run);

private:
    QJsonObject record(const char* kind) const;
    // The device's identity, firmware file and image, as both of its records give them.
    void describe_device(QJsonObject& record, const DeviceIdentity& identity) const;
    // `updates_go_on`: the failure to write it is said as not stopping the
    // updates; false for the run's end, after which nothing goes on.
    void write(const QJsonObject& record, bool updates_go_on = true);

    ConsoleScreen& screen_;
    const RecordSettings settings_;
    const QString run_id_;
    std::unique_ptr<RecordFile> file_;
    std::optional<FirmwareFacts> firmware_;
    int ok_ = 0;
    int written_again_ = 0;
    int failed_ = 0;
    int refused_ = 0;
    int interrupted_ = 0;
    int lost_ = 0;  // records the file did not take
    bool ended_ = false;
};
