#include "record_file.h"

#include "firmware_read.h"
#include "user_text.h"

#include <QFile>
#include <QtGlobal>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // MinGW's C++ library already defines it
#endif
#include <windows.h>
#else
#include "system_reason.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::string not_a_file()
{
    return user_text("RecordFile", "это не обычный файл");
}

}  // namespace

#ifdef _WIN32

namespace {

// The lock is on one byte far past any record, so it bars no reader or
// writer of the records themselves, only another program's record.
OVERLAPPED lock_region()
{
    OVERLAPPED region{};
    region.Offset = 0xFFFFFFFF;
    region.OffsetHigh = 0x7FFFFFFF;
    return region;
}

std::string last_reason()
{
    return qt_error_string(static_cast<int>(GetLastError())).toStdString();
}

}  // namespace

RecordFile::RecordFile(const QString& path)
{
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        open_failure_ = last_reason();
        return;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        open_failure_ = not_a_file();
        return;
    }
    handle_ = handle;
}

RecordFile::~RecordFile()
{
    if (handle_)
        CloseHandle(handle_);
}

bool RecordFile::is_same_file_as(const QString& path) const
{
    if (!handle_)
        return false;
    const HANDLE other = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION log{};
    BY_HANDLE_FILE_INFORMATION file{};
    const bool same = GetFileInformationByHandle(handle_, &log) && GetFileInformationByHandle(other, &file)
        && log.dwVolumeSerialNumber == file.dwVolumeSerialNumber && log.nFileIndexHigh == file.nFileIndexHigh
        && log.nFileIndexLow == file.nFileIndexLow;
    CloseHandle(other);
    return same;
}

std::optional<std::string> RecordFile::append(std::string_view line)
{
    if (!handle_)
        return open_failure_;
    OVERLAPPED region = lock_region();
    const bool locked = LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &region) != 0;
    std::optional<std::string> failure;
    LARGE_INTEGER before{};
    GetFileSizeEx(handle_, &before);
    // Both offsets all ones: the write goes to the end of the file, however
    // long it has grown meanwhile.
    OVERLAPPED at_end{};
    at_end.Offset = 0xFFFFFFFF;
    at_end.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    if (!WriteFile(handle_, line.data(), static_cast<DWORD>(line.size()), &written, &at_end)
        || written != line.size()) {
        failure = last_reason();
        if (locked && written > 0) {
            FILE_END_OF_FILE_INFO end{before};
            SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end);
        }
    } else if (!FlushFileBuffers(handle_)) {
        failure = last_reason();
    }
    if (locked) {
        region = lock_region();
        UnlockFileEx(handle_, 0, 1, 0, &region);
    }
    return failure;
}

#else

RecordFile::RecordFile(const QString& path)
{
    // A FIFO without a reader fails the open below with a reason that names
    // no FIFO; any file that is not regular is named for what it is.
    if (std::optional<std::string> kind = special_file_kind(path)) {
        open_failure_ = std::move(kind);
        return;
    }
    // Not blocking at the open: a FIFO put in the file's place meanwhile is
    // refused, not waited for.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        open_failure_ = system_reason(errno);
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        open_failure_ = not_a_file();
        return;
    }
    fd_ = fd;
}

RecordFile::~RecordFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool RecordFile::is_same_file_as(const QString& path) const
{
    struct stat log {};
    struct stat file {};
    return fd_ >= 0 && ::fstat(fd_, &log) == 0 && ::stat(QFile::encodeName(path).constData(), &file) == 0
        && log.st_dev == file.st_dev && log.st_ino == file.st_ino;
}

std::optional<std::string> RecordFile::append(std::string_view line)
{
    if (fd_ < 0)
        return open_failure_;
    // Where the system offers no lock (some network file systems), the
    // append mode alone keeps whole writes apart.
    int locking = 0;
    while ((locking = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    const bool locked = locking == 0;
    std::optional<std::string> failure;
    struct stat before {};
    ::fstat(fd_, &before);
    ssize_t written = 0;
    while ((written = ::write(fd_, line.data(), line.size())) < 0 && errno == EINTR) {
    }
    if (written != static_cast<ssize_t>(line.size())) {
        // A short write (a full disk) leaves part of a line: take it back
        // while no other program can have written behind it.
        failure = system_reason(written < 0 ? errno : ENOSPC);
        if (locked && written > 0 && ::ftruncate(fd_, before.st_size) != 0)
            failure = *failure + user_text("RecordFile", "; неполная запись осталась в файле");
    } else if (::fsync(fd_) != 0) {
        failure = system_reason(errno);
    }
    if (locked)
        ::flock(fd_, LOCK_UN);
    return failure;
}

#endif
