#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A system bus of the test's own: dbus-daemon with a configuration that lets
// every user connect, own any name and call anyone, listening in a
// temporary folder that every user may reach. Programs started on it
// (`start`) find it through DBUS_SYSTEM_BUS_ADDRESS; everything started ends
// with the object.
class PrivateSystemBus {
public:
    PrivateSystemBus()
    {
        char folder[] = "/tmp/private-system-bus-XXXXXX";
        if (!mkdtemp(folder))
            return;
        folder_ = folder;
        chmod(folder, 0755);
        const std::string config = folder_ + "/bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig>\n"
                                 "  <type>system</type>\n"
                                 "  <listen>unix:path=" << folder_ << "/socket</listen>\n"
                                 "  <auth>EXTERNAL</auth>\n"
                                 "  <policy context=\"default\">\n"
                                 "    <allow user=\"*\"/>\n"
                                 "    <allow own=\"*\"/>\n"
                                 "    <allow send_destination=\"*\"/>\n"
                                 "    <allow receive_sender=\"*\"/>\n"
                                 "  </policy>\n"
                                 "</busconfig>\n";
        // The daemon prints its address once it listens.
        address_ = start({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"});
    }

    ~PrivateSystemBus()
    {
        for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
            kill(*it, SIGTERM);
            waitpid(*it, nullptr, 0);
        }
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }

    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // Empty when the daemon did not start.
    const std::string& address() const { return address_; }

    // Starts `command` (the program first, looked up on PATH) on this bus
    // and returns the first line it prints, once it has printed it; empty
    // when it printed none within a generous bound.
    std::string start(const std::vector<std::string>& command)
    {
        int output[2];
        if (pipe(output) != 0)
            return {};
        const pid_t child = fork();
        if (child < 0)
            return {};
        if (child == 0) {
            dup2(output[1], STDOUT_FILENO);
            close(output[0]);
            close(output[1]);
            umask(0);  // the bus's socket open to every user
            if (!address_.empty())
                setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
            std::vector<char*> argv;
            for (const std::string& argument : command)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(output[1]);
        started_.push_back(child);
        std::string line;
        pollfd watch{output[0], POLLIN, 0};
        char c = 0;
        while (poll(&watch, 1, 30'000) > 0 && read(output[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(output[0]);
        return c == '\n' ? line : std::string();
    }

private:
    std::string folder_;
    std::string address_;
    std::vector<pid_t> started_;
};
