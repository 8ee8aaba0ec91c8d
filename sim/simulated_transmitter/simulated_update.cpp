/*
 * Runs one flash_worker call to its end, then judges it by its reports, the requests written and
 * the simulated flash. Reports are drained into one Posted twice, when the WatchedPort is
 * destroyed and again after the worker returns, so anything posted after the close shows up as a
 * difference in counts. The verdict starts as broken_contract and changes only when the evidence
 * fits another outcome.
 */
#include "simulated_update.h"

#include "forwarding_link.h"

#include <algorithm>

namespace {

// Everything the worker posted, taken from its queues.
struct Posted {
    std::vector<std::string> log;
    std::vector<ProgressReport> progress;
    std::vector<DoneReport> done;

    // Appends to what is already held, so repeated calls build up one complete record.
    void take_from(ReportQueues& queues)
    {
        while (auto text = queues.log_queue->take())
            log.push_back(*text);
        while (auto report = queues.progress_queue->take())
            progress.push_back(*report);
        while (auto report = queues.done_queue->take())
            done.push_back(*report);
    }
    std::size_t count() const { return log.size() + progress.size() + done.size(); }
};

// The worker closes its port right after posting its DoneReport: what was
// posted by then is noted as the port closes.
class WatchedPort final : public ForwardingLink {
public:
    WatchedPort(std::unique_ptr<SerialLink> inner, ReportQueues& queues, Posted& posted,
                std::size_t& posted_at_close)
        : ForwardingLink(std::move(inner)), queues_(queues), posted_(posted), posted_at_close_(posted_at_close) {}
    ~WatchedPort() override
    {
        posted_.take_from(queues_);
        posted_at_close_ = posted_.count();
    }

private:
    // These refer to the caller's objects, which must outlive the port because its destructor
    // writes through them.
    ReportQueues& queues_;
    Posted& posted_;
    std::size_t& posted_at_close_;
};

bool is_restart(const std::vector<std::uint8_t>& request)
{
    // The size test comes first so that a request of two bytes or fewer is not read past its end.
    return request.size() > 2 && request[2] == 0xC1;
}

}  // namespace

const char* outcome_name(UpdateOutcome outcome)
{
    switch (outcome) {
    case UpdateOutcome::ok: return "ok";
    case UpdateOutcome::restart_lost: return "ok, restart lost on the line";
    case UpdateOutcome::error: return "error";
    case UpdateOutcome::false_success: return "FALSE SUCCESS";
    case UpdateOutcome::broken_contract: return "BROKEN CONTRACT";
    }
    return "?";
}

SimulatedUpdate run_simulated_update(const std::vector<std::uint8_t>& image,
                                     SimulatedTransmitter& transmitter, SerialTiming timing)
{
    ReportQueues queues;
    Posted posted;
    std::size_t posted_at_close = 0;
    bool opened = false;
    SerialLinkFactory open_link = [&](const std::string&, std::int32_t, std::chrono::milliseconds timeout) {
        opened = true;
        // Names the base pointer explicitly so that the lambda's return type is the interface, not
        // WatchedPort.
        return std::unique_ptr<SerialLink>(
            std::make_unique<WatchedPort>(transmitter.open(timeout), queues, posted, posted_at_close));
    };
    bool ran_away = false;
    try {
        flash_worker(image, "simulated", queues.log_queue, queues.progress_queue, queues.done_queue, timing,
                     open_link);
    } catch (const SimulatedTransmitter::Runaway&) {
        ran_away = true;
    }
    // If 12 reports were posted by the close and one more after it, the total becomes 13 and the
    // comparison with posted_at_close fails.
    posted.take_from(queues);

    const auto& requests = transmitter.requests();
    SimulatedUpdate result{UpdateOutcome::broken_contract, {}, static_cast<int>(requests.size())};
    const bool one_done_last = opened && !ran_away && posted.done.size() == 1
                               && posted_at_close == posted.count();
    if (!one_done_last)
        return result;
    const bool restart_sent = std::any_of(requests.begin(), requests.end(), is_restart);
    if (posted.done[0].status == DoneReport::Status::error) {
        result.error_text = posted.done[0].error_text;
        // An error after a restart was sent keeps broken_contract, though its text is still
        // returned.
        if (!restart_sent)
            result.outcome = UpdateOutcome::error;
        return result;
    }

    // Builds the entire flash, 0xFF wherever the image does not reach, so a stray write outside
    // the image also counts as a mismatch. The image must fit between START_ADDRESS and
    // FLASH_SIZE.
    std::vector<std::uint8_t> expected(Bootloader::FLASH_SIZE, 0xFF);
    std::copy(image.begin(), image.end(), expected.begin() + START_ADDRESS);
    // Only the last progress report matters: for a 6000-byte image it must be 6000 of 6000.
    const bool whole_progress = !posted.progress.empty()
                                && posted.progress.back() == ProgressReport{image.size(), image.size()};
    const auto& events = transmitter.events();
    // A restart lost on the line is recorded with kind lost, so it does not match here although
    // restart_sent is true.
    const bool restart_received = std::any_of(events.begin(), events.end(), [](const Bootloader::Event& e) {
        return e.kind == Bootloader::Event::Kind::request && e.command == Bootloader::Command::restart;
    });
    // The flash is compared first, so a wrong image is false_success even if the restart or the
    // progress is missing too. With the right image, either of those missing leaves
    // broken_contract.
    if (transmitter.flash() != expected)
        result.outcome = UpdateOutcome::false_success;
    else if (restart_sent && whole_progress)
        result.outcome = restart_received ? UpdateOutcome::ok : UpdateOutcome::restart_lost;
    return result;
}
