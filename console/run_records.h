#pragma once

// The records of a console run, for a factory's log (--log FILE) and for
// scripts (--json): one JSON object a line when the run starts, one for
// each device as its update ends (or as a watch refuses it), and one when
// the run ends. The same lines go to the file and, with --json, to
// standard output in place of the human lines. docs/log-format.md
// describes them.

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

// What a device record says of the firmware file.
struct FirmwareFacts {
    QString path;  // absolute
    FirmwareFormat format = FirmwareFormat::raw;
    std::size_t size = 0;  // of the image written
    std::uint32_t crc32 = 0;
    std::string sha256;  // lower-case hexadecimal
};
FirmwareFacts firmware_facts(const QString& path, const CheckedFirmware& firmware);

class QCommandLineParser;

struct RecordSettings {
    std::string program;
    bool boards = false;  // the devices are boards (path and serial number), else ports
    QStringList options;  // the command line after the program's name
    std::optional<QString> log_path;  // --log's file, when given
    QStringList inputs;  // the files the run reads, which the log must not be
    bool json = false;
    bool bell = false;    // ring the terminal's bell as a device fails
};

// --log FILE, --json and --bell, the same in both programs.
QList<QCommandLineOption> record_options();
// The settings those options give; `arguments` begin with the program name.
RecordSettings record_settings(const QCommandLineParser& parser, const std::string& program, bool boards,
                               const QStringList& arguments);

class RunRecords;

// Runs `updates` between the run's start and end records. The human lines
// go to `lines`: `screen`, or with --json nowhere. A log that cannot be
// opened or written refuses the run; the refusals of `updates` go to
// `screen` themselves.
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
    void device_ended(const DeviceResult& result);
    // Writes the run's end. Returns the run, its status 1 where it would
    // have been 0 but a record could not be written.
    ConsoleRun end(ConsoleRun run);

private:
    QJsonObject record(const char* kind) const;
    void write(const QJsonObject& record);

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
};
