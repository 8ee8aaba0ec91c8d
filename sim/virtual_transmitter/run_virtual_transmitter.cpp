// Runs a virtual i6 transmitter until interrupted and prints what it sees.
//   run_virtual_transmitter [--pace] [--fault PLAN]... [--flash FILE]
// --pace   delivers the bytes at 115200 baud; after the restart a line tells
//          how long the update took against its time on the wire.
// --fault  COMMAND:FIRST[+COUNT]:FAULT[:MS], a fault rule: e.g. chunk:5:delay:2500
//          (the 5th chunk is answered 2.5 s late) or write_request:2:garbage.
// --flash  writes the flash (64 KB) to FILE when the transmitter restarts, or
//          when the program closes the port without restarting it, before
//          the line is printed.
// After each restart request the transmitter leaves the line and a new one in
// its bootloader answers a second later, so one update can follow another.

#include "virtual_transmitter.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace {

using Command = VirtualTransmitter::Command;
using Fault = VirtualTransmitter::Fault;

volatile std::sig_atomic_t interrupted = 0;

const std::map<std::string, Command> COMMANDS{
    {"ping", Command::ping}, {"write_request", Command::write_request},
    {"chunk", Command::chunk}, {"restart", Command::restart}};

const std::map<std::string, Fault> FAULTS{
    {"lose", Fault::lose}, {"noise", Fault::noise}, {"drop", Fault::drop},
    {"delay", Fault::delay}, {"bad_checksum", Fault::bad_checksum},
    {"bad_prefix", Fault::bad_prefix}, {"wrong_payload", Fault::wrong_payload},
    {"garbage", Fault::garbage}, {"garbage_before", Fault::garbage_before},
    {"garbage_after", Fault::garbage_after}, {"twice", Fault::twice},
    {"silence", Fault::silence}};

[[noreturn]] void usage(const std::string& problem)
{
    std::fprintf(stderr, "%s\nusage: run_virtual_transmitter [--pace] [--fault COMMAND:FIRST[+COUNT]:FAULT[:MS]]... [--flash FILE]\n",
                 problem.c_str());
    std::exit(2);
}

VirtualTransmitter::FaultRule parse_fault(const std::string& plan)
{
    char command[32] = {}, fault[32] = {};
    int first = 0, count = 1, at = 0;
    long delay = 0;
    // COMMAND:FIRST, then +COUNT or nothing, then :FAULT, then :MS or nothing.
    if (std::sscanf(plan.c_str(), "%31[a-z_]:%d%n", command, &first, &at) != 2)
        usage("bad fault: " + plan);
    const char* rest = plan.c_str() + at;
    int more = 0;
    if (std::sscanf(rest, "+%d%n", &count, &more) == 1)
        rest += more;
    if (std::sscanf(rest, ":%31[a-z_]%n", fault, &more) != 1)
        usage("bad fault: " + plan);
    rest += more;
    if (*rest != '\0' && (std::sscanf(rest, ":%ld%n", &delay, &more) != 1 || rest[more] != '\0'))
        usage("bad fault: " + plan);
    const auto found_command = COMMANDS.find(command);
    const auto found_fault = FAULTS.find(fault);
    if (found_command == COMMANDS.end() || found_fault == FAULTS.end() || first < 1 || count < 1)
        usage("bad fault: " + plan);
    return {found_command->second, first, count, found_fault->second, std::chrono::milliseconds(delay)};
}

void save_flash(const VirtualTransmitter& transmitter, const std::string& path)
{
    const auto flash = transmitter.flash();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(flash.data()),
                                                static_cast<std::streamsize>(flash.size()));
}

// Write requests and their chunks in a row make one line, printed when
// something else happens, so an update is a handful of lines, not hundreds.
class WriteRun {
public:
    bool add(const VirtualTransmitter::Event& event)
    {
        if (event.kind != VirtualTransmitter::Event::Kind::request)
            return false;
        if (event.command == Command::write_request) {
            if (requests == 0)
                first = event.address;
            last = event.address;
            ++requests;
            return true;
        }
        if (event.command == Command::chunk) {
            ++chunks;
            bytes += event.frame.size() - 11;
            return true;
        }
        return false;
    }

