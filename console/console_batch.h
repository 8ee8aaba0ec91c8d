#pragma once

// Several updates at once on the console: each device has its own queues,
// its own worker thread and its own poll, all shown on one ConsoleScreen.
// Ctrl+C, SIGTERM and SIGHUP ask every worker to stop at its next report or
// exchange.

#include "console_ops.h"
#include "device_identity.h"
#include "reports.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

// A device whose update is about to start.
struct DeviceStart {
    DeviceIdentity identity;
    std::string device_run;  // names this update of the device; its result repeats it
    std::chrono::system_clock::time_point started_at;
};

// A new name for an update of a device: a UUID.
std::string new_device_run();

struct DeviceResult {
    std::string name;
    bool ok = false;
    std::string error_text;
    double seconds = 0;  // from the worker's start to its return, the device closed
    std::string serial = {};  // the device's own serial number, empty when it has none
    std::string text = {};    // the outcome as the lines said it: the success line, or the error
    std::chrono::system_clock::time_point started_at{};
    std::chrono::system_clock::time_point ended_at{};
    FailureReason reason = FailureReason::none;  // why it failed or was refused
    DeviceIdentity identity = {};
    std::string device_run = {};  // as its DeviceStart said, or a new one for a device refused
    bool refused = false;  // never started: a watch refused it
    // In a watch: the how-manieth time this run takes this device (1 the
    // first time; a device without a serial number is always new), and
    // whether it had been written before in this run. 0 outside a watch.
    int times_in_run = 0;
    bool written_before = false;
};

enum class Outcome { ok, failed, refused, interrupted };
Outcome outcome_of(const DeviceResult& result);

// How the totals name a device: its serial number, else its path or port.
std::string shown_name(const DeviceResult& result);

// What the batch says that depends on the kind of device.
struct BatchTexts {
    SuccessTexts success;
    // Printed once when an interruption is asked for while an update runs.
    std::string stop_notice;
    // The short next step after a failed update of the device `name` for
    // `reason`, or an empty text when there is none to give.
    std::function<std::string(const std::string& name, FailureReason reason)> next_step;
};

class ConsoleBatch {
public:
    // Runs one update with the device's own queues; returns once the
    // device is closed. `stop` is the batch's flag for an interruption.
    using Worker = std::function<void(const ReportQueues& queues, const StopFlag& stop)>;

    // `every_progress_line`: see ConsoleDeviceOps.
    ConsoleBatch(ConsoleScreen& screen, BatchTexts texts, bool every_progress_line);
    ~ConsoleBatch();
    ConsoleBatch(const ConsoleBatch&) = delete;
    ConsoleBatch& operator=(const ConsoleBatch&) = delete;

    // Prints `header` for the device, tells the start to `on_device_started`,
    // then starts `worker` on its own detached thread. Also while `run` runs.
    void start(const DeviceIdentity& identity, const std::string& header, Worker worker);

    // Polls every device until each has finished and its worker returned,
    // and, when given, `keep_open` says no more devices will come; it is
    // asked on the batch's loop twenty times a second and may start
    // further devices. Needs a QCoreApplication. Returns the exit status:
    // 0 when every update succeeded, 1 otherwise.
    int run(std::function<bool()> keep_open = {});

    // Called in `start` before the worker starts, so that what it does
    // comes after it (the record of the start is on disk before the device
    // is opened).
    void on_device_started(std::function<void(const DeviceStart&)> started) { started_ = std::move(started); }
    // Called on the batch's loop as each device's worker returns.
    void on_device_ended(std::function<void(const DeviceResult&)> ended) { ended_ = std::move(ended); }

    // One line per device ("name: ok, 23.4 с" or "name: error, 1.2 с — next
    // step"), then the totals.
    void print_results() const;
    // "name: ok, 23.4 с", or the error with its next step.
    std::string result_line(const DeviceResult& result) const;

    const std::vector<DeviceResult>& results() const { return results_; }

    // What run does on an interruption; tests call it directly.
    void request_stop();
    bool stop_requested() const { return stop_->load(); }

private:
    struct Device;

    void poll(Device& device);
    bool has_ended(const Device& device, std::chrono::steady_clock::time_point now) const;
    DeviceResult result_of(const Device& device) const;

    std::unique_ptr<QObject> timer_context_;  // the polls' timers end with the batch
    ConsoleScreen& screen_;
    const BatchTexts texts_;
    const bool every_progress_line_;
    const std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<DeviceResult> results_;  // in the order the devices ended
    std::function<void(const DeviceStart&)> started_;
    std::function<void(const DeviceResult&)> ended_;
};

// "Итог: обновлено 2 из 3; не удалось: VB000003." for the results of a batch.
std::string totals_line(const std::vector<DeviceResult>& results);

// The names of the failed devices, each once: "VB000003, /dev/ttyUSB1".
std::string failed_names(const std::vector<DeviceResult>& results);
