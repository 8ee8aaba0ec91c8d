/*
 * Lists the attached boards for the station watch, starts updates of the boards it picks and words
 * the messages about them. look() rebuilds the map from key to device record; start(), identity()
 * and first_look_line() look their record up there, so they need a key from the latest look().
 */
#include "tavro_flash_watch.h"

#include "flash_request.h"
#include "tavro_flash_console.h"
#include "user_text.h"

BoardStation::BoardStation(std::vector<std::uint8_t> image, bool verbose, HidTiming timing)
    : image_(std::move(image)), verbose_(verbose), timing_(timing)
{
}

std::vector<Sighting> BoardStation::look()
{
    seen_.clear();
    std::vector<Sighting> sightings;
    for (const DeviceRecord& board : list_hid_devices()) {
        // The line break keeps the two parts apart: without it, path "a1" with serial "2" and path
        // "a" with serial "12" would share the key "a12".
        const std::string key = board.path + "\n" + board.serial_number;
        seen_[key] = board;
        sightings.push_back({key, board.path, board.serial_number,
                             is_bootloader_product(board.product_string) ? Sighting::State::ready
                                                                         : Sighting::State::not_ready});
    }
    return sightings;
}

void BoardStation::start(ConsoleBatch& batch, const Sighting& device)
{
    // at() throws for a key the latest look() did not list. The reference holds only until the
    // next look() clears the map.
    const DeviceRecord& board = seen_.at(device.key);
    start_board_update(batch, board, image_, filled(user_text("TavroFlash", "Плата: %1"), {board_choice_text(board, true).toStdString()}), verbose_,
                       timing_);
}

DeviceIdentity BoardStation::identity(const Sighting& device) const
{
    return board_identity(seen_.at(device.key));
}

std::string BoardStation::first_look_line(const Sighting& device) const
{
    const DeviceRecord& board = seen_.at(device.key);
    return board.path + ": "
        + filled(user_text("TavroFlash", "уже подключена, не записывается: %1"),
                 {board_choice_text(board, true).toStdString()});
}

std::string BoardStation::came_back_line(const Sighting& device) const
{
    return device.name + ": "
        + user_text("TavroFlash", "снова в режиме обновления сразу после записи: приложение платы не запустилось; "
                                  "повторно не записывается (чтобы записать, переподключите её)");
}
