// The transmitter's worker asks for real-time scheduling as the board's does
// (the fallback order is tested there): each exchange waits for the worker
// to wake up to the reply, which on a busy computer comes a time slice late.

#include "forwarding_link.h"
#include "serial_flasher.h"
#include "virtual_transmitter.h"

#include <gtest/gtest.h>

#include <set>

#include <sched.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

int current_policy()
{
    return sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
}

// The real link, noting the scheduling policy of the thread at every write.
class PolicyLink : public ForwardingLink {
public:
    PolicyLink(std::unique_ptr<SerialLink> inner, std::set<int>& policies)
        : ForwardingLink(std::move(inner)), policies_(policies)
    {
    }
    void write(std::span<const std::uint8_t> bytes) override
    {
        policies_.insert(current_policy());
        inner_->write(bytes);
    }

private:
    std::set<int>& policies_;
};

TEST(SerialScheduling, ExchangesAtRealtimePriorityWhereGrantedAndEndsAtOrdinary)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "SCHED_FIFO is granted to root here";
    VirtualTransmitter transmitter;
    ReportQueues queues;
    std::set<int> policies_at_writes;
    int policy_after = -1;
    const SerialLinkFactory open_link = [&](const std::string& name, std::int32_t baud, std::chrono::milliseconds timeout) {
        return std::unique_ptr<SerialLink>(std::make_unique<PolicyLink>(open_serial_link(name, baud, timeout), policies_at_writes));
    };
    std::thread worker([&] {
        flash_worker(std::vector<std::uint8_t>(36864, 0x3C), transmitter.port_path(), queues.log_queue,
                     queues.progress_queue, queues.done_queue, {.read_timeout = 500ms, .byte_time = 0ns}, open_link, {});
        policy_after = current_policy();
    });
    worker.join();

    EXPECT_EQ(queues.done_queue->take(), DoneReport::ok());
    EXPECT_EQ(policies_at_writes, std::set{SCHED_FIFO});
    EXPECT_EQ(policy_after, SCHED_OTHER);
}

}  // namespace
