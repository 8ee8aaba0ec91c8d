#include "serial_flasher.h"
#include "user_text.h"

#include "c_format.h"
#include "frame_protocol.h"
#include "realtime_thread.h"

#include <algorithm>
#include <optional>
#include <span>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Input that no request asked for showed up after a reply was taken, or the
// reply came too soon to be its request's. A chunk's acknowledgement carries
// no address, so the acknowledgements taken since the block's write request
// may have answered other chunks than they seemed to.
struct OutOfStep {
    bool too_soon = false;
};

std::string block_failure_text(std::uint32_t address)
{
    return filled(user_text("SerialFlasher", "Не удалось записать блок по 0x%1"), {hex_lower(address, 4)});
}

// When every pass of a block ended with a reply that came sooner than the
// line can carry it, the device ignores the line's rate (a USB device, an
// emulator without pacing): against it the time of a reply cannot tell the
// answer to a request from a late answer to an earlier copy, so nothing of
// it is trusted, and the user is told why.
std::string faster_than_line_text()
{
    const std::string baud = std::to_string(BAUD);
    return filled(user_text("SerialFlasher",
                            "Пульт отвечает быстрее, чем линия %1 бод может передать запрос и ответ: устройство на "
                            "этом порту не соблюдает скорость линии (USB-устройство или эмулятор без задержек). По "
                            "времени ответа не отличить ответ на запрос от запоздавшего ответа на прежний, поэтому "
                            "запись не засчитана. Подключите пульт через последовательный порт или переходник "
                            "USB–UART на %1 бод."),
                  {baud});
}

// Before a retry: pause, so that a late reply or the rest of a refused one has
// arrived, drop it, then keep dropping until the line has been quiet for
// `timing.quiet` (for at most one read time-out, against a line that never
// falls silent).
void prepare_retry(SerialLink& link, const SerialTiming& timing)
{
    SerialClock& clock = link.clock();
    clock.sleep_for(timing.retry_pause);
    link.discard_input();
    const auto deadline = clock.now() + timing.read_timeout;
    while (link.wait_for_input(timing.quiet) && clock.now() < deadline)
        link.discard_input();
}

// A reply taken for the request sent at `sent_at`, after `attempt` earlier
// sends of it, is trusted only if
// - it came back no sooner than half the time the line takes to carry the
//   request and the reply (`line_bytes`): sooner, it was already on its way
//   when the request went out, as a reply sent twice is;
// - nothing else waits behind it, nor arrives within `wait`;
// - after a request sent again, no second answer comes within a whole reply
//   time-out: the earlier copy may still be answered, however late.
void trust_reply(SerialLink& link, SerialClock::time_point sent_at, std::size_t line_bytes,
                 int attempt, std::chrono::milliseconds wait, const SerialTiming& timing)
{
    if ((link.clock().now() - sent_at) * 2 < timing.byte_time * static_cast<std::int64_t>(line_bytes))
        throw OutOfStep{true};
    if (link.wait_for_input(attempt > 0 ? std::max(wait, timing.read_timeout) : wait))
        throw OutOfStep{};
}

// Up to WRITE_RETRIES write requests; the single failures' texts are
// dropped, the last one's reason is kept.
void announce_block(SerialLink& link, std::uint32_t address, const SerialTiming& timing)
{
    FailureReason reason = FailureReason::internal_error;
    for (int attempt = 0; attempt < WRITE_RETRIES; ++attempt) {
        SerialClock::time_point sent_at;
        try {
            if (attempt > 0)
                prepare_retry(link, timing);
            sent_at = link.clock().now();
            ask_write(link, address);
        } catch (const std::exception& failure) {
            reason = reason_of(failure);
            continue;
        }
        trust_reply(link, sent_at, ASK_WRITE_LINE_BYTES, attempt, 0ms, timing);
        return;
    }
    prepare_retry(link, timing);
    throw ReasonedError(block_failure_text(address), reason);
}

// Up to WRITE_RETRIES + 1 sends of the same chunk; the last failure's text
// ends the update. After the acknowledgement the line must stay quiet for
// `wait`.
void send_chunk(SerialLink& link, std::uint32_t address, std::span<const std::uint8_t> data,
                std::chrono::milliseconds wait, const SerialTiming& timing)
{
    int attempt = 0;
    SerialClock::time_point sent_at;
    for (;; ++attempt) {
        try {
            sent_at = link.clock().now();
            write_chunk(link, address, data);
            break;
        } catch (const std::exception&) {
            if (attempt == WRITE_RETRIES)
                throw;
        }
        prepare_retry(link, timing);
    }
    trust_reply(link, sent_at, write_chunk_line_bytes(data.size()), attempt, wait, timing);
}

