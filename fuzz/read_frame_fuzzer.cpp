// libFuzzer target: any bytes as the transmitter's reply, read by every
// command. Must never crash, read past the input, or accept a reply that is
// not whole and valid.

#include "frame_protocol.h"
#include "serial_link.h"

#include <algorithm>
#include <cstdlib>

namespace {

class InputLink : public SerialLink {
public:
    InputLink(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    void write(std::span<const std::uint8_t>) override {}
    std::vector<std::uint8_t> read(std::size_t count) override
    {
        const std::size_t taken = std::min(count, size_ - position_);
        std::vector<std::uint8_t> bytes(data_ + position_, data_ + position_ + taken);
        position_ += taken;
        return bytes;
    }
    void discard_input() override { position_ = size_; }
    bool wait_for_input(std::chrono::milliseconds) override { return position_ < size_; }
    std::size_t position() const { return position_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the command; the rest is the reply.
    const std::uint8_t command = data[0] % 4;
    InputLink link(data + 1, size - 1);
    try {
        switch (command) {
        case 0: read_frame(link); break;
        case 1: ping(link); break;
        case 2: ask_write(link, 0x1800); break;
        case 3: write_chunk(link, 0x1800, std::vector<std::uint8_t>(256, 0xA5)); break;
        }
    } catch (const ProtocolError&) {
        return 0;
    }
    // Accepted: what was read must be one whole frame with the right checksum.
    const std::uint8_t* frame = data + 1;
    const std::size_t length = link.position();
    if (length < 5 || frame[0] != 0x55 || (frame[1] | (frame[2] << 8)) != static_cast<int>(length))
        std::abort();
    if (make_checksum({frame, length - 2}) != (frame[length - 2] | (frame[length - 1] << 8)))
        std::abort();
    return 0;
}
