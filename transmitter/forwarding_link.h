#pragma once

#include "serial_link.h"

#include <memory>

// A link that passes every call on to another one. Wrappers that watch the
// worker's link derive from it and override only what they watch.
class ForwardingLink : public SerialLink {
public:
    explicit ForwardingLink(std::unique_ptr<SerialLink> inner) : inner_(std::move(inner)) {}

    void write(std::span<const std::uint8_t> bytes) override { inner_->write(bytes); }
    std::vector<std::uint8_t> read(std::size_t count) override { return inner_->read(count); }
    void discard_input() override { inner_->discard_input(); }
    bool wait_for_input(std::chrono::milliseconds wait) override { return inner_->wait_for_input(wait); }
    SerialClock& clock() override { return inner_->clock(); }

protected:
    std::unique_ptr<SerialLink> inner_;
};
