#pragma once

// A console program's record log (--log, --json) as the tests read it: every
// line first checked against docs/log-format.schema.json by the schema
// validator of python3-jsonschema (Debian's, under /usr/bin/python3), then
// parsed.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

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
