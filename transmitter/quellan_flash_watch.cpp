/*
 * Pings the named ports on short-lived threads and writes the firmware through a port once the
 * watch asks for it. Each look() starts the pings that are due and returns what finished ones have
 * found, so after the first call a sighting can lag behind its port. start() claims the port for a
 * worker, which waits for a ping under way and forgets the old answer when it is done. Threads
 * share PortUse by shared pointer because they can outlive the station.
 */
#include "quellan_flash_watch.h"

#include "frame_protocol.h"
#include "port_lister.h"
#include "quellan_flash_console.h"
#include "serial_link.h"
#include "user_text.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// NOT_KNOWN means that no ping has counted since the port went away or was claimed for writing;
// SILENT means that one did and got no answer. look() keeps them apart, so a port just written is
// not mistaken for one that has fallen silent.
enum Answer : int { NOT_KNOWN, SILENT, ANSWERED };

// What a port's pings and its worker share. The port is open in at most one
// of them at a time: each holds `in_use` while it has it open.
struct PortUse {
    std::mutex in_use;
    // Set by look() before the thread starts and cleared by the thread as its last step, so a port
    // has at most one ping at a time.
    std::atomic<bool> probing{false};
    // Set by start() before the worker takes in_use, which keeps look() from beginning new pings
    // while the worker is still waiting for the lock.
    std::atomic<bool> writing{false};
    // The last ping's answer since the port was last written.
    std::atomic<int> answer{NOT_KNOWN};
};

// One ping; a port that its worker has open is left alone.
void probe(const std::string& name, const std::shared_ptr<PortUse>& use)
{
    std::unique_lock lock(use->in_use, std::try_to_lock);
    if (lock.owns_lock()) {
        Answer answer = SILENT;
        try {
            const std::unique_ptr<SerialLink> link = open_serial_link(name, BAUD, PROBE_TIMEOUT);
            ping(*link);
            // Reached only when neither the open nor the ping has thrown; a port that cannot be
            // opened counts as silent.
            answer = ANSWERED;
        } catch (const std::exception&) {
        }
        // A ping overtaken by start() drops its answer, which concerns the transmitter already
        // chosen for writing.
        if (!use->writing)
            use->answer = answer;
    }
    use->probing = false;
}

}  // namespace

struct TransmitterStation::Port {
    std::string name;
    // The port's identity, by which start() finds it again; name is what gets opened and shown.
    std::string key;
    std::shared_ptr<PortUse> use = std::make_shared<PortUse>();
    Clock::time_point last_probe{};
};

TransmitterStation::TransmitterStation(const std::vector<std::string>& ports, std::vector<std::uint8_t> image,
                                       SerialTiming timing)
    : image_(std::move(image)), timing_(timing)
{
    for (const std::string& name : ports)
        ports_.push_back(std::make_unique<Port>(Port{name, port_identity(name)}));
}

TransmitterStation::~TransmitterStation() = default;

std::vector<Sighting> TransmitterStation::look()
{
    const Clock::time_point now = Clock::now();
    std::vector<std::thread> first_probes;
    for (const auto& port : ports_) {
        PortUse& use = *port->use;
        // The interval runs from the start of the last ping: after one begun at 0 ms, a look at
        // 300 ms skips the port and one at 500 ms may ping it again.
        if (use.writing || use.probing || now - port->last_probe < PROBE_INTERVAL || !port_present(port->name))
            continue;
        use.probing = true;
        port->last_probe = now;
        std::thread pinging(probe, port->name, port->use);
        if (first_look_)
            first_probes.push_back(std::move(pinging));  // the watch begins knowing every port
        else
            pinging.detach();  // it owns what it uses
    }
    // The first pings run side by side, so this wait lasts about as long as the slowest of them,
    // not their sum.
    for (std::thread& pinging : first_probes)
        pinging.join();
    first_look_ = false;

    std::vector<Sighting> sightings;
    for (const auto& port : ports_) {
        PortUse& use = *port->use;
        Sighting sighting{port->key, port->name, {}, Sighting::State::unknown};
        // While the port is being written neither branch applies: its state stays unknown even if
        // its device disappears.
        if (!use.writing && !port_present(port->name)) {
            use.answer = NOT_KNOWN;  // gone: whatever answers next is new
            sighting.state = Sighting::State::not_ready;
        } else if (!use.writing && use.answer != NOT_KNOWN) {
            sighting.state = use.answer == ANSWERED ? Sighting::State::ready : Sighting::State::not_ready;
        }
        sightings.push_back(sighting);
    }
    return sightings;
}

void TransmitterStation::start(ConsoleBatch& batch, const Sighting& device)
{
    for (const auto& port : ports_) {
        if (port->key != device.key)
            continue;
        // The flag goes up before the answer is cleared, so a ping that checks it between the two
        // steps leaves the answer alone.
        port->use->writing = true;
        port->use->answer = NOT_KNOWN;
        // Everything by value: the worker may outlive the station.
        batch.start(identity(device), user_text("QuellanFlash", "пульт ответил, запись начата"),
                    [image = image_, name = port->name, timing = timing_, use = port->use](const ReportQueues& queues,
                                                                                         const StopFlag& stop) {
                        {
                            const std::lock_guard lock(use->in_use);  // a ping under way ends first
                            flash_worker(image, name, queues.log_queue, queues.progress_queue, queues.done_queue,
                                         timing, open_serial_link, stop);
                        }
                        // The answer is cleared while writing is still set, so that once look()
                        // sees the port free, only a new ping can make it ready.
                        use->answer = NOT_KNOWN;
                        use->writing = false;
                    });
    }
}

DeviceIdentity TransmitterStation::identity(const Sighting& device) const
{
    return port_record_identity(device.name);
}

std::string TransmitterStation::first_look_line(const Sighting& device) const
{
    if (!port_present(device.name))
        return device.name + ": " + user_text("QuellanFlash", "порта пока нет, ожидание");
    return device.name + ": " + user_text("QuellanFlash", "ожидание пульта");
}

std::string TransmitterStation::came_back_line(const Sighting& device) const
{
    return device.name + ": "
        + user_text("QuellanFlash",
                    "пульт отвечает и после перезапуска: его приложение не запустилось; повторно не записывается");
}
