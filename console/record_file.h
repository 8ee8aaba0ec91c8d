#pragma once

// A file of records that several programs may append to at once, also on a
// shared folder: each record is one line, added by one write while the
// program holds the system's lock on the file, and on disk before `append`
// returns. A record that cannot be written whole is taken back, so the file
// only ever holds whole lines.

#include <QString>

#include <optional>
#include <string>
#include <string_view>

class RecordFile {
public:
    // Opens `path` for appending, creating it. Only a regular file is
    // taken (a FIFO would block, a device keeps nothing); another is refused
    // with what it is.
    explicit RecordFile(const QString& path);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // The system's reason when the file could not be opened.
    const std::optional<std::string>& open_failure() const { return open_failure_; }

    // Whether the file at `path` is this one, under whatever name: the same
    // file by its device and number (on Windows its volume and index), so a
    // hard link or a symbolic link counts.
    bool is_same_file_as(const QString& path) const;

    // Appends `line`, which ends in a line break, and waits until it is on
    // disk. Returns the system's reason when it could not; the file then
    // holds none of the line, as far as the system lets it be taken back.
    std::optional<std::string> append(std::string_view line);

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    std::optional<std::string> open_failure_;
};
