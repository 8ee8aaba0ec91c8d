// Soak of the transmitter update against a virtual transmitter with random
// fault plans: lost and noisy requests, lost, late, damaged and padded
// replies, and silence, several to a plan and often close together.
//
//   serial_soak [unpaced_count [paced_count [first_seed]]]
//
// Unpaced updates use short time-outs; paced ones run at 115200 baud with the
// product's time-outs. For every update it checks the outcome against the
// flash model (an "ok" with any byte missing is a false ok), that exactly one
// DoneReport came and nothing was posted after it, and the time against the
// worst case the retry bounds allow (no DoneReport by then is a hang). It
// prints the counts, the distinct error texts and the seeds of any fault.
//
// A plain program, not a test: it runs for minutes.

#include "forwarding_link.h"
#include "serial_flasher.h"
#include "virtual_transmitter.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <random>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using Command = VirtualTransmitter::Command;
using Fault = VirtualTransmitter::Fault;
using FaultRule = VirtualTransmitter::FaultRule;

constexpr std::size_t MIN_IMAGE = 36864;
constexpr std::size_t MAX_IMAGE = 59392;

struct Plan {
    std::vector<std::uint8_t> image;
    std::vector<FaultRule> faults;
};

std::string describe(const FaultRule& rule)
{
    static const char* const commands[] = {"ping", "write_request", "chunk", "restart"};
    static const char* const faults[] = {"lose", "noise", "drop", "delay", "bad_checksum",
                                         "bad_prefix", "wrong_payload", "garbage",
                                         "garbage_before", "garbage_after", "silence"};
    std::string text = std::string(faults[static_cast<int>(rule.fault)]) + " "
                       + commands[static_cast<int>(rule.command)] + " #" + std::to_string(rule.first);
    if (rule.count > 1)
        text += "+" + std::to_string(rule.count - 1);
    if (rule.fault == Fault::delay)
        text += " " + std::to_string(rule.delay.count()) + "ms";
    return text;
}

Plan make_plan(std::uint32_t seed, const SerialTiming& timing)
{
    std::mt19937 random(seed);
    const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    Plan plan;
    plan.image.resize(MIN_IMAGE + static_cast<std::size_t>(below(MAX_IMAGE - MIN_IMAGE + 1)));
    for (auto& byte : plan.image)
        byte = static_cast<std::uint8_t>(random());

    const int blocks = static_cast<int>((plan.image.size() + BLOCK_SIZE - 1) / BLOCK_SIZE);
    const int chunks = static_cast<int>((plan.image.size() + CHUNK_SIZE - 1) / CHUNK_SIZE);
    // Half the plans put their faults within a few requests of each other,
    // where one fault's leftovers meet the next.
    const bool burst = below(2) == 0;
    const int burst_chunk = 1 + below(chunks);
    const int rules = below(10) == 0 ? 0 : 1 + below(5);
    for (int i = 0; i < rules; ++i) {
        FaultRule rule;
        const int kind = below(100);
        if (kind < 4) {
            rule.command = Command::ping;
            rule.first = 1;
        } else if (kind < 8) {
            rule.command = Command::restart;
            rule.first = 1;
        } else if (kind < 36) {
            rule.command = Command::write_request;
            rule.first = burst ? std::max(1, burst_chunk / 4 + below(3)) : 1 + below(blocks + 2);
        } else {
            rule.command = Command::chunk;
            rule.first = burst ? burst_chunk + below(7) : 1 + below(chunks + 3);
        }
        rule.count = below(5) == 0 ? 2 + below(2) : 1;
        rule.fault = below(20) == 0 ? Fault::silence : static_cast<Fault>(below(10));
        // Busy for a while: sometimes within the reply time-out, mostly past it.
        rule.delay = std::chrono::milliseconds(
            timing.read_timeout.count() * (30 + below(130)) / 100);
        plan.faults.push_back(rule);
    }
    return plan;
}

