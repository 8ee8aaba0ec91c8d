// Runs a virtual i6 transmitter until interrupted and prints what it sees.
//   run_virtual_transmitter [--pace]
// --pace delivers the bytes at 115200 baud.

#include "virtual_transmitter.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

volatile std::sig_atomic_t interrupted = 0;

void print(const VirtualTransmitter::Event& event)
{
    using Kind = VirtualTransmitter::Event::Kind;
    using Command = VirtualTransmitter::Command;
    if (event.kind == Kind::hangup) {
        std::printf("port closed\n");
    } else if (event.kind == Kind::rejected) {
        std::printf("rejected frame of %zu bytes\n", event.frame.size());
    } else if (event.kind == Kind::refused) {
        std::printf("refused request at 0x%04x\n", static_cast<unsigned>(event.address));
    } else if (event.command == Command::ping) {
        std::printf("ping\n");
    } else if (event.command == Command::restart) {
        std::printf("restart\n");
    } else if (event.command == Command::write_request) {
        std::printf("write request 0x%04x\n", static_cast<unsigned>(event.address));
    } else {
        std::printf("chunk 0x%04x, %zu bytes\n", static_cast<unsigned>(event.address),
                    event.frame.size() - 11);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const bool pace = argc > 1 && std::strcmp(argv[1], "--pace") == 0;
    VirtualTransmitter transmitter({.pace = pace});
    std::printf("%s\n", transmitter.port_path().c_str());
    std::fflush(stdout);

    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::signal(SIGTERM, [](int) { interrupted = 1; });
    std::size_t shown = 0;
    while (!interrupted) {
        transmitter.wait_for([&](const auto& events) { return events.size() > shown; },
                             std::chrono::milliseconds(200));
        const auto events = transmitter.events();
        for (; shown < events.size(); ++shown)
            print(events[shown]);
        std::fflush(stdout);
    }
    return 0;
}
