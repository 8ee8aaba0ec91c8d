#pragma once

#include "reports.h"
#include "serial_link.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Flash layout and line settings of the i6 transmitter's bootloader.
inline constexpr std::uint32_t START_ADDRESS = 0x1800;  // flash address of the image's first byte
inline constexpr std::size_t BLOCK_SIZE = 1024;         // bytes announced by one write request
inline constexpr std::size_t CHUNK_SIZE = 256;          // largest chunk of data bytes
inline constexpr std::int32_t BAUD = 115200;
inline constexpr std::chrono::milliseconds READ_TIMEOUT{2000};
inline constexpr int WRITE_RETRIES = 3;  // write requests per block; a chunk gets one send more
inline constexpr std::chrono::milliseconds RETRY_PAUSE{100};
// The line counts as quiet once no byte has come for this long.
inline constexpr std::chrono::milliseconds QUIET_TIME{20};
// Silence awaited after the last acknowledgement before the restart is sent:
// longer than a full chunk takes on the line at BAUD (23 ms), so that the
// reply of a chunk still in flight would show up.
inline constexpr std::chrono::milliseconds FINAL_QUIET{50};
// One byte on the line at BAUD: a start bit, 8 data bits and a stop bit.
inline constexpr std::chrono::nanoseconds BYTE_TIME{10'000'000'000LL / BAUD};

// The waits of one update; tests shorten them.
struct SerialTiming {
    std::chrono::milliseconds read_timeout = READ_TIMEOUT;
    std::chrono::milliseconds retry_pause = RETRY_PAUSE;
    std::chrono::milliseconds quiet = QUIET_TIME;
    std::chrono::milliseconds final_quiet = FINAL_QUIET;
    // A reply cannot come back sooner than the line carries its request and
    // itself. Zero for a line that carries bytes at once (a pseudo-terminal
    // without pacing), where the time of a reply tells nothing.
    std::chrono::nanoseconds byte_time = BYTE_TIME;
};

// Writes `image` from START_ADDRESS through the serial port `port_name`, then
// restarts the transmitter. Posts log texts and a ProgressReport whenever the
// acknowledged bytes grow, then exactly one DoneReport, last, on every path;
// the port is closed after the DoneReport. Runs on the worker thread that
// owns the port.
//
// A chunk's acknowledgement names no chunk, so the worker keeps the line in
// step: before a retry it pauses, then drains until the line is quiet. A
// reply is only trusted if it came back no sooner than the line can carry
// its request and itself (half that time, at `byte_time` a byte) and nothing
// else is waiting behind it; after a request sent again, nothing more may
// come within a whole reply time-out. Anything else puts the block's
// acknowledgements in doubt and the block is written again from its write
// request, at most WRITE_RETRIES times; when every time a reply came too
// soon, the update ends saying that the device answers faster than its line.
// The restart is sent only once the line has stayed silent for FINAL_QUIET
// after the last acknowledgement.
// Every wait runs on the link's clock.
//
// Once `stop` is set, no further write request or chunk is sent and the
// update ends as failed.
void flash_worker(std::vector<std::uint8_t> image, std::string port_name,
                  std::shared_ptr<LogQueue> log_queue,
                  std::shared_ptr<ProgressQueue> progress_queue,
                  std::shared_ptr<DoneQueue> done_queue, SerialTiming timing = {},
                  SerialLinkFactory open_link = open_serial_link, StopFlag stop = {});
