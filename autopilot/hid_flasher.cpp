/*
 * Lists the boards attached over USB HID and writes a firmware image to one of them. The worker
 * opens the device, sends a header with size and CRC, waits for the erase, sends the image in
 * fixed-size reports with a pause after each, and finally looks whether a bootloader is still
 * attached. Failures inside the update travel as exceptions to the worker, which turns them into
 * its single final report. Log, progress and outcome leave through separate queues.
 */
#include "hid_flasher.h"
#include "user_text.h"

#include "access_advice.h"
#include "firmware_image.h"
#include "realtime_thread.h"
#include "system_reason.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Report = std::array<std::uint8_t, HID_REPORT_SIZE>;

// hidapi leaves a string null when the device does not supply it; that becomes an empty text here.
QString trimmed(const wchar_t* text)
{
    return text ? QString::fromWCharArray(text).trimmed() : QString();
}

std::string label_for(const QString& product)
{
    // Matches one exact name, while is_bootloader_product accepts any name containing its
    // keywords. Another bootloader therefore keeps its own name as the label.
    if (product.compare(u"btldrfs_chi", Qt::CaseInsensitive) == 0)
        return user_text("HidFlasher", "Автопилот (режим обновления)");
    if (!product.isEmpty())
        return product.toStdString();
    return user_text("HidFlasher", "Автопилот (USB)");
}

using Enumeration = std::unique_ptr<hid_device_info, decltype(&hid_free_enumeration)>;

// The owner frees the whole linked list at once, so callers keep it in a local variable while they
// walk the entries and copy out what they need.
Enumeration enumerate_board_interfaces()
{
    return {hid_enumerate(USB_VID, USB_PID), &hid_free_enumeration};
}

struct OpenFailure {
    std::string description;
    FailureReason reason;
};

// hidapi words its failures in English. On Linux the path is the board's
// hidraw node, and the failures a user meets there, the node gone with the
// unplugged board or refused to this user, are named in Russian.
OpenFailure open_failure(const std::string& device_path)
{
    // A path beginning with a slash is a file node that can be examined directly. A result of 0
    // means no access error was found there, and hidapi's own text is used instead.
    if (device_path.starts_with('/'))
        if (const int reason = node_access_error(device_path); reason != 0) {
            if (reason == ENOENT)
                return {device_path + ": " + user_text("HidFlasher", "плата отключена"), FailureReason::unplugged};
            return {device_path + ": " + system_reason(reason),
                    reason == EACCES || reason == EPERM ? FailureReason::access_denied : FailureReason::open_failed};
        }
    // Without a device handle, hid_error describes the last failure that belongs to no device,
    // here the failed open. It has to be asked before another such hidapi call replaces it.
    const wchar_t* error = hid_error(nullptr);
    const std::string description = error ? QString::fromWCharArray(error).trimmed().toStdString() : "";
    return {description.empty() ? user_text("HidFlasher", "устройство не найдено или занято") : description,
            FailureReason::open_failed};
}

// The worker's report of a board it cannot open, with the access advice.
DoneReport open_refusal(const std::string& device_path)
{
    const OpenFailure failure = open_failure(device_path);
    return DoneReport::error(
        filled(user_text("HidFlasher", "Не удалось открыть устройство: %1"), {failure.description})
            + board_access_advice(device_path),
        failure.reason);
}

// Whether an interface with the board's ids is attached at `device_path`.
bool is_attached(const std::string& device_path)
{
    // Enumerates afresh, so the answer reflects the moment of the call and not the list the user
    // chose from.
    const Enumeration devices = enumerate_board_interfaces();
    for (const hid_device_info* info = devices.get(); info; info = info->next)
        if (info->path && device_path == info->path)
            return true;
    return false;
}

// Writes the lowest byte first, whatever the host's byte order: 98304, or 0x00018000, becomes 00
// 80 01 00.
void put_le32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Bytes 0 to 3 hold the image size and bytes 4 to 7 its CRC; the rest stay zero. The CRC covers
// the image alone, without the zeros that fill up the last data report.
Report header_report(std::span<const std::uint8_t> image)
{
    Report report{};
    put_le32(&report[0], static_cast<std::uint32_t>(image.size()));
    put_le32(&report[4], crc32(CRC32_INIT, image));
    return report;
}