    void flush()
    {
        if (requests == 0 && chunks == 0)
            return;
        std::printf("%zu write requests 0x%04x..0x%04x, %zu chunks, %zu bytes\n", requests,
                    static_cast<unsigned>(first), static_cast<unsigned>(last), chunks, bytes);
        *this = {};
    }

private:
    std::size_t requests = 0, chunks = 0, bytes = 0;
    std::uint32_t first = 0, last = 0;
};

void print(const VirtualTransmitter::Event& event)
{
    using Kind = VirtualTransmitter::Event::Kind;
    if (event.kind == Kind::hangup) {
        std::printf("port closed\n");
    } else if (event.kind == Kind::pulled_out) {
        std::printf("transmitter restarted and left the line\n");
    } else if (event.kind == Kind::plugged_in) {
        std::printf("a new transmitter in its bootloader\n");
    } else if (event.kind == Kind::rejected) {
        std::printf("rejected frame of %zu bytes\n", event.frame.size());
    } else if (event.kind == Kind::refused) {
        std::printf("refused request at 0x%04x\n", static_cast<unsigned>(event.address));
    } else if (event.kind == Kind::lost) {
        std::printf("request lost on the line (or sent with no transmitter on it)\n");
    } else if (event.command == Command::ping) {
        std::printf("ping\n");
    } else if (event.command == Command::restart) {
        std::printf("restart\n");
    }
}

// From the start of the first request on the line to the arrival of the
// restart, against the time every byte that crossed the line meanwhile needs
// at 115200 baud.
void print_pacing(std::chrono::steady_clock::duration since_first_request, std::size_t first_request_size,
                  std::size_t line_bytes)
{
    const std::chrono::duration<double> update =
        since_first_request + static_cast<long>(first_request_size) * VirtualTransmitter::BYTE_TIME;
    const std::chrono::duration<double> wire = static_cast<long>(line_bytes) * VirtualTransmitter::BYTE_TIME;
    std::printf("update %.3f s, wire time %.3f s (%zu bytes), ratio %.4f\n", update.count(), wire.count(),
                line_bytes, update / wire);
}

}  // namespace

int main(int argc, char** argv)
{
    bool pace = false;
    std::string flash_file;
    std::vector<VirtualTransmitter::FaultRule> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--pace")
            pace = true;
        else if (option == "--fault" && i + 1 < argc)
            faults.push_back(parse_fault(argv[++i]));
        else if (option == "--flash" && i + 1 < argc)
            flash_file = argv[++i];
        else
            usage("unknown option: " + option);
    }

    VirtualTransmitter transmitter({.pace = pace, .next_after = std::chrono::seconds(1)});
    for (const auto& fault : faults)
        transmitter.add_fault(fault);
    std::printf("%s\n", transmitter.port_path().c_str());
    std::fflush(stdout);

    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::signal(SIGTERM, [](int) { interrupted = 1; });
    using Kind = VirtualTransmitter::Event::Kind;
    std::size_t shown = 0;
    bool program_spoke = false;  // since the port was last closed
    bool restarted = false;      // likewise; the flash was saved then
    std::chrono::steady_clock::time_point first_request_seen;
    std::size_t first_request_size = 0;
    WriteRun writes;
    while (!interrupted) {
        transmitter.wait_for([&](const auto& events) { return events.size() > shown; },
                             std::chrono::milliseconds(200));
        const auto now = std::chrono::steady_clock::now();
        const auto events = transmitter.events();
        for (; shown < events.size(); ++shown) {
            const auto& event = events[shown];
            const bool restart = event.kind == Kind::request && event.command == Command::restart;
            // The transmitter that restarted leaves the line and a new one,
            // erased, may be on it by the time the port is closed.
            if ((restart || (event.kind == Kind::hangup && !restarted)) && !flash_file.empty())
                save_flash(transmitter, flash_file);
            if (!writes.add(event)) {
                writes.flush();
                print(event);
            }
            if (event.kind == Kind::hangup) {
                program_spoke = false;
                restarted = false;
            } else if (!program_spoke && !event.frame.empty()) {
                program_spoke = true;
                first_request_seen = now;
                first_request_size = event.frame.size();
            } else if (restart) {
                restarted = true;
                if (pace)
                    print_pacing(now - first_request_seen, first_request_size, transmitter.line_bytes());
            }
        }
        std::fflush(stdout);
    }
    writes.flush();
    return 0;
}
