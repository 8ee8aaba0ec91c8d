/*
 * Repeated looks at the attached devices move each device key through phases: a ready device
 * settles, is written as a batch entry, then stays as ended until it leaves. Looks start the
 * updates, and the batch's callback later brings each result to ended(), which finds the device by
 * its batch name. Finished updates and refused files meet in count(), which keeps the totals and
 * hands the result on. started_ counts attempts while written_ and failed_ count outcomes, so a
 * gap between them means updates still in progress.
 */
#include "station_watch.h"

#include "user_text.h"

#include <algorithm>
#include <set>

using Clock = std::chrono::steady_clock;

StationWatch::StationWatch(ConsoleScreen& screen, ConsoleBatch& batch, StationDevices& devices,
                           StationSettings settings, std::vector<std::uint8_t> image,
                           std::function<CheckedFirmware()> read_again)
    : screen_(screen),
      batch_(batch),
      devices_(devices),
      settings_(std::move(settings)),
      image_(std::move(image)),
      read_again_(std::move(read_again))
{
}

int StationWatch::run()
{
    screen_.print("", settings_.waiting_line);
    // Registered before the loop runs, since results arrive from inside batch_.run().
    batch_.on_device_ended([this](const DeviceResult& result) { ended(result); });
    batch_.run([this] { return look(Clock::now()); });
    if (started_ == 0)
        return 2;
    return failed_ > 0 ? 1 : 0;
}

void StationWatch::print_totals() const
{
    if (written_ + failed_ == 0)
        screen_.print("", totals_line());
    else
        screen_.print_result("", totals_line(), failed_ == 0);
}

bool StationWatch::look(Clock::time_point now)
{
    if (batch_.stop_requested())
        return false;
    // Compares outcomes, not starts, so updates in progress can finish: with count 3, three
    // started and two ended, looks go on although may_start() already refuses a fourth.
    if (settings_.count > 0 && written_ + failed_ >= settings_.count)
        return false;

    const std::vector<Sighting> sightings = devices_.look();
    std::set<std::string> staying;  // ready, or not known to have changed
    for (const Sighting& device : sightings)
        if (device.state != Sighting::State::not_ready)
            staying.insert(device.key);

    // A device that left (or is no longer ready) is forgotten, unless it is
    // being written: its update ends by itself.
    std::erase_if(tracked_, [&](const auto& entry) {
        // Forgetting the key makes a returning device a new arrival, and a settling device that
        // stops being ready has to settle from the beginning.
        return entry.second.phase != Phase::writing && !staying.contains(entry.first);
    });
    std::erase_if(successes_, [&](const Success& success) {
        return now - success.at > settings_.came_back_window;
    });

    for (const Sighting& device : sightings) {
        const bool ready = device.state == Sighting::State::ready;
        const bool left_alone = first_look_ && ready && settings_.leave_attached_alone;
        // A device that is not ready at the first look gets its line but no tracked entry, so it
        // is written once it becomes ready, even with leave_attached_alone set.
        if (first_look_ && (left_alone || !ready))
            screen_.print("", devices_.first_look_line(device));
        if (left_alone)
            tracked_[device.key] = {Phase::left_alone, now};
        else if (ready)
            arrive(device, now);
    }
    first_look_ = false;
    return true;
}

void StationWatch::arrive(const Sighting& device, Clock::time_point now)
{
    const auto found = tracked_.find(device.key);
    if (found == tracked_.end()) {
        // An untracked key may still be a device just written that left and returned; parking it
        // as left alone prevents a second write while it stays.
        if (came_back(device, now)) {
            screen_.print("", devices_.came_back_line(device), true);
            tracked_[device.key] = {Phase::left_alone, now};
        } else {
            tracked_[device.key] = {Phase::settling, now};
        }
        return;
    }
    Tracked& tracked = found->second;
    // With settle at 500 ms, a device first seen at 0 is passed over at 300 and started at 600. A
    // failed or refused device matches neither branch, so it is not retried while it stays ready.
    if (tracked.phase == Phase::settling && now - tracked.since >= settings_.settle && may_start()) {
        start_or_refuse(device);
    } else if (tracked.phase == Phase::ended && tracked.succeeded) {
        // Still ready at the first look after its success: it never left.
        screen_.print("", devices_.came_back_line(device), true);
        // The new phase keeps the warning from repeating at every look.
        tracked = {Phase::left_alone, now};
    }
}

