#pragma once

// Runs a built program in a child process where QProcess cannot: with its
// standard output on a pseudo-terminal, into a file, or into a pipe whose
// reader goes away, or as the unprivileged user `nobody`.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

struct ChildRun {
    std::vector<std::string> arguments;  // the program first
    // Environment changes: a value sets the variable, nothing removes it.
    std::map<std::string, std::optional<std::string>> environment;
    bool terminal = false;      // standard output on a pseudo-terminal of 80 columns
    bool unprivileged = false;  // as `nobody`; the caller has made sure that user may run the program
    // Standard output into this file (such as /dev/full) rather than a pipe.
    std::string output_file;
    // Read this many lines of standard output, then close the pipe, as
    // `head -n` does; -1 reads it all.
    int output_lines = -1;
};

struct ChildOutput {
    int status = -1;  // the exit status, or -1 when the program did not end by itself in time
    std::string out;
    std::string err;
};

// Cuts `out` after its first `lines` lines; whether it had that many.
inline bool lines_kept(std::string& out, int lines)
{
    std::size_t end = 0;
    for (int line = 0; line < lines; ++line) {
        end = out.find('\n', end);
        if (end == std::string::npos)
            return false;
        ++end;
    }
    out.resize(end);
    return true;
}

inline ChildOutput run_child(const ChildRun& run, std::chrono::seconds bound = std::chrono::seconds(60))
{
    ChildOutput output;
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0)
        return output;
    int out_read = -1;
    int out_write = -1;
    if (run.terminal) {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 24;
        if (openpty(&out_read, &out_write, nullptr, nullptr, &size) != 0)
            return output;
    } else if (!run.output_file.empty()) {
        out_write = open(run.output_file.c_str(), O_WRONLY | O_CLOEXEC);
        if (out_write < 0)
            return output;
    } else {
        int out_pipe[2];
        if (pipe2(out_pipe, O_CLOEXEC) != 0)
            return output;
        out_read = out_pipe[0];
        out_write = out_pipe[1];
    }
    // Everything the child needs is made before fork: only async-signal-safe
    // calls may follow it.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!run.environment.contains(text.substr(0, text.find('='))))
            environment.push_back(text);
    }
    for (const auto& [name, value] : run.environment)
        if (value)
            environment.push_back(name + "=" + *value);
    std::vector<char*> argv;
    for (const std::string& argument : run.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const passwd* nobody = run.unprivileged ? getpwnam("nobody") : nullptr;
    if (run.unprivileged && !nobody)
        return output;
    const uid_t nobody_uid = nobody ? nobody->pw_uid : 0;
    const gid_t nobody_gid = nobody ? nobody->pw_gid : 0;

    const pid_t child = fork();
    if (child < 0)
        return output;
    if (child == 0) {
        if (run.unprivileged
            && (setgroups(0, nullptr) != 0 || setgid(nobody_gid) != 0 || setuid(nobody_uid) != 0))
            _exit(126);
        if (run.terminal)
            setsid();
        dup2(out_write, STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out_write);
    close(err_pipe[1]);

    const auto deadline = std::chrono::steady_clock::now() + bound;
    pollfd watch[2] = {{out_read, POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* texts[2] = {&output.out, &output.err};
    int open_ends = out_read >= 0 ? 2 : 1;
    while (open_ends > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(watch, 2, 200) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (watch[i].fd < 0 || !(watch[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t count = read(watch[i].fd, buffer, sizeof buffer);
            if (count > 0)
                texts[i]->append(buffer, static_cast<std::size_t>(count));
            // The reader goes, as `head -n` does once it has its lines.
            const bool lines_read = i == 0 && run.output_lines >= 0 && lines_kept(output.out, run.output_lines);
            if (count <= 0 || lines_read) {  // end of file, or EIO once a terminal's last user has gone
                close(watch[i].fd);
                watch[i].fd = -1;
                --open_ends;
            }
        }
    }
    for (const pollfd& end : watch)
        if (end.fd >= 0)
            close(end.fd);
    int status = 0;
    if (open_ends > 0)
        kill(child, SIGKILL);
    waitpid(child, &status, 0);
    if (open_ends == 0 && WIFEXITED(status))
        output.status = WEXITSTATUS(status);
    if (run.terminal) {  // a terminal turns every line break into CR LF
        std::string plain;
        for (std::size_t i = 0; i < output.out.size(); ++i)
            if (!(output.out[i] == '\r' && i + 1 < output.out.size() && output.out[i + 1] == '\n'))
                plain += output.out[i];
        output.out = plain;
    }
    return output;
}
