// Runs linked to the system hidapi with the virtual board preloaded in its
// place, as the real program runs against it (sim/virtual_board/README.md).

#include "hid_flasher.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(HidPreloadTest, ProgramLinkedToSystemHidapiTalksToThePreloadedBoard)
{
    ASSERT_EQ(hid_init(), 0);
    const std::vector<DeviceRecord> devices = list_hid_devices();
    ASSERT_EQ(devices.size(), 1u) << "the virtual board is not preloaded";
    EXPECT_EQ(devices[0].label, "Автопилот (режим обновления)");

    ReportQueues queues;
    flash_worker(std::vector<std::uint8_t>(1000, 0x5A), devices[0].path, queues.log_queue, queues.progress_queue,
                 queues.done_queue, false, {1ms, 1ms, 1ms, 1ms});

    EXPECT_EQ(queues.done_queue->take(), DoneReport::ok());
    // The board starts its application only after it verified the image.
    EXPECT_FALSE(looks_like_bootloader());
    hid_exit();
}
