#pragma once

#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

// Makes the calling process the `nobody` user, so that the kernel refuses it
// what it refuses any plain user. Needs root; false when it did not work.
inline bool become_nobody()
{
    const passwd* nobody = getpwnam("nobody");
    return nobody && setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0
        && geteuid() != 0;
}

// Runs `body` in a child process and returns the text the body returned, or
// nothing when the child ended otherwise or did not finish within a
// generous bound.
inline std::optional<std::string> run_in_child(const std::function<std::string()>& body)
{
    int channel[2];
    if (pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        close(channel[0]);
        const std::string text = body();
        const bool sent = write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        _exit(sent ? 0 : 3);
    }
    close(channel[1]);
    std::string text;
    char buffer[4096];
    pollfd watch{channel[0], POLLIN, 0};
    bool ended = false;  // the child closed its end
    while (!ended && poll(&watch, 1, 60'000) > 0) {
        const ssize_t n = read(channel[0], buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else
            ended = true;
    }
    close(channel[0]);
    if (!ended)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

// Runs `body` in a child process that, when the tests run as root, has
// first become the `nobody` user. Returns the text the body returned, or
// nothing when the child could not drop its rights or did not finish.
inline std::optional<std::string> run_unprivileged(const std::function<std::string()>& body)
{
    return run_in_child([&] {
        if (geteuid() == 0 && !become_nobody())
            _exit(2);
        return body();
    });
}
