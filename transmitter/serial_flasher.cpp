#include "serial_flasher.h"

#include "c_format.h"
#include "frame_protocol.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <thread>

namespace {

// Before a retry: drop what is left of a late or refused reply, then pause.
void prepare_retry(SerialLink& link, const SerialTiming& timing)
{
    link.discard_input();
    std::this_thread::sleep_for(timing.retry_pause);
}

// Up to WRITE_RETRIES write requests; the single failures' texts are dropped.
void announce_block(SerialLink& link, std::uint32_t address, const SerialTiming& timing)
{
    for (int attempt = 0; attempt < WRITE_RETRIES; ++attempt) {
        try {
            if (attempt > 0)
                prepare_retry(link, timing);
            ask_write(link, address);
            return;
        } catch (const std::exception&) {
            // the next try
        }
    }
    prepare_retry(link, timing);
    throw std::runtime_error("Не удалось записать блок по 0x" + hex_lower(address, 4));
}

// Up to WRITE_RETRIES + 1 sends of the same chunk; the last failure's text
// ends the update.
void send_chunk(SerialLink& link, std::uint32_t address, std::span<const std::uint8_t> data,
                const SerialTiming& timing)
{
    for (int attempt = 0;; ++attempt) {
        try {
            write_chunk(link, address, data);
            return;
        } catch (const std::exception&) {
            if (attempt == WRITE_RETRIES)
                throw;
        }
        prepare_retry(link, timing);
    }
}

void write_image(SerialLink& link, std::span<const std::uint8_t> image, LogQueue& log,
                 ProgressQueue& progress, const SerialTiming& timing)
{
    log.post("Пинг пульта...");
    ping(link);
    log.post("Пульт в режиме прошивки. Начинаю запись.\n");
    link.discard_input();

    std::uint64_t written = 0;
    for (std::size_t block_start = 0; block_start < image.size(); block_start += BLOCK_SIZE) {
        const auto block = image.subspan(block_start, std::min(BLOCK_SIZE, image.size() - block_start));
        const auto block_address = static_cast<std::uint32_t>(START_ADDRESS + block_start);
        announce_block(link, block_address, timing);
        for (std::size_t offset = 0; offset < block.size(); offset += CHUNK_SIZE) {
            const auto chunk = block.subspan(offset, std::min(CHUNK_SIZE, block.size() - offset));
            send_chunk(link, block_address + static_cast<std::uint32_t>(offset), chunk, timing);
            written += chunk.size();
            progress.post({written, image.size()});
        }
    }

    log.post("Запись завершена. Перезапуск пульта...\n");
    restart(link);
}

}  // namespace

void flash_worker(std::vector<std::uint8_t> image, std::string port_name,
                  std::shared_ptr<LogQueue> log_queue,
                  std::shared_ptr<ProgressQueue> progress_queue,
                  std::shared_ptr<DoneQueue> done_queue, SerialTiming timing,
                  SerialLinkFactory open_link)
{
    std::unique_ptr<SerialLink> link;
    try {
        link = open_link(port_name, BAUD, timing.read_timeout);
    } catch (const std::exception& failure) {
        done_queue->post(DoneReport::error(failure.what()));
        return;
    }

    try {
        write_image(*link, image, *log_queue, *progress_queue, timing);
        done_queue->post(DoneReport::ok());
    } catch (const std::exception& failure) {
        done_queue->post(DoneReport::error(failure.what()));
    }
    link.reset();  // closes the port, after the DoneReport
}