// Bytes acknowledged so far, reported when they grow: a block written again
// does not count twice.
class Progress {
public:
    Progress(ProgressQueue& queue, std::uint64_t total) : queue_(queue), total_(total) {}

    void acknowledged_up_to(std::uint64_t end)
    {
        if (end <= written_)
            return;
        written_ = end;
        queue_.post({written_, total_});
    }

private:
    ProgressQueue& queue_;
    std::uint64_t total_;
    std::uint64_t written_ = 0;
};

// One block: its write request, then its chunks. When the line shows that a
// reply may have been taken for the wrong request, every acknowledgement since
// the write request is in doubt, and the block starts again from its write
// request, whose reply names the block. A block gets WRITE_RETRIES passes.
void write_block(SerialLink& link, std::span<const std::uint8_t> image, std::size_t block_start,
                 Progress& progress, const SerialTiming& timing, const StopFlag& stop)
{
    const auto block = image.subspan(block_start, std::min(BLOCK_SIZE, image.size() - block_start));
    const auto address = static_cast<std::uint32_t>(START_ADDRESS + block_start);
    const bool last_block = block_start + block.size() == image.size();
    bool every_reply_too_soon = true;
    for (int pass = 0; pass < WRITE_RETRIES; ++pass) {
        try {
            throw_if_stopped(stop);
            announce_block(link, address, timing);
            for (std::size_t offset = 0; offset < block.size(); offset += CHUNK_SIZE) {
                const auto chunk = block.subspan(offset, std::min(CHUNK_SIZE, block.size() - offset));
                const bool last_chunk = last_block && offset + chunk.size() == block.size();
                throw_if_stopped(stop);
                // The restart follows the last acknowledgement only once the
                // line has stayed silent after it.
                send_chunk(link, address + static_cast<std::uint32_t>(offset), chunk,
                           last_chunk ? timing.final_quiet : 0ms, timing);
                progress.acknowledged_up_to(block_start + offset + chunk.size());
            }
            return;
        } catch (const OutOfStep& out_of_step) {
            every_reply_too_soon = every_reply_too_soon && out_of_step.too_soon;
            prepare_retry(link, timing);
        }
    }
    if (every_reply_too_soon)
        throw ReasonedError(faster_than_line_text(), FailureReason::faster_than_line);
    throw ReasonedError(block_failure_text(address), FailureReason::bad_reply);
}

void write_image(SerialLink& link, std::span<const std::uint8_t> image, LogQueue& log,
                 ProgressQueue& progress_queue, const SerialTiming& timing, const StopFlag& stop)
{
    log.post(user_text("SerialFlasher", "Пинг пульта..."));
    ping(link);
    log.post(user_text("SerialFlasher", "Пульт в режиме прошивки. Начинаю запись.\n"));
    link.discard_input();

    Progress progress(progress_queue, image.size());
    for (std::size_t block_start = 0; block_start < image.size(); block_start += BLOCK_SIZE)
        write_block(link, image, block_start, progress, timing, stop);

    log.post(user_text("SerialFlasher", "Запись завершена. Перезапуск пульта...\n"));
    restart(link);
}

}  // namespace

void flash_worker(std::vector<std::uint8_t> image, std::string port_name,
                  std::shared_ptr<LogQueue> log_queue,
                  std::shared_ptr<ProgressQueue> progress_queue,
                  std::shared_ptr<DoneQueue> done_queue, SerialTiming timing,
                  SerialLinkFactory open_link, StopFlag stop)
{
    std::unique_ptr<SerialLink> link;
    try {
        link = open_link(port_name, BAUD, timing.read_timeout);
    } catch (const std::exception& failure) {
        done_queue->post(DoneReport::error(failure.what(), reason_of(failure)));
        return;
    }

    try {
        // Each exchange waits for the worker to wake up to the reply; on a
        // busy computer that wake-up comes a time slice late. Simulated time
        // has no wake-ups to hurry.
        std::optional<RealtimeThread> realtime_thread;
        if (link->clock().is_real())
            realtime_thread.emplace();
        write_image(*link, image, *log_queue, *progress_queue, timing, stop);
        done_queue->post(DoneReport::ok());
    } catch (const std::exception& failure) {
        done_queue->post(DoneReport::error(failure.what(), reason_of(failure)));
    }
    link.reset();  // closes the port, after the DoneReport
}