// Header, data reports and the bootloader looks; throws on a failed write.
void run_update(hid_device* device, const std::string& device_path, std::span<const std::uint8_t> image,
                LogQueue& log, ProgressQueue& progress, bool verbose, const HidTiming& timing,
                const BootloaderLook& look, const StopFlag& stop, const SchedulingNotice& on_scheduling)
{
    const std::uint64_t total = image.size();

    log.post(user_text("HidFlasher", "Подключено. Подготовка к записи"));
    const RealtimeThread realtime_thread;
    if (on_scheduling)
        on_scheduling(realtime_thread.grant());
    // The last chance to stop before anything has been sent to the board.
    throw_if_stopped(stop);
    send_report(device, header_report(image));
    const Clock::time_point header_sent = Clock::now();
    log.post(user_text("HidFlasher", "Стирание памяти"));
    // Waits until a moment counted from the header, so the time spent on posting the log line is
    // part of the erase pause and not added to it.
    realtime_thread.wait_until(header_sent + timing.erase);

    progress.post({0, total});
    log.post(user_text("HidFlasher", "Запись прошивки"));
    std::uint64_t written = 0;
    for (std::size_t offset = 0; offset < image.size(); offset += HID_REPORT_SIZE) {
        // The last report carries only what remains of the image; the report is zeroed for each
        // round, so no bytes of the previous one are left behind it.
        const std::size_t count = std::min(HID_REPORT_SIZE, image.size() - offset);
        Report report{};
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), count, report.begin());
        // Checked between reports, so a stop never cuts one in half. The reports already sent stay
        // sent, which leaves the image incomplete on the board.
        throw_if_stopped(stop);
        send_report(device, report);
        // Counted from the write, so posting the progress does not stretch the pause.
        const Clock::time_point report_sent = Clock::now();
        // Counts image bytes without the padding, so the last progress post reaches exactly the
        // total.
        written += count;
        progress.post({written, total});
        realtime_thread.wait_until(report_sent + timing.per_report);
    }

    log.post(user_text("HidFlasher", "Проверка и перезапуск"));
    std::this_thread::sleep_for(timing.settle);
    // An empty path tells looks_like_bootloader to accept any attached board instead of this one
    // only.
    const std::string own_path = look.own_board_only ? device_path : std::string();
    bool bootloader_present = looks_like_bootloader(own_path, look.own_serial_number);
    // Looks again only after a positive first look, so a board that is just restarting has time to
    // leave its bootloader. The outcome only adds a hint to the log and does not turn the update
    // into a failure.
    if (bootloader_present) {
        std::this_thread::sleep_for(timing.second_look);
        bootloader_present = looks_like_bootloader(own_path, look.own_serial_number);
    }
    if (bootloader_present)
        log.post(verbose ? user_text("HidFlasher",
                                     "Если плата не запустилась: отпустите кнопку обновления и переподключите питание.\n"
                                     "Также проверьте совместимость прошивки (смещение 0x08006000).\n")
                         : user_text("HidFlasher",
                                     "Если плата не запустилась: отпустите кнопку обновления и переподключите питание."));
}

}  // namespace

std::vector<DeviceRecord> list_hid_devices()
{
    std::vector<DeviceRecord> records;
    const Enumeration devices = enumerate_board_interfaces();
    for (const hid_device_info* info = devices.get(); info; info = info->next) {
        // An interface without a path could not be opened later, so it is left out of the list.
        if (!info->path || !*info->path)
            continue;
        const QString product = trimmed(info->product_string);
        // The product string is stored next to the label and stays empty when the board gives
        // none. The label then holds a substitute text, so bootloader checks must use the product
        // string.
        records.push_back({info->path, label_for(product), product.toStdString(),
                           trimmed(info->serial_number).toStdString(), info->vendor_id, info->product_id});
    }
    return records;
}

