#include "console_batch.h"

#include "c_format.h"
#include "user_text.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// How often the batch looks for an interruption and for ended workers (and
// a watch for arriving devices), and how often at most the live lines are
// drawn again.
constexpr std::chrono::milliseconds SUPERVISE_INTERVAL{50};
constexpr std::chrono::milliseconds REDRAW_INTERVAL{250};
// How long the batch waits for a worker that has reported its result to
// return (it is closing its device) before it counts it as ended all the same.
constexpr std::chrono::seconds CLOSE_BOUND{10};

// The signals that end an update early: Ctrl+C, `kill`, a closed terminal.
#ifdef SIGHUP
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
#else
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM};
#endif

// A signal may be handled on any thread, a worker's included (on Windows
// always on a thread of its own), so the flag is an atomic rather than a
// volatile sig_atomic_t, and a lock-free one, as a signal handler needs.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Which of STOP_SIGNALS the batch handles: not those its starter ignores
// (`nohup`, a background job of a script), which stay ignored.
std::atomic<bool> handled[std::size(STOP_SIGNALS)];

extern "C" void on_interrupt(int)
{
    interrupted = true;
    // A second signal ends the program at once.
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i)
        if (handled[i])
            std::signal(STOP_SIGNALS[i], SIG_DFL);
}

// Has the stop signals set `interrupted` while it lives.
class InterruptHandlers {
public:
    InterruptHandlers()
    {
        interrupted = false;
        for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
            previous_[i] = std::signal(STOP_SIGNALS[i], on_interrupt);
            handled[i] = previous_[i] != SIG_IGN;
            if (!handled[i])
                std::signal(STOP_SIGNALS[i], SIG_IGN);
        }
    }
    ~InterruptHandlers()
    {
        for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i)
            std::signal(STOP_SIGNALS[i], previous_[i] == SIG_ERR ? SIG_DFL : previous_[i]);
    }
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;

private:
    using Handler = void (*)(int);
    Handler previous_[std::size(STOP_SIGNALS)]{};
};

// An error's first line: the lines after it, advice, were printed with the
// error itself.
std::string first_line(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

}  // namespace

struct ConsoleBatch::Device {
    Device(ConsoleScreen& screen, DeviceIdentity identity, bool every_progress_line)
        : ops(screen, device_name(identity), every_progress_line), identity(std::move(identity))
    {
    }

    ConsoleDeviceOps ops;
    const DeviceIdentity identity;
    const std::string device_run = new_device_run();
    ReportQueues queues;
    Clock::time_point started = Clock::now();
    std::chrono::system_clock::time_point started_at = std::chrono::system_clock::now();
    // When the worker returned, in steady-clock ticks; 0 while it runs.
    std::shared_ptr<std::atomic<Clock::rep>> ended = std::make_shared<std::atomic<Clock::rep>>(0);
    bool polled_after_finish = false;
    std::optional<Clock::time_point> polling_done_at;
    bool reported = false;  // its end has been handed on
};

ConsoleBatch::ConsoleBatch(ConsoleScreen& screen, BatchTexts texts, bool every_progress_line)
    : timer_context_(std::make_unique<QObject>()),
      screen_(screen),
      texts_(std::move(texts)),
      every_progress_line_(every_progress_line)
{
}

ConsoleBatch::~ConsoleBatch() = default;

void ConsoleBatch::start(const DeviceIdentity& identity, const std::string& header, Worker worker)
{
    auto& device = *devices_.emplace_back(std::make_unique<Device>(screen_, identity, every_progress_line_));
    screen_.print(device.ops.name() + ": ", header);
    device.started = Clock::now();
    device.started_at = std::chrono::system_clock::now();
    if (started_)
        started_({device.identity, device.device_run, device.started_at});
    start_detached_worker([worker = std::move(worker), queues = device.queues, stop = StopFlag(stop_),
                           ended = device.ended] {
        worker(queues, stop);
        ended->store(Clock::now().time_since_epoch().count());
    });
    QTimer::singleShot(0, timer_context_.get(), [this, &device] { poll(device); });
}

void ConsoleBatch::request_stop()
{
    if (stop_->exchange(true))
        return;
    // Between a watch's devices there is no update to stop.
    if (std::any_of(devices_.begin(), devices_.end(), [](const auto& device) { return !device->reported; }))
        screen_.print("", texts_.stop_notice, true);
}

void ConsoleBatch::poll(Device& device)
{
    poll_queues_in_posting_order(device.queues, device.ops, texts_.success);
    if (device.ops.finished()) {
        // One more cycle after the completion takes what the worker posted
        // just before it; it posts nothing after it.
        if (device.polled_after_finish) {
            device.polling_done_at = Clock::now();
            return;
        }
        device.polled_after_finish = true;
    }
    QTimer::singleShot(device.ops.next_poll_delay_ms(), timer_context_.get(), [this, &device] { poll(device); });
}

