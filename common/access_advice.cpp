#include "access_advice.h"

#ifdef __linux__
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef __linux__
// The kernel's own verdict for the real user, access control lists included.
bool access_refused(const std::string& node)
{
    if (access(node.c_str(), R_OK | W_OK) == 0)
        return false;
    return errno == EACCES || errno == EPERM;
}

bool is_file(const char* path)
{
    struct stat status {};
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

// A path as one word for a POSIX shell, so a command can be pasted as shown.
std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
#endif

}  // namespace

std::string board_access_advice([[maybe_unused]] const std::string& node)
{
#ifdef __linux__
    if (!access_refused(node))
        return {};
    std::string advice = "\nУ вас нет прав на доступ к плате (" + node + ").\n";
    if (is_file(BOARD_UDEV_RULE_INSTALLED)) {
        advice += "Доступ к ней даёт правило udev, установленное вместе с программой ("
                  BOARD_UDEV_RULE_INSTALLED "): отключите плату и подключите её снова.";
    } else {
        advice += "Доступ к ней даёт правило udev " BOARD_UDEV_RULE_SOURCE
                  ". Установите его и перечитайте правила udev:\n"
                  "sudo install -m 644 " + shell_quoted(BOARD_UDEV_RULE_SOURCE) + " /etc/udev/rules.d/\n"
                  "sudo udevadm control --reload-rules\n"
                  "Затем отключите плату и подключите её снова.";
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
    const std::string node = is_path ? port_name : "/dev/" + port_name;
    if (!access_refused(node))
        return {};
    return "\nУ вас нет прав на доступ к порту " + node
           + ". Добавьте себя в группу dialout:\n"
             "sudo usermod -aG dialout $USER\n"
             "и войдите в систему заново.";
#else
    return {};
#endif
}
