#pragma once

#include "serial_link.h"

#include <algorithm>
#include <stdexcept>

// A SerialLink over bytes in memory: reads take from `input` (fewer than
// asked when it runs out, as after a time-out), writes append to `written`.
// With `failure_text` set, a read that reaches the end of the input throws
// it, as a port does that fails.
struct MemoryLink : SerialLink {
    explicit MemoryLink(std::vector<std::uint8_t> bytes = {}) : input(std::move(bytes)) {}

    void write(std::span<const std::uint8_t> bytes) override
    {
        written.insert(written.end(), bytes.begin(), bytes.end());
        ++write_calls;
    }

    std::vector<std::uint8_t> read(std::size_t count) override
    {
        const std::size_t taken = std::min(count, unread());
        if (taken < count && !failure_text.empty())
            throw std::runtime_error(failure_text);
        std::vector<std::uint8_t> bytes(input.begin() + position,
                                        input.begin() + position + taken);
        position += taken;
        return bytes;
    }

    void discard_input() override
    {
        position = input.size();
        ++discards;
    }

    bool wait_for_input(std::chrono::milliseconds) override { return unread() > 0; }

    std::size_t unread() const { return input.size() - position; }

    std::vector<std::uint8_t> input;
    std::size_t position = 0;
    std::vector<std::uint8_t> written;
    int write_calls = 0;
    int discards = 0;
    std::string failure_text;
};