bool ConsoleBatch::has_ended(const Device& device, Clock::time_point now) const
{
    return device.polling_done_at && (device.ended->load() != 0 || now - *device.polling_done_at > CLOSE_BOUND);
}

DeviceResult ConsoleBatch::result_of(const Device& device) const
{
    const Clock::rep ended = device.ended->load();
    const Clock::time_point end = ended ? Clock::time_point(Clock::duration(ended)) : Clock::now();
    const double seconds = std::chrono::duration<double>(end - device.started).count();
    const bool ok = device.ops.succeeded();
    DeviceResult result{device.ops.name(), ok, ok ? std::string() : device.ops.error_text(), seconds,
                        device_serial(device.identity), device.ops.outcome_text()};
    result.reason = device.ops.failure_reason();
    result.identity = device.identity;
    result.device_run = device.device_run;
    result.started_at = device.started_at;
    result.ended_at =
        device.started_at + std::chrono::duration_cast<std::chrono::system_clock::duration>(end - device.started);
    return result;
}

int ConsoleBatch::run(std::function<bool()> keep_open)
{
    const InterruptHandlers handlers;
    screen_.set_live_lines([this] {
        std::vector<std::string> lines;
        for (const auto& device : devices_)
            if (!device->reported)
                lines.push_back(device->ops.live_line());
        return lines;
    });

    QEventLoop loop;
    Clock::time_point last_redraw = Clock::now();
    QTimer supervisor;
    QObject::connect(&supervisor, &QTimer::timeout, &loop, [&] {
        if (interrupted)
            request_stop();
        const Clock::time_point now = Clock::now();
        bool all_ended = true;
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            Device& device = *devices_[i];
            if (!device.reported && has_ended(device, now)) {
                screen_.redraw();  // the device's last state, before its line goes
                device.reported = true;
                if (ended_)
                    ended_(result_of(device));
            }
            all_ended = all_ended && device.reported;
        }
        if (now - last_redraw >= REDRAW_INTERVAL) {
            screen_.redraw();
            last_redraw = now;
        }
        const bool more_to_come = keep_open && keep_open();
        if (all_ended && !more_to_come)
            loop.quit();
    });
    supervisor.start(SUPERVISE_INTERVAL);
    loop.exec();

    screen_.set_live_lines({});
    results_.clear();
    for (const auto& device : devices_)
        results_.push_back(result_of(*device));
    return std::all_of(results_.begin(), results_.end(), [](const DeviceResult& result) { return result.ok; }) ? 0 : 1;
}

std::string ConsoleBatch::result_line(const DeviceResult& result) const
{
    const std::string line =
        filled(user_text("ConsoleBatch", "%1: %2, %3 с"),
               {result.name, result.ok ? std::string("ok") : first_line(result.error_text), c_fixed(result.seconds, 1)});
    const std::string next_step =
        result.ok || !texts_.next_step ? std::string() : texts_.next_step(result.name, result.reason);
    return next_step.empty() ? line : line + " — " + next_step;
}

void ConsoleBatch::print_results() const
{
    for (const DeviceResult& result : results_)
        screen_.print_result("", result_line(result), result.ok);
    const bool all_ok =
        std::all_of(results_.begin(), results_.end(), [](const DeviceResult& result) { return result.ok; });
    screen_.print_result("", totals_line(results_), all_ok);
}

std::string new_device_run()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

Outcome outcome_of(const DeviceResult& result)
{
    if (result.ok)
        return Outcome::ok;
    if (result.refused)
        return Outcome::refused;
    return result.reason == FailureReason::interrupted ? Outcome::interrupted : Outcome::failed;
}

std::string shown_name(const DeviceResult& result)
{
    return result.serial.empty() ? result.name : result.serial;
}

std::string failed_names(const std::vector<DeviceResult>& results)
{
    std::vector<std::string> names;
    for (const DeviceResult& result : results)
        if (!result.ok && std::find(names.begin(), names.end(), shown_name(result)) == names.end())
            names.push_back(shown_name(result));
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

std::string totals_line(const std::vector<DeviceResult>& results)
{
    const auto updated = std::count_if(results.begin(), results.end(), [](const DeviceResult& r) { return r.ok; });
    const std::string failed = failed_names(results);
    return failed.empty()
        ? filled(user_text("ConsoleBatch", "Итог: обновлено %1 из %2."),
                 {std::to_string(updated), std::to_string(results.size())})
        : filled(user_text("ConsoleBatch", "Итог: обновлено %1 из %2; не удалось: %3."),
                 {std::to_string(updated), std::to_string(results.size()), failed});
}
