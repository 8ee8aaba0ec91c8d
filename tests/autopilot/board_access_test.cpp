// The board's device node refused by the system itself: the open fails in
// the kernel for an unprivileged user, and the error says what to do.

#include "hid_flasher.h"
#include "unprivileged_child.h"
#include "virtual_board.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const std::string OPEN_FAILED = "Не удалось открыть устройство: ";

// A folder anyone may enter, holding a node that stands for /dev/hidrawN.
class BoardAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/board-access-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        ASSERT_EQ(chmod(name, 0755), 0);
        node = folder + "/hidraw7";
        virtual_board::reset();
    }
    void TearDown() override
    {
        virtual_board::reset();
        std::filesystem::remove_all(folder);
    }

    // The node as the kernel makes it for a board without a rule: read and
    // write for its owner only (no rights at all when the tests do not run as
    // root, so that their own user is the one refused).
    void make_node(mode_t mode) const
    {
        const int fd = open(node.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(chmod(node.c_str(), mode), 0);
    }

    // What an unprivileged user's update at the node ends with: the child
    // tells an error as "error REASON: text".
    DoneReport flash_unprivileged() const
    {
        virtual_board::attach({.path = node, .backed_by_node = true});
        const std::optional<std::string> text = run_unprivileged([this] {
            ReportQueues queues;
            flash_worker(std::vector<std::uint8_t>(200, 0x11), node, queues.log_queue, queues.progress_queue,
                         queues.done_queue, false, {1ms, 1ms, 1ms, 1ms});
            const std::optional<DoneReport> done = queues.done_queue->take();
            if (!done)
                return std::string("no DoneReport");
            if (done->status == DoneReport::Status::error)
                return "error " + std::string(reason_keyword(done->reason)) + ": " + done->error_text;
            return std::string(virtual_board::bootloader(node).verified() ? "ok" : "ok, but the image did not arrive");
        });
        EXPECT_TRUE(text.has_value()) << "the child could not drop its rights or did not finish";
        if (!text || *text == "ok")
            return DoneReport::ok();
        const std::size_t colon = text->find(": ");
        if (!text->starts_with("error ") || colon == std::string::npos)
            return DoneReport::error(*text, FailureReason::none);
        const std::string keyword = text->substr(6, colon - 6);
        FailureReason reason = FailureReason::none;
        for (FailureReason known : {FailureReason::access_denied, FailureReason::unplugged, FailureReason::open_failed})
            if (keyword == reason_keyword(known))
                reason = known;
        return DoneReport::error(text->substr(colon + 2), reason);
    }

    std::string folder;
    std::string node;
};

TEST_F(BoardAccessTest, RefusedNodeKeepsTheFirstLineAndSaysWhatToDo)
{
    make_node(geteuid() == 0 ? 0600 : 0000);
    const DoneReport done = flash_unprivileged();

    ASSERT_EQ(done.status, DoneReport::Status::error);
    const std::string& text = done.error_text;
    const std::string first_line = text.substr(0, text.find('\n'));
    EXPECT_EQ(first_line, OPEN_FAILED + node + ": Отказано в доступе");
    EXPECT_EQ(done.reason, FailureReason::access_denied);
    const std::string advice = text.substr(first_line.size());
    EXPECT_NE(advice.find("У вас нет прав на доступ к плате (" + node + ")."), std::string::npos) << text;
    EXPECT_NE(advice.find("60-stm-tavro-loader.rules"), std::string::npos) << text;
    EXPECT_TRUE(advice.ends_with("отключите плату и подключите её снова.")
                || advice.ends_with("Затем отключите плату и подключите её снова."))
        << text;
}

// With a rule that gives the node to a group (plugdev, on a system without
// a login manager), joining that group is what helps.
TEST_F(BoardAccessTest, NodeOfAJoinableGroupNamesTheGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving the node to another group and dropping to an unprivileged user need root";
    const group* plugdev = getgrnam("plugdev");
    if (!plugdev)
        GTEST_SKIP() << "this system has no group plugdev";
    make_node(0660);
    ASSERT_EQ(chown(node.c_str(), 0, plugdev->gr_gid), 0);

    const DoneReport done = flash_unprivileged();

    ASSERT_EQ(done.status, DoneReport::Status::error);
    const std::string advice = done.error_text.substr(done.error_text.find('\n'));
    EXPECT_EQ(advice, "\nУ вас нет прав на доступ к плате (" + node
                          + ").\nЕё открывают члены группы plugdev. Добавьте себя в эту группу:\n"
                            "sudo usermod -aG plugdev $USER\nи войдите в систему заново.");
}

TEST_F(BoardAccessTest, NodeTheUserMayOpenIsWrittenAsUsual)
{
    make_node(0666);
    const DoneReport done = flash_unprivileged();

    EXPECT_EQ(done, DoneReport::ok()) << done.error_text;
}

TEST_F(BoardAccessTest, MissingNodeSaysTheBoardIsUnplugged)
{
    const DoneReport done = flash_unprivileged();  // no node made

    ASSERT_EQ(done.status, DoneReport::Status::error);
    EXPECT_EQ(done.error_text, OPEN_FAILED + node + ": плата отключена");
    EXPECT_EQ(done.reason, FailureReason::unplugged);
}

}  // namespace
