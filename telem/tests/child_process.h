// Starts and stops a helper program (the stand-in simulator command) for
// the tests that need a second process.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        return posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
    }
    // Asks the program to end as a user would (SIGTERM) and reaps it;
    // returns its exit status, or -1 when it did not exit normally.
    int stop() {
        if (m_pid <= 0) return -1;
        kill(m_pid, SIGTERM);
        return reap();
    }
    int wait() { return m_pid > 0 ? reap() : -1; }
    bool running() const { return m_pid > 0; }

private:
    int reap() {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t m_pid = -1;
};