bool StationWatch::came_back(const Sighting& device, Clock::time_point now) const
{
    // The serial number recognises a device that returns under another key. Empty serials are
    // excluded, or all devices without one would match each other.
    return std::any_of(successes_.begin(), successes_.end(), [&](const Success& success) {
        return now - success.at <= settings_.came_back_window
            && (success.key == device.key || (!device.serial.empty() && success.serial == device.serial));
    });
}

bool StationWatch::may_start() const
{
    return !batch_.stop_requested() && (settings_.count == 0 || started_ < settings_.count);
}

void StationWatch::start_or_refuse(const Sighting& device)
{
    // Counted before the file check, so a refusal uses up one of the `count` places and run()
    // returns 1, not 2.
    ++started_;
    const CheckedFirmware again = read_again_();
    // The resulting images are compared, so a rewritten file that still gives the same image is
    // accepted.
    if (again.refusal || again.image != image_) {
        tracked_[device.key] = {Phase::ended, Clock::now(), false};
        DeviceResult refused{device.name, false,
                             user_text("StationWatch",
                                       "не записывается: файл прошивки изменился после начала ожидания (чтобы "
                                       "записывать новый, начните ожидание заново)"),
                             0, device.serial};
        refused.text = refused.error_text;
        refused.reason = FailureReason::file_changed;
        refused.identity = devices_.identity(device);
        refused.device_run = new_device_run();
        refused.started_at = refused.ended_at = std::chrono::system_clock::now();
        refused.refused = true;
        count(refused);
        screen_.print_result(device.name + ": ", refused.error_text + " " + tally(), false);
        return;
    }
    // Both entries are made before the start, so that ended() can find the device however soon its
    // result comes.
    tracked_[device.key] = {Phase::writing, Clock::now()};
    writing_[device.name] = device;
    devices_.start(batch_, device);
}

void StationWatch::ended(DeviceResult result)
{
    const auto written = writing_.find(result.name);
    if (written == writing_.end())
        return;
    // Copied, because the erase below destroys the map's element.
    const Sighting device = written->second;
    writing_.erase(written);
    const Clock::time_point now = Clock::now();
    // If the device has already left, the next look drops this entry; successes_ still remembers
    // it for came_back().
    tracked_[device.key] = {Phase::ended, now, result.ok};
    if (result.ok)
        successes_.push_back({device.key, device.serial, now});
    // Must precede the printing: it fills in the repeat fields of `result` and updates the numbers
    // tally() shows.
    count(result);
    screen_.print_result("", batch_.result_line(result) + " " + tally(), result.ok);
}

void StationWatch::count(DeviceResult& result)
{
    if (result.serial.empty()) {
        result.times_in_run = 1;
    } else {
        result.times_in_run = ++times_by_serial_[result.serial];
        // Looked up before the insertion below, or a first success would count as a repeat. A
        // serial that fails, succeeds and succeeds again gets times_in_run 1, 2, 3, and only the
        // third raises written_again_.
        result.written_before = written_serials_.contains(result.serial);
    }
    if (result.ok) {
        ++written_;
        written_again_ += result.written_before ? 1 : 0;
        if (!result.serial.empty())
            written_serials_.insert(result.serial);
    } else {
        ++failed_;
        failures_.push_back(result);
    }
    if (device_ended_)
        device_ended_(result);
}

std::string StationWatch::totals_line() const
{
    const std::string again = written_again_ > 0
        ? filled(user_text("StationWatch", " (из них повторно %1)"), {std::to_string(written_again_)})
        : std::string();
    const std::string failed = failed_names(failures_);
    return filled(user_text("StationWatch", "Итог: записано %1%2, не удалось %3"),
                  {std::to_string(written_), again, std::to_string(failed_)})
        + (failed.empty() ? "" : ": " + failed) + ".";
}

std::string StationWatch::tally() const
{
    return filled(user_text("StationWatch", "[записано: %1, не удалось: %2]"),
                  {std::to_string(written_), std::to_string(failed_)});
}
