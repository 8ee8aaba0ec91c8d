/*
 * Drives a DeviceWatcher through four callbacks and a TrackedDialogs through the dialogs it wraps.
 * The watcher's callbacks read and change the test's local variables, and its timer fires while
 * qWaitFor runs the event loop. The dialogs test looks at the wrapper from inside the wrapped
 * calls.
 */
#include "device_watcher.h"
#include "dialogs.h"
#include "recording_dialogs.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(DeviceWatcher, LooksOnItsOwnTimerAndFollowsOnlyAChange)
{
    DeviceWatcher::Identities attached{"a"};
    DeviceWatcher::Identities shown{"a"};
    bool may_look = true;
    int listings = 0;
    int follows = 0;
    // Declared after the variables its callbacks capture by reference, so it is destroyed before
    // them.
    DeviceWatcher watcher(
        {
            .list_attached = [&] { ++listings; return attached; },
            .list_shown = [&] { return shown; },
            .may_look = [&] { return may_look; },
            .follow = [&] { ++follows; shown = attached; },
        },
        5);

    ASSERT_TRUE(QTest::qWaitFor([&] { return listings >= 2; }, 10000));
    EXPECT_EQ(follows, 0) << "nothing changed";

    attached = {"b", "a"};
    // follow copies attached to shown, so later looks find no difference and the count stays at 1
    // for this wait to see.
    ASSERT_TRUE(QTest::qWaitFor([&] { return follows == 1; }, 10000));
    EXPECT_EQ(shown, attached);

    may_look = false;
    attached = {"a"};
    const int listed_before = listings;
    // Called directly, with a real change pending, so the closed gate alone can hold it back; no
    // event loop runs here to add a listing.
    watcher.look();
    EXPECT_EQ(listings, listed_before) << "nothing is even listed while it may not look";
    EXPECT_EQ(follows, 1);
}

TEST(TrackedDialogs, KnowsWhileABoxOrTheFileDialogIsOpen)
{
    struct Probe : RecordingDialogs {
        const TrackedDialogs* tracked = nullptr;
        std::vector<bool> open_inside;
        void show_box(BoxKind kind, QWidget* parent, const std::string& title, const std::string& text) override
        {
            open_inside.push_back(tracked->is_open());
            RecordingDialogs::show_box(kind, parent, title, text);
        }
        std::string ask_firmware_file(QWidget* parent) override
        {
            open_inside.push_back(tracked->is_open());
            return RecordingDialogs::ask_firmware_file(parent);
        }
    } probe;
    TrackedDialogs tracked(probe);
    // The probe must exist before the wrapper, so its pointer back is set afterwards, before any
    // dialog is shown.
    probe.tracked = &tracked;
    probe.file_answer = "/tmp/a.bin";

    EXPECT_FALSE(tracked.is_open());
    tracked.show_box(BoxKind::warning, nullptr, "t", "x");
    EXPECT_EQ(tracked.ask_firmware_file(nullptr), "/tmp/a.bin");
    EXPECT_EQ(probe.open_inside, std::vector<bool>({true, true}));
    EXPECT_EQ(probe.boxes, (std::vector<RecordedBox>{{BoxKind::warning, "t", "x"}}));
    EXPECT_FALSE(tracked.is_open());
}

}  // namespace
