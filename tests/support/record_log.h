#pragma once

// A console program's record log (--log, --json) as the tests read it: every
// line first checked against docs/log-format.schema.json by the schema
// validator of python3-jsonschema (Debian's, under /usr/bin/python3), then
// parsed; and the queries docs/log-format.md gives, run on it as written.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <string>
#include <vector>

struct RecordLog {
    bool valid = false;   // every line one JSON object the schema accepts, the last one ended
    std::string faults;   // what the validator found
    std::vector<QJsonObject> records;

    std::vector<QJsonObject> of_kind(const QString& kind) const
    {
        std::vector<QJsonObject> found;
        for (const QJsonObject& record : records)
            if (record["record"].toString() == kind)
                found.push_back(record);
        return found;
    }
};

inline RecordLog read_record_log(const QString& path)
{
    RecordLog log;
    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start("/usr/bin/python3", {RECORD_VALIDATOR, RECORD_SCHEMA, path});
    const bool ended = validator.waitForFinished(60000);
    log.faults = validator.readAll().toStdString();
    log.valid = ended && validator.exitStatus() == QProcess::NormalExit && validator.exitCode() == 0;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                log.records.push_back(QJsonDocument::fromJson(line).object());
    return log;
}

// The log written as `text` (standard output under --json), read as above.
inline RecordLog read_record_text(const std::string& text, const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.data(), static_cast<qint64>(text.size()));
    file.close();
    return read_record_log(path);
}

// Runs the ```sh block under the heading `heading` of docs/log-format.md as
// the shell runs it, in a folder where station.jsonl is the log at `log` and
// app.hex the firmware file at `firmware`. Returns what it printed, or the
// failure with what it said on standard error.
inline std::string run_log_query(const QString& heading, const QString& log, const QString& firmware = {})
{
    QFile doc(RECORD_QUERIES);
    if (!doc.open(QIODevice::ReadOnly))
        return "no " RECORD_QUERIES;
    const QString text = QString::fromUtf8(doc.readAll());
    const qsizetype at = text.indexOf("\n### " + heading + "\n");
    const qsizetype begin = text.indexOf("```sh\n", at);
    const qsizetype end = text.indexOf("\n```", begin);
    if (at < 0 || begin < 0 || end < 0)
        return "no query under " + heading.toStdString();
    const QString command = text.mid(begin + 6, end - begin - 6);
    QTemporaryDir folder;
    QFile::link(log, folder.filePath("station.jsonl"));
    if (!firmware.isEmpty())
        QFile::link(firmware, folder.filePath("app.hex"));
    QProcess shell;
    shell.setWorkingDirectory(folder.path());
    shell.start("/bin/sh", {"-c", command});
    const bool ended = shell.waitForFinished(60000);
    if (!ended || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        return "failed: " + shell.readAllStandardError().toStdString();
    return shell.readAllStandardOutput().toStdString();
}
