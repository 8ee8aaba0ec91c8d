/*
 * Exercises QtSerialLink through real terminal devices rather than a mock, so the operating
 * system's buffer and the port's own buffer both take part. In most tests a Pty owns the master
 * side and the link opens the slave by its path; bytes sent on one side are then checked on the
 * other. The paced transmitter stands in where a whole exchange is needed. The Pty must exist
 * before the link, which needs its path, and being declared first it is also destroyed last.
 */
#include "frame_protocol.h"
#include "serial_link.h"
#include "virtual_transmitter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr auto TIMEOUT = 200ms;

// A raw pseudo-terminal whose master side the test drives by hand.
struct Pty {
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        char name[128];
        // The slave can be opened only after grantpt and unlockpt, so the && chain keeps that
        // order and stops at the first failure. EXPECT is used because ASSERT returns from the
        // function, which a constructor does not allow.
        EXPECT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0
                    && ptsname_r(master, name, sizeof name) == 0);
        path = name;
    }
    ~Pty()
    {
        if (master >= 0)
            close(master);
    }

    void send(const Bytes& bytes) const
    {
        // A short write counts as a failure too. ASSERT leaves only this helper, so the calling
        // test runs on.
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads `count` bytes, waiting at most a generous bound.
    Bytes receive(std::size_t count) const
    {
        Bytes bytes;
        std::uint8_t buffer[512];
        pollfd watch{master, POLLIN, 0};
        // The 5 s limit applies to each wait, not to the whole call. On a time-out the bytes
        // gathered so far are returned, and the caller's comparison fails.
        while (bytes.size() < count && poll(&watch, 1, 5000) > 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            // One read may bring more than `count` bytes; the surplus is kept, so it shows up in a
            // comparison.
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

    int master = -1;
    std::string path;
};

TEST(QtSerialLink, ReadReturnsFewerBytesOnlyWhenTheTimeoutRanOut)
{
    Pty pty;
    QtSerialLink link(pty.path, 115200, TIMEOUT);
    pty.send({1, 2, 3});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.read(5), (Bytes{1, 2, 3}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, TIMEOUT);

    pty.send({4, 5, 6, 7, 8});
    // Five bytes arrive together but three are asked for: the other two must survive for the next
    // read.
    EXPECT_EQ(link.read(3), (Bytes{4, 5, 6}));
    EXPECT_EQ(link.read(2), (Bytes{7, 8}));
    EXPECT_EQ(link.read(0), Bytes{});
}

TEST(QtSerialLink, GathersAReplyThatArrivesByteByByte)
{
    VirtualTransmitter transmitter({.pace = true});
    QtSerialLink link(transmitter.port_path(), 115200, TIMEOUT);
    EXPECT_EQ(ping(link), Bytes{0xC0});
}

TEST(QtSerialLink, DiscardDropsWhatWasReceivedIncludingItsOwnBuffer)
{
    Pty pty;
    QtSerialLink link(pty.path, 115200, TIMEOUT);
    pty.send({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(link.read(1), Bytes{1});  // the rest now waits inside QSerialPort
    link.discard_input();
    EXPECT_EQ(link.read(5), Bytes{});
    pty.send({7});
    EXPECT_EQ(link.read(1), Bytes{7});
}

TEST(QtSerialLink, WaitForInputSeesWhatArrivedWithoutTakingIt)
{
    Pty pty;
    QtSerialLink link(pty.path, 115200, TIMEOUT);
    EXPECT_FALSE(link.wait_for_input(0ms));
    EXPECT_FALSE(link.wait_for_input(20ms));

    pty.send({1, 2, 3});
    EXPECT_TRUE(link.wait_for_input(TIMEOUT));
    EXPECT_TRUE(link.wait_for_input(0ms));
    EXPECT_EQ(link.read(1), Bytes{1});
    EXPECT_TRUE(link.wait_for_input(0ms));  // the rest waits inside QSerialPort
    EXPECT_EQ(link.read(2), (Bytes{2, 3}));
    EXPECT_FALSE(link.wait_for_input(0ms));

    // Bytes behind a reply come in with it: a zero wait sees them.
    pty.send({4, 5, 6, 7});
    EXPECT_EQ(link.read(2), (Bytes{4, 5}));
    EXPECT_TRUE(link.wait_for_input(0ms));
}

TEST(QtSerialLink, WaitForInputWithoutWaitingSeesBytesTheSystemHoldsAfterARead)
{
    Pty pty;
    QtSerialLink link(pty.path, 115200, TIMEOUT);
    pty.send({1, 2});
    EXPECT_EQ(link.read(2), (Bytes{1, 2}));

    // Bytes that arrive after a read stay in the system's buffer until the
    // port is read again; the look must find them there without waiting.
    pty.send({3});
    const auto bound = std::chrono::steady_clock::now() + 5s;
    bool seen = false;
    // One empty look proves nothing, as the byte may still be on its way; only 5 s of them fail
    // the test.
    while (!seen && std::chrono::steady_clock::now() < bound) {
        seen = link.wait_for_input(0ms);
        std::this_thread::yield();
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(link.read(1), Bytes{3});
}

TEST(QtSerialLink, WriteHandsOverEveryByte)
{
    Pty pty;
    QtSerialLink link(pty.path, 115200, TIMEOUT);
    // 300 bytes run through all 256 values and then 0 to 43 again, so a control character altered
    // by the terminal would show.
    Bytes frame(300);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i);
    link.write(frame);
    EXPECT_EQ(pty.receive(frame.size()), frame);
}

TEST(QtSerialLink, PeerHangingUpFailsTheReadWithinTheTimeout)
{
    Pty pty;
    QtSerialLink link(pty.path, 115200, TIMEOUT);
    close(pty.master);
    // Keeps the destructor from closing the same descriptor again.
    pty.master = -1;
    try {
        const Bytes bytes = link.read(3);
        ADD_FAILURE() << "read " << bytes.size() << " bytes from a closed line";
    } catch (const std::runtime_error& failure) {
        EXPECT_STRNE(failure.what(), "");
    }
}

}  // namespace