// The longest an update may take by the retry bounds: every read of every try
// timing out (header and body), every retry pause with its drain at the most,
// every block in all its passes, plus the time the transmitter was told to be
// busy and the line time of the bytes.
Seconds worst_case(const Plan& plan, const SerialTiming& timing, bool pace)
{
    const Seconds t = timing.read_timeout, pause = timing.retry_pause;
    const Seconds line = pace ? 300 * VirtualTransmitter::BYTE_TIME : Seconds(0.002);
    const Seconds prepare = pause + t + timing.quiet + 0.01s;
    const Seconds exchange = 2 * t + line;
    // After a request sent again the line must stay quiet for a time-out.
    const Seconds quiet_after = std::max<Seconds>(t, timing.final_quiet);
    const Seconds announce = 3 * exchange + 3 * prepare + quiet_after;
    const Seconds chunk = 4 * exchange + 3 * prepare + quiet_after;
    const std::size_t blocks = (plan.image.size() + BLOCK_SIZE - 1) / BLOCK_SIZE;
    const Seconds block = WRITE_RETRIES * (announce + 4 * chunk + prepare);
    Seconds busy{0};
    for (const FaultRule& rule : plan.faults) {
        if (rule.fault == Fault::delay)
            busy += rule.count * rule.delay;
    }
    return 1s + exchange + static_cast<double>(blocks) * block + busy;
}

enum class Outcome { ok, error, false_ok, hang };

struct Result {
    Outcome outcome;
    std::string error_text;
    Seconds time;
    Seconds bound;
    bool one_done_report_last;
};

template <class Item>
std::size_t count_items(ReportQueue<Item>& queue)
{
    std::vector<Item> items;
    while (auto item = queue.take())
        items.push_back(std::move(*item));
    for (auto& item : items)
        queue.post(std::move(item));
    return items.size();
}

// What the queues held when the worker closed its port, which it does right
// after posting its DoneReport.
struct AtClose {
    std::size_t log = 0, progress = 0, done = 0;
    bool closed = false;
};

// The real link, noting the queues as the port closes.
class WatchedLink : public ForwardingLink {
public:
    WatchedLink(std::unique_ptr<SerialLink> inner, ReportQueues& queues, AtClose& at_close)
        : ForwardingLink(std::move(inner)), queues_(queues), at_close_(at_close) {}
    ~WatchedLink() override
    {
        at_close_ = {count_items(*queues_.log_queue), count_items(*queues_.progress_queue),
                     count_items(*queues_.done_queue), true};
    }

private:
    ReportQueues& queues_;
    AtClose& at_close_;
};

Result run_update(const Plan& plan, const SerialTiming& timing, bool pace)
{
    // Both kept alive on a hang: the stuck worker may still use them.
    auto transmitter = std::make_unique<VirtualTransmitter>(VirtualTransmitter::Options{.pace = pace});
    for (const FaultRule& rule : plan.faults)
        transmitter->add_fault(rule);
    auto queues = std::make_unique<ReportQueues>();
    auto at_close = std::make_unique<AtClose>();
    SerialLinkFactory open_link = [&queues = *queues, &at_close = *at_close](
                                      const std::string& name, std::int32_t baud,
                                      std::chrono::milliseconds timeout) {
        return std::unique_ptr<SerialLink>(
            std::make_unique<WatchedLink>(open_serial_link(name, baud, timeout), queues, at_close));
    };
    Result result{Outcome::error, {}, {}, worst_case(plan, timing, pace), true};

    std::promise<void> ended;
    std::future<void> end = ended.get_future();
    const auto start = Clock::now();
    std::thread worker([&, ended = std::move(ended)]() mutable {
        flash_worker(plan.image, transmitter->port_path(), queues->log_queue, queues->progress_queue,
                     queues->done_queue, timing, open_link);
        ended.set_value();
    });
    if (end.wait_for(result.bound + 5s) != std::future_status::ready) {
        worker.detach();
        static_cast<void>(transmitter.release());
        static_cast<void>(queues.release());
        static_cast<void>(at_close.release());
        result.outcome = Outcome::hang;
        result.time = Clock::now() - start;
        return result;
    }
    result.time = Clock::now() - start;
    worker.join();

    // Exactly one DoneReport, posted before the port closed, and nothing
    // posted after that.
    result.one_done_report_last = at_close->closed && at_close->done == 1
                                  && count_items(*queues->log_queue) == at_close->log
                                  && count_items(*queues->progress_queue) == at_close->progress
                                  && count_items(*queues->done_queue) == 1;
    const std::optional<DoneReport> done = queues->done_queue->take();
    if (!done)
        return result;
    std::vector<std::uint8_t> expected(VirtualTransmitter::FLASH_SIZE, 0xFF);
    std::copy(plan.image.begin(), plan.image.end(), expected.begin() + START_ADDRESS);
    if (done->status == DoneReport::Status::ok)
        result.outcome = transmitter->flash() == expected ? Outcome::ok : Outcome::false_ok;
    else
        result.error_text = done->error_text;
    return result;
}

