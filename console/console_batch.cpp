#include "console_batch.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// How often the batch looks for Ctrl+C and for ended workers, and how often
// at most the live lines are drawn again.
constexpr std::chrono::milliseconds SUPERVISE_INTERVAL{100};
constexpr std::chrono::milliseconds REDRAW_INTERVAL{250};
// How long the batch waits for a worker that has reported its result to
// return (it is closing its device) before it ends all the same.
constexpr std::chrono::seconds CLOSE_BOUND{10};

const std::string STOP_NOTICE =
    "Прерывание: обновления остановятся после текущего отчёта, устройства будут закрыты. "
    "Повторное Ctrl+C завершит программу сразу.";

// Ctrl+C may be handled on any thread, a worker's included (on Windows always
// on a thread of its own), so the flag is an atomic rather than a
// volatile sig_atomic_t, and a lock-free one, as a signal handler needs.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_interrupt(int)
{
    interrupted = true;
    // A second Ctrl+C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

}  // namespace

struct ConsoleBatch::Device {
    Device(ConsoleScreen& screen, const std::string& name, bool every_progress_line)
        : ops(screen, name, every_progress_line)
    {
    }

    ConsoleDeviceOps ops;
    ReportQueues queues;
    Clock::time_point started = Clock::now();
    // When the worker returned, in steady-clock ticks; 0 while it runs.
    std::shared_ptr<std::atomic<Clock::rep>> ended = std::make_shared<std::atomic<Clock::rep>>(0);
    bool polled_after_finish = false;
    bool polling_done = false;
};

ConsoleBatch::ConsoleBatch(ConsoleScreen& screen, SuccessTexts success, bool every_progress_line)
    : timer_context_(std::make_unique<QObject>()),
      screen_(screen),
      success_(std::move(success)),
      every_progress_line_(every_progress_line)
{
}

ConsoleBatch::~ConsoleBatch() = default;

void ConsoleBatch::start(const std::string& name, const std::string& header, Worker worker)
{
    auto& device = *devices_.emplace_back(std::make_unique<Device>(screen_, name, every_progress_line_));
    screen_.print(name + ": ", header);
    device.started = Clock::now();
    start_detached_worker([worker = std::move(worker), queues = device.queues, stop = StopFlag(stop_),
                           ended = device.ended] {
        worker(queues, stop);
        ended->store(Clock::now().time_since_epoch().count());
    });
}

void ConsoleBatch::request_stop()
{
    if (stop_->exchange(true))
        return;
    screen_.print("", STOP_NOTICE, true);
}

void ConsoleBatch::poll(Device& device)
{
    poll_queues_once(device.queues, device.ops, success_);
    if (device.ops.finished()) {
        // One more cycle after the completion takes what the worker posted
        // just before it; it posts nothing after it.
        if (device.polled_after_finish) {
            device.polling_done = true;
            return;
        }
        device.polled_after_finish = true;
    }
    QTimer::singleShot(device.ops.next_poll_delay_ms(), timer_context_.get(), [this, &device] { poll(device); });
}

bool ConsoleBatch::all_ended() const
{
    for (const auto& device : devices_)
        if (!device->polling_done || device->ended->load() == 0)
            return false;
    return true;
}

int ConsoleBatch::run()
{
    interrupted = false;
    const auto previous_handler = std::signal(SIGINT, on_interrupt);
    screen_.set_live_lines([this] {
        std::vector<std::string> lines;
        for (const auto& device : devices_)
            lines.push_back(device->ops.live_line());
        return lines;
    });

    QEventLoop loop;
    for (const auto& device : devices_)
        QTimer::singleShot(0, timer_context_.get(), [this, &device = *device] { poll(device); });

    Clock::time_point last_redraw = Clock::now();
    std::optional<Clock::time_point> all_finished_at;
    QTimer supervisor;
    QObject::connect(&supervisor, &QTimer::timeout, &loop, [&] {
        if (interrupted)
            request_stop();
        const Clock::time_point now = Clock::now();
        if (now - last_redraw >= REDRAW_INTERVAL) {
            screen_.redraw();
            last_redraw = now;
        }
        const bool polls_done = std::all_of(devices_.begin(), devices_.end(),
                                            [](const auto& device) { return device->polling_done; });
        if (polls_done && !all_finished_at)
            all_finished_at = now;
        if (all_ended() || (all_finished_at && now - *all_finished_at > CLOSE_BOUND))
            loop.quit();
    });
    supervisor.start(SUPERVISE_INTERVAL);
    loop.exec();

    std::signal(SIGINT, previous_handler == SIG_ERR ? SIG_DFL : previous_handler);
    screen_.redraw();
    screen_.set_live_lines({});
    finish_results();
    return std::all_of(results_.begin(), results_.end(), [](const DeviceResult& result) { return result.ok; }) ? 0 : 1;
}

void ConsoleBatch::finish_results()
{
    results_.clear();
    for (const auto& device : devices_) {
        const Clock::rep ended = device->ended->load();
        const Clock::time_point end = ended ? Clock::time_point(Clock::duration(ended)) : Clock::now();
        const double seconds = std::chrono::duration<double>(end - device->started).count();
        const bool ok = device->ops.succeeded();
        results_.push_back({device->ops.name(), ok, ok ? std::string() : device->ops.error_text(), seconds});
        screen_.print("", device->ops.result_line(seconds), !ok);
    }
}
