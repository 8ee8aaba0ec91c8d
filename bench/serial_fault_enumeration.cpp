// The transmitter update against every plan of one and two faults, and
// against random plans of three, on the simulated line in simulated time.
//
//   serial_fault_enumeration [three_fault_plans [seed]]
//
// The image has three blocks (4 + 4 + 2 chunks, the last one 44 bytes). A
// plan puts faults on exchanges, the requests the worker writes counted from
// 0; a fault-free update has 15 (ping, 3 write requests, 10 chunks,
// restart). The one-fault plans put every fault on every one of them; the
// two-fault plans put every fault on every exchange, then every fault on
// every later exchange of the update that the first fault leaves, retries
// included. Each plan runs with four reply latencies of the transmitter.
// The three-fault plans (1,000,000 by default) are drawn at random, often
// within a few exchanges of each other; a plan counts once all three of its
// faults have struck.
//
// Prints the count of each outcome and every plan that ended in a false
// success or broke the worker's contract, grouped by shape. Exits with 1 if
// a plan of up to two faults ended in a false success, or any plan broke the
// contract.

#include "simulated_update.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Fault = SimulatedTransmitter::Fault;
using PlannedFault = SimulatedTransmitter::PlannedFault;
using Latency = SimulatedTransmitter::Latency;

struct FaultKind {
    const char* name;
    Fault fault;
    std::chrono::nanoseconds delay{0};
};

// Late replies land at different points of the worker's retry: in the pause
// before the copy is sent, just after it went out, while the copy is awaited,
// and after a second copy.
const std::vector<FaultKind> FAULT_KINDS = {
    {"request lost", Fault::request_lost},
    {"request noise", Fault::request_noise},
    {"reply lost", Fault::reply_lost},
    {"reply late 2.05 s", Fault::reply_late, 2050ms},
    {"reply late 2.15 s", Fault::reply_late, 2150ms},
    {"reply late 2.6 s", Fault::reply_late, 2600ms},
    {"reply late 4.4 s", Fault::reply_late, 4400ms},
    {"reply slow 0.3 s", Fault::reply_slow, 300ms},
    {"reply slow 1.5 s", Fault::reply_slow, 1500ms},
    {"reply twice", Fault::reply_twice},
    {"bad checksum", Fault::bad_checksum},
    {"bad prefix", Fault::bad_prefix},
    {"garbage before", Fault::garbage_before},
    {"garbage after", Fault::garbage_after},
    {"reply split 0.3 s", Fault::reply_split, 300ms},
    {"reply split 1.5 s", Fault::reply_split, 1500ms},
};

struct Profile {
    const char* name;
    Latency latency;
};

const std::vector<Profile> PROFILES = {
    {"instant", {0ns, 0ns, 0ns}},
    {"quick", {}},
    {"0.3 s", {300ms, 300ms, 300ms}},
    {"1.5 s", {1500ms, 1500ms, 1500ms}},
};

std::vector<std::uint8_t> make_image()
{
    std::mt19937 random(21);
    std::vector<std::uint8_t> image(2 * BLOCK_SIZE + CHUNK_SIZE + 44);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(random());
    return image;
}

const std::vector<std::uint8_t> IMAGE = make_image();

struct Step {
    int exchange;
    int kind;  // index into FAULT_KINDS
};

struct Run {
    SimulatedUpdate update;
    std::vector<std::string> struck;  // what each planned fault struck, "" if its exchange never came
};

// What the worker's request at `exchange` was: its command (a chunk as the
// first of its block, the image's short last one, or another), and whether
// it is a copy of the request before it.
std::string request_name(const std::vector<std::vector<std::uint8_t>>& requests, int exchange)
{
    const auto& request = requests[static_cast<std::size_t>(exchange)];
    std::string name = "?";
    switch (request.size() > 2 ? request[2] : 0) {
    case 0xC0: name = "ping"; break;
    case 0xC1: name = "restart"; break;
    case 0xC2: name = "write request"; break;
    case 0xC3: {
        const std::size_t address = request[3] | (request[4] << 8);
        name = request.size() < 11 + CHUNK_SIZE ? "last chunk"
               : address % BLOCK_SIZE == 0      ? "first chunk"
                                                : "chunk";
        break;
    }
    }
    if (exchange > 0 && requests[static_cast<std::size_t>(exchange) - 1] == request)
        name += " sent again";
    return name;
}

Run run(const std::vector<Step>& steps, const Profile& profile)
{
    std::vector<PlannedFault> plan;
    for (const Step& step : steps) {
        const FaultKind& kind = FAULT_KINDS[static_cast<std::size_t>(step.kind)];
        plan.push_back({step.exchange, kind.fault, kind.delay});
    }
    SimulatedTransmitter transmitter(plan, profile.latency);
    Run result{run_simulated_update(IMAGE, transmitter), {}};
    for (const Step& step : steps)
        result.struck.push_back(step.exchange < result.update.exchanges
                                    ? request_name(transmitter.requests(), step.exchange)
                                    : std::string());
    return result;
}

