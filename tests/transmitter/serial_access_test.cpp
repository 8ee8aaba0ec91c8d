// A serial port refused by the system itself: the open fails in the kernel
// for an unprivileged user, and the error says what to do.

#include "access_advice.h"
#include "serial_link.h"
#include "unprivileged_child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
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

// The group named `name`, when the system has it.
std::optional<gid_t> group_id(const char* name)
{
    const group* entry = getgrnam(name);
    return entry ? std::optional<gid_t>(entry->gr_gid) : std::nullopt;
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

TEST_F(SerialAccessTest, RefusedPortNamesItsPathAndWhatToDo)
{
    ASSERT_TRUE(node.starts_with("/dev/"));
    // By full path, and by the bare name under /dev as the port list gives it.
    for (const std::string& port_name : {node, node.substr(std::string("/dev/").size())}) {
        SCOPED_TRACE(port_name);
        const std::string text = open_unprivileged(port_name);

        const std::size_t advice_start = text.find('\n');
        ASSERT_NE(advice_start, std::string::npos) << text;
        EXPECT_GT(advice_start, 0u) << "the port's own text stays the first line";
        EXPECT_TRUE(text.substr(advice_start).starts_with("\nУ вас нет прав на доступ к порту " + node)) << text;
    }
}

struct NodeCase {
    const char* name;
    const char* group;  // the node's group; "root" is group 0
    mode_t mode;
    std::string advice_after_path;  // what follows "...к порту NODE"

    friend void PrintTo(const NodeCase& c, std::ostream* out) { *out << c.name; }
};

class RefusedNode : public SerialAccessTest, public ::testing::WithParamInterface<NodeCase> {};

// The advice fits the node: joining its group helps only when that group may
// read and write it and is not root's.
TEST_P(RefusedNode, AdviceFitsTheNodesOwnerAndGroup)
{
    const NodeCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "giving the node to another group and dropping to an unprivileged user need root";
    const std::optional<gid_t> gid = std::string(c.group) == "root" ? 0 : group_id(c.group);
    if (!gid)
        GTEST_SKIP() << "this system has no group " << c.group;
    ASSERT_EQ(chown(node.c_str(), 0, *gid), 0);
    ASSERT_EQ(chmod(node.c_str(), c.mode), 0);

    const std::string text = open_unprivileged(node);

    const std::string start = "\nУ вас нет прав на доступ к порту " + node;
    const std::size_t advice = text.find(start);
    ASSERT_NE(advice, std::string::npos) << text;
    EXPECT_EQ(text.substr(advice + start.size()), c.advice_after_path);
}

const std::string ROOT_ONLY = ": он открыт только пользователю root.\n"
                              "Администратор может отдать порт группе dialout правилом udev (GROUP=\"dialout\", "
                              "MODE=\"0660\");\nзатем добавьте себя в эту группу и войдите в систему заново.";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedNode,
    ::testing::Values(
        NodeCase{"DialoutReadWrite", "dialout", 0660,
                 ". Добавьте себя в группу dialout:\nsudo usermod -aG dialout $USER\nи войдите в систему заново."},
        NodeCase{"OtherGroupReadWrite", "plugdev", 0660,
                 ". Добавьте себя в группу plugdev:\nsudo usermod -aG plugdev $USER\nи войдите в систему заново."},
        NodeCase{"RootsGroup", "root", 0660, ROOT_ONLY},
        NodeCase{"OwnerOnly", "dialout", 0600, ROOT_ONLY},
        NodeCase{"GroupMayOnlyWrite", "tty", 0620, ROOT_ONLY}),
    [](const auto& info) { return std::string(info.param.name); });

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