struct Tally {
    int ok = 0, error = 0, false_ok = 0, hang = 0, contract = 0, over_bound = 0;
    double worst_ratio = 0;
    Seconds longest{0};
    std::map<std::string, int> errors;
    std::vector<std::string> faulty_seeds;
};

void soak(const char* title, int count, std::uint32_t first_seed, const SerialTiming& timing, bool pace)
{
    Tally tally;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t seed = first_seed + static_cast<std::uint32_t>(i);
        const Plan plan = make_plan(seed, timing);
        const Result result = run_update(plan, timing, pace);
        switch (result.outcome) {
        case Outcome::ok: ++tally.ok; break;
        case Outcome::error: ++tally.error; ++tally.errors[result.error_text]; break;
        case Outcome::false_ok: ++tally.false_ok; break;
        case Outcome::hang: ++tally.hang; break;
        }
        if (!result.one_done_report_last)
            ++tally.contract;
        if (result.time > result.bound)
            ++tally.over_bound;
        tally.worst_ratio = std::max(tally.worst_ratio, result.time / result.bound);
        tally.longest = std::max(tally.longest, result.time);
        if (result.outcome == Outcome::false_ok || result.outcome == Outcome::hang
            || !result.one_done_report_last || result.time > result.bound) {
            std::string line = "seed " + std::to_string(seed) + ", "
                               + std::to_string(plan.image.size()) + " bytes:";
            for (const FaultRule& rule : plan.faults)
                line += " [" + describe(rule) + "]";
            tally.faulty_seeds.push_back(line);
            std::printf("  FAULT %s\n", line.c_str());
        }
        if ((i + 1) % 50 == 0) {
            std::printf("  %s: %d of %d done\n", title, i + 1, count);
            std::fflush(stdout);
        }
    }
    std::printf("%s: %d updates, seeds %u..%u\n", title, count, first_seed,
                first_seed + static_cast<std::uint32_t>(count) - 1);
    std::printf("  ok %d, error %d, false ok %d, hang %d\n", tally.ok, tally.error, tally.false_ok,
                tally.hang);
    std::printf("  DoneReport not exactly once and last: %d\n", tally.contract);
    std::printf("  over the worst-case bound: %d; longest %.2f s; at most %.4f of the bound\n",
                tally.over_bound, tally.longest.count(), tally.worst_ratio);
    // The texts that name an address, counted together.
    std::map<std::string, std::pair<int, int>> kinds;  // updates, distinct texts
    for (const auto& [text, times] : tally.errors) {
        std::string kind_text = text;
        if (const auto at = kind_text.rfind(" 0x"); at != std::string::npos)
            kind_text.replace(at + 3, std::string::npos, "%04x");
        auto& kind = kinds[kind_text];
        kind.first += times;
        ++kind.second;
    }
    std::printf("  error texts (%zu distinct):\n", tally.errors.size());
    for (const auto& [text, counts] : kinds)
        std::printf("    %5d  %s  (%d distinct)\n", counts.first, text.c_str(), counts.second);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int unpaced = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int paced = argc > 2 ? std::atoi(argv[2]) : 50;
    const auto first_seed = static_cast<std::uint32_t>(argc > 3 ? std::atol(argv[3]) : 1);

    if (unpaced > 0)
        soak("unpaced, time-out 200 ms, pause 50 ms", unpaced, first_seed,
             {.read_timeout = 200ms, .retry_pause = 50ms, .byte_time = 0ns}, false);
    if (paced > 0)
        soak("paced at 115200 baud, product time-outs", paced, first_seed + 100000, SerialTiming{}, true);
    std::fflush(stdout);
    std::_Exit(0);  // a hung worker, if any, must not keep the process
}
