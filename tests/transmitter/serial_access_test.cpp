// A serial port refused by the system itself: the open fails in the kernel
// for an unprivileged user, and the error says what to do.

#include "access_advice.h"
#include "serial_link.h"
#include "unprivileged_child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// What opening the port as an unprivileged user ends with: "opened" or the
// failure's text.
std::string open_unprivileged(const std::string& port_name)
{
    const std::optional<std::string> text = run_unprivileged([&] {
        try {
            open_serial_link(port_name, 115200, 100ms);
            return std::string("opened");
        } catch (const std::exception& failure) {
            return std::string(failure.what());
        }
    });
    EXPECT_TRUE(text.has_value()) << "the child could not drop its rights or did not finish";
    return text.value_or("");
}

std::string advice_for(const std::string& node)
{
    return "\nУ вас нет прав на доступ к порту " + node
           + ". Добавьте себя в группу dialout:\n"
             "sudo usermod -aG dialout $USER\n"
             "и войдите в систему заново.";
}

// A pseudo-terminal: a real serial line whose node belongs to this user,
// read and write for the owner only, as /dev/ttyUSB0 is for root.
class SerialAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        char name[128];
        ASSERT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0
                    && ptsname_r(master, name, sizeof name) == 0);
        node = name;
        // Without root the owner itself must be refused.
        ASSERT_EQ(chmod(node.c_str(), geteuid() == 0 ? 0600 : 0000), 0);
    }
    void TearDown() override
    {
        if (master >= 0)
            close(master);
    }

    int master = -1;
    std::string node;
};

TEST_F(SerialAccessTest, RefusedPortNamesItsPathAndTheGroupToJoin)
{
    ASSERT_TRUE(node.starts_with("/dev/"));
    // By full path, and by the bare name under /dev as the port list gives it.
    for (const std::string& port_name : {node, node.substr(std::string("/dev/").size())}) {
        SCOPED_TRACE(port_name);
        const std::string text = open_unprivileged(port_name);

        const std::string advice = advice_for(node);
        ASSERT_TRUE(text.ends_with(advice)) << text;
        const std::string first_line = text.substr(0, text.size() - advice.size());
        EXPECT_FALSE(first_line.empty());
        EXPECT_EQ(first_line.find('\n'), std::string::npos) << "the port's own text stays one first line";
    }
}

// Opening itself may still fail here for other reasons (a lock file left by
// another user), so this asks the advice alone.
TEST_F(SerialAccessTest, PortTheUserMayOpenGetsNoAdvice)
{
    ASSERT_EQ(chmod(node.c_str(), 0666), 0);
    const std::optional<std::string> advice = run_unprivileged([&] { return serial_access_advice(node); });
    EXPECT_EQ(advice, std::string());
}

TEST_F(SerialAccessTest, MissingPortKeepsThePortsOwnText)
{
    const std::string text = open_unprivileged("/dev/no-such-port-here");
    EXPECT_NE(text, "opened");
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

}  // namespace