// A plan as it happened: each fault, what it struck, and how many exchanges
// after the one before.
std::string shape_of(const std::vector<Step>& steps, const Run& run)
{
    std::string shape;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0)
            shape += ", +" + std::to_string(steps[i].exchange - steps[i - 1].exchange) + ": ";
        shape += std::string(FAULT_KINDS[static_cast<std::size_t>(steps[i].kind)].name) + " on "
                 + run.struck[i];
    }
    return shape;
}

std::string plan_text(const std::vector<Step>& steps, const Profile& profile)
{
    std::string text;
    for (const Step& step : steps)
        text += "#" + std::to_string(step.exchange) + " "
                + FAULT_KINDS[static_cast<std::size_t>(step.kind)].name + "; ";
    return text + "latency " + profile.name;
}

// Outcome counts, and the plans that ended badly grouped by shape.
class Tally {
public:
    explicit Tally(const char* title) : title_(title) {}

    void add(const std::vector<Step>& steps, const Profile& profile, const Run& run)
    {
        ++outcomes_[run.update.outcome];
        ++total_;
        const UpdateOutcome outcome = run.update.outcome;
        if (outcome != UpdateOutcome::false_success && outcome != UpdateOutcome::broken_contract)
            return;
        bad_[std::string(outcome_name(outcome)) + ": " + shape_of(steps, run)].push_back(
            plan_text(steps, profile));
    }

    long total() const { return total_; }

    long count(UpdateOutcome outcome) const
    {
        const auto found = outcomes_.find(outcome);
        return found == outcomes_.end() ? 0 : found->second;
    }

    void print() const
    {
        std::printf("%s: %ld plans\n", title_, total_);
        for (const auto& [outcome, count] : outcomes_)
            std::printf("  %-30s %9ld\n", outcome_name(outcome), count);
        for (const auto& [shape, plans] : bad_) {
            std::printf("  %zu x %s\n", plans.size(), shape.c_str());
            for (const std::string& plan : plans)
                std::printf("      %s\n", plan.c_str());
        }
        std::fflush(stdout);
    }

private:
    const char* title_;
    long total_ = 0;
    std::map<UpdateOutcome, long> outcomes_;
    std::map<std::string, std::vector<std::string>> bad_;  // plans by shape
};

const int KINDS = static_cast<int>(FAULT_KINDS.size());

void enumerate(Tally& one, Tally& two)
{
    for (const Profile& profile : PROFILES) {
        const int fault_free = run({}, profile).update.exchanges;
        for (int first = 0; first < fault_free; ++first) {
            for (int kind = 0; kind < KINDS; ++kind) {
                const std::vector<Step> single = {{first, kind}};
                const Run alone = run(single, profile);
                one.add(single, profile, alone);
                for (int second = first + 1; second < alone.update.exchanges; ++second) {
                    for (int second_kind = 0; second_kind < KINDS; ++second_kind) {
                        const std::vector<Step> pair = {{first, kind}, {second, second_kind}};
                        two.add(pair, profile, run(pair, profile));
                    }
                }
            }
        }
    }
}

// Three faults, half the plans within a few exchanges of each other.
void sample_three(Tally& three, long count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    long drawn = 0;
    while (three.total() < count) {
        ++drawn;
        const Profile& profile = PROFILES[static_cast<std::size_t>(below(static_cast<int>(PROFILES.size())))];
        const int spread = below(2) == 0 ? 4 : 16;
        std::vector<Step> steps;
        int exchange = below(15);
        for (int i = 0; i < 3; ++i) {
            steps.push_back({exchange, below(KINDS)});
            exchange += 1 + below(spread);
        }
        const Run result = run(steps, profile);
        if (result.struck.back().empty())
            continue;  // the update ended before the third fault
        three.add(steps, profile, result);
    }
    std::printf("three faults: %ld plans drawn, %ld with all three faults struck\n", drawn, count);
}

}  // namespace

int main(int argc, char** argv)
{
    const long three_fault_plans = argc > 1 ? std::atol(argv[1]) : 1000000;
    const auto seed = static_cast<std::uint32_t>(argc > 2 ? std::atol(argv[2]) : 1);

    const auto start = std::chrono::steady_clock::now();
    Tally one("one fault"), two("two faults"), three("three faults");
    enumerate(one, two);
    one.print();
    two.print();
    if (three_fault_plans > 0) {
        sample_three(three, three_fault_plans, seed);
        three.print();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.1f s\n", took.count());

    const bool fooled = one.count(UpdateOutcome::false_success) + two.count(UpdateOutcome::false_success) > 0;
    const bool broken = one.count(UpdateOutcome::broken_contract) + two.count(UpdateOutcome::broken_contract)
                            + three.count(UpdateOutcome::broken_contract)
                        > 0;
    return fooled || broken ? 1 : 0;
}