// Looks for either keyword anywhere in the lower-cased name; an empty name gives false.
bool is_bootloader_product(const std::string& product_string)
{
    // "btldr" also covers the bootloader's own name, btldrfs_chi.
    const QString product = QString::fromStdString(product_string).toLower();
    return product.contains(u"btldr") || product.contains(u"boot");
}

bool looks_like_bootloader(const std::string& own_path, const std::string& own_serial_number)
{
    const Enumeration devices = enumerate_board_interfaces();
    for (const hid_device_info* info = devices.get(); info; info = info->next) {
        // With a path given, an interface counts as the same board when its path matches or when
        // its non-empty serial number does. The serial number still finds a board that came back
        // at another path after its restart.
        if (!own_path.empty() && !(info->path && own_path == info->path)
            && (own_serial_number.empty() || trimmed(info->serial_number).toStdString() != own_serial_number))
            continue;
        if (is_bootloader_product(trimmed(info->product_string).toStdString()))
            return true;
    }
    return false;
}

// The buffer is longer than the report by the prefix, and the full buffer length must be reported
// as sent. hid_write returns -1 on failure, so an error and a short write are caught by the same
// comparison.
void send_report(hid_device* device, std::span<const std::uint8_t, HID_REPORT_SIZE> report)
{
    std::array<std::uint8_t, HID_WRITE_PREFIX + HID_REPORT_SIZE> buffer{};  // report ID 0 first
    std::copy(report.begin(), report.end(), buffer.begin() + HID_WRITE_PREFIX);
    const int sent = hid_write(device, buffer.data(), buffer.size());
    if (sent != static_cast<int>(buffer.size()))
        throw ReasonedError(filled(user_text("HidFlasher", "HID write: отправлено %1 байт из %2"),
                                   {std::to_string(sent), std::to_string(buffer.size())}),
                            FailureReason::write_failed);
}

// Tries the open and closes again without sending anything. It shows only that the board could be
// opened at that moment; flash_worker opens it again and reports its own failure.
std::optional<DoneReport> board_open_failure(const std::string& device_path)
{
    hid_device* device = hid_open_path(device_path.c_str());
    if (!device)
        return open_refusal(device_path);
    hid_close(device);
    return std::nullopt;
}

// Takes the image and path by value and shares the queues, so it can run on its own thread after
// the caller's variables are gone. Each way out posts one final report: an open failure at once,
// otherwise the result of the update.
void flash_worker(std::vector<std::uint8_t> image, std::string device_path,
                  std::shared_ptr<LogQueue> log_queue, std::shared_ptr<ProgressQueue> progress_queue,
                  std::shared_ptr<DoneQueue> done_queue, bool verbose, HidTiming timing,
                  BootloaderLook look, StopFlag stop, SchedulingNotice on_scheduling)
{
    hid_device* device = hid_open_path(device_path.c_str());
    if (!device) {
        done_queue->post(open_refusal(device_path));
        return;
    }
    hid_set_nonblocking(device, 0);  // blocking writes; a refusal changes nothing we rely on

    DoneReport done = DoneReport::ok();
    try {
        run_update(device, device_path, image, *log_queue, *progress_queue, verbose, timing, look, stop, on_scheduling);
    } catch (const std::exception& failure) {
        // Only the reason is refined below; the text stays that of the failed write. A failed
        // write with the board still attached remains a write failure.
        FailureReason reason = reason_of(failure);
        // A write the system refused because the board has gone.
        if (reason == FailureReason::write_failed && !is_attached(device_path))
            reason = FailureReason::unplugged;
        done = DoneReport::error(failure.what(), reason);
    } catch (...) {
        done = DoneReport::error(user_text("HidFlasher", "Непредвиденная ошибка при записи"),
                                 FailureReason::internal_error);
    }
    done_queue->post(std::move(done));
    // Success and caught failures both arrive here, so the handle is closed in either case.
    hid_close(device);
}
