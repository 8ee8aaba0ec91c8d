/*
 * Turns a refused device node into advice the user can follow, or into an empty string when
 * permissions are not the obstacle or the platform is not Linux. Both advice functions first probe
 * the node with access(), then stat() it and choose a remedy from its owner, group and mode.
 * Joining a group that already has read and write access comes first; otherwise the text turns to
 * udev rules. Names and paths put into shell commands pass through quoting first, because the user
 * is meant to paste those commands.
 */
#include "access_advice.h"

#ifdef __linux__
#include "user_text.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>
#endif

int node_access_error([[maybe_unused]] const std::string& node)
{
#ifdef __linux__
    // access() checks with the real user and group IDs, not the effective ones. errno is read only
    // after a failure, since success does not reset it.
    return access(node.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
#else
    return 0;
#endif
}

namespace {

#ifdef __linux__
bool access_refused(const std::string& node)
{
    const int error = node_access_error(node);
    // Other errors, such as ENOENT for an unplugged device, do not count as a refusal, so they
    // produce no advice.
    return error == EACCES || error == EPERM;
}

bool is_file(const char* path)
{
    struct stat status {};
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

// The rule of a build that was not installed: the build keeps a copy in its
// packaging folder, a sibling of its programs' folders.
std::optional<std::string> build_tree_rule()
{
    std::error_code error;
    // The error_code overload reports an unreadable link through error instead of throwing.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    // The first parent_path() drops the program's name, the second its folder:
    // /work/build/app/program leads to /work/build/packaging.
    const std::filesystem::path rule = program.parent_path().parent_path() / "packaging" / BOARD_UDEV_RULE_NAME;
    if (!is_file(rule.c_str()))
        return std::nullopt;
    return rule.string();
}

// A path as one word for a POSIX shell, so a command can be pasted as shown.
std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and reopens it: it's becomes 'it'\''s'.
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The reentrant look-ups: the advice is also asked on worker threads.
std::string group_name(gid_t gid)
{
    // The strings in entry point into this buffer, so the name must be copied out before it goes
    // away.
    std::vector<char> buffer(16384);
    group entry {};
    group* found = nullptr;
    // A group without an entry also returns 0 but leaves found null, so both tests are needed.
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);  // usermod takes a group's number too
}

std::string user_name(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

// A failed stat() yields this struct with an empty owner and no group; callers must accept both.
struct NodeAccess {
    std::string owner;
    // The group that may read and write the node, when a user could join it
    // for that: not root's group, whose members are administrators already.
    std::optional<std::string> joinable_group;
};

NodeAccess node_access(const std::string& node)
{
    struct stat status {};
    if (stat(node.c_str(), &status) != 0)
        return {};
    NodeAccess found{user_name(status.st_uid), std::nullopt};
    const mode_t group_read_write = S_IRGRP | S_IWGRP;
    // Both bits must be set: mode 0660 qualifies, while 0640 leaves only the read bit and does
    // not.
    if (status.st_gid != 0 && (status.st_mode & group_read_write) == group_read_write)
        found.joinable_group = group_name(status.st_gid);
    return found;
}

// Group names are plain words almost always; only others need quotes.
std::string shell_word(const std::string& text)
{
    // An empty text needs quotes too, or the shell would drop the argument.
    const bool plain = !text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                "0123456789_.-") == std::string::npos;
    return plain ? text : shell_quoted(text);
}

std::string join_group_lines(const std::string& group)
{
    // Without -a, usermod -G would remove the user from supplementary groups not listed. $USER
    // stays unquoted for the shell to expand, and membership takes effect only at a new login.
    return "sudo usermod -aG " + shell_word(group) + " $USER\n" + user_text("AccessAdvice", "и войдите в систему заново.");
}
#endif

}  // namespace

std::string board_access_advice([[maybe_unused]] const std::string& node)
{
#ifdef __linux__
    if (!access_refused(node))
        return {};
    std::string advice = "\n" + filled(user_text("AccessAdvice", "У вас нет прав на доступ к плате (%1)."), {node}) + "\n";
    // The branches run from the least work to the most. With the rule already installed,
    // replugging is enough, because udev applies rules when a device appears.
    if (const NodeAccess found = node_access(node); found.joinable_group) {
        advice += filled(user_text("AccessAdvice", "Её открывают члены группы %1. Добавьте себя в эту группу:"),
                         {*found.joinable_group})
            + "\n" + join_group_lines(*found.joinable_group);
    } else if (is_file(BOARD_UDEV_RULE_INSTALLED)) {
        advice += filled(user_text("AccessAdvice", "Доступ к ней даёт правило udev, установленное вместе с программой "
                                                   "(%1): отключите плату и подключите её снова."),
                         {BOARD_UDEV_RULE_INSTALLED});
    } else if (const std::optional<std::string> rule = build_tree_rule()) {
        advice += filled(user_text("AccessAdvice",
                                   "Доступ к ней даёт правило udev %1. Установите его и перечитайте правила udev:"),
                         {*rule})
            + "\nsudo install -m 644 " + shell_quoted(*rule) + " /etc/udev/rules.d/\n"
            + "sudo udevadm control --reload-rules\n"
            + user_text("AccessAdvice", "Затем отключите плату и подключите её снова.");
    } else {
        advice += filled(user_text("AccessAdvice", "Доступ к ней даёт правило udev %1 из пакета программы: установите "
                                                   "программу из пакета, затем отключите плату и подключите её снова."),
                         {BOARD_UDEV_RULE_NAME});
    }
    return advice;
#else
    return {};
#endif
}

std::string serial_access_advice([[maybe_unused]] const std::string& port_name)
{
#ifdef __linux__
    // A name that is not a path lives in /dev, as QSerialPort reads it.
    const bool is_path = port_name.starts_with('/') || port_name.starts_with("./") || port_name.starts_with("../");
    // For example, ttyUSB0 becomes /dev/ttyUSB0, while ./port stays as given.
    const std::string node = is_path ? port_name : "/dev/" + port_name;
    if (!access_refused(node))
        return {};
    const NodeAccess found = node_access(node);
    if (found.joinable_group)
        return "\n"
            + filled(user_text("AccessAdvice", "У вас нет прав на доступ к порту %1. Добавьте себя в группу %2:"),
                     {node, *found.joinable_group})
            + "\n" + join_group_lines(*found.joinable_group);
    // The owner is empty if stat() failed, for instance when the node vanished after the access
    // check.
    const std::string refused =
        found.owner.empty()
        ? filled(user_text("AccessAdvice", "У вас нет прав на доступ к порту %1."), {node})
        : filled(user_text("AccessAdvice", "У вас нет прав на доступ к порту %1: он открыт только пользователю %2."),
                 {node, found.owner});
    return "\n" + refused + "\n"
        + user_text("AccessAdvice", "Администратор может отдать порт группе dialout правилом udev (GROUP=\"dialout\", "
                                    "MODE=\"0660\");\nзатем добавьте себя в эту группу и войдите в систему заново.");
#else
    return {};
#endif
}
