#pragma once

// Several updates at once on the console: each device has its own queues,
// its own worker thread and its own poll, all shown on one ConsoleScreen.
// Ctrl+C asks every worker to stop at its next report or exchange.

#include "console_ops.h"
#include "reports.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

struct DeviceResult {
    std::string name;
    bool ok = false;
    std::string error_text;
    double seconds = 0;  // from the worker's start to its return, the device closed
};

class ConsoleBatch {
public:
    // Runs one update with the device's own queues; returns once the
    // device is closed. `stop` is the batch's flag for Ctrl+C.
    using Worker = std::function<void(const ReportQueues& queues, const StopFlag& stop)>;

    // `every_progress_line`: see ConsoleDeviceOps.
    ConsoleBatch(ConsoleScreen& screen, SuccessTexts success, bool every_progress_line);
    ~ConsoleBatch();
    ConsoleBatch(const ConsoleBatch&) = delete;
    ConsoleBatch& operator=(const ConsoleBatch&) = delete;

    // Prints `header` for the device, then starts `worker` on its own
    // detached thread.
    void start(const std::string& name, const std::string& header, Worker worker);

    // Polls every device until each has finished and its worker returned,
    // then prints one result line per device. Needs a QCoreApplication.
    // Returns the exit status: 0 when every update succeeded, 1 otherwise.
    int run();

    const std::vector<DeviceResult>& results() const { return results_; }

    // What run does on Ctrl+C; tests call it directly.
    void request_stop();

private:
    struct Device;

    void poll(Device& device);
    bool all_ended() const;
    void finish_results();

    std::unique_ptr<QObject> timer_context_;  // the polls' timers end with the batch
    ConsoleScreen& screen_;
    const SuccessTexts success_;
    const bool every_progress_line_;
    const std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<DeviceResult> results_;
};
