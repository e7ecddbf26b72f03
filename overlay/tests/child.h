// Starts a program as a user would, with extra environment, a working
// directory and its standard error kept in a file, and stops it again.
#pragma once

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class Child {
public:
    Child() = default;
    ~Child() {
        stop();
        if (!m_errPath.empty()) unlink(m_errPath.c_str());
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // `env` entries ("NAME=value") replace or add to this process's
    // environment; `unset` names are left out. Standard output is dropped.
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
               const std::string& cwd = "", const std::vector<std::string>& unset = {}) {
        if (!m_errPath.empty()) unlink(m_errPath.c_str());
        m_status = -1;
        m_errPath = "/tmp/overlay-child-" + std::to_string(getpid()) + "-" + std::to_string(++s_count) + ".err";
        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool drop = false;
            for (const std::string& u : unset) drop = drop || u == name;
            for (const std::string& o : env) drop = drop || o.substr(0, o.find('=')) == name;
            if (!drop) envStore.push_back(entry);
        }
        envStore.insert(envStore.end(), env.begin(), env.end());
        std::vector<char*> argv, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : envStore) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        m_pid = fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            const int out = open("/dev/null", O_WRONLY);
            const int err = open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0) _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        return m_pid > 0;
    }

    // Exit status once it has ended within `ms`; -1 for a signal, -2 while
    // it still runs.
    int waitFor(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (m_pid > 0) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() >= end) return -2;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_status;
    }

    // SIGTERM, then SIGKILL if it has not ended within 10 s; the exit status.
    int stop() {
        if (m_pid <= 0) return m_status;
        kill(m_pid, SIGTERM);
        if (waitFor(10000) == -2) {
            kill(m_pid, SIGKILL);
            waitFor(10000);
        }
        return m_status;
    }

    bool running() { return waitFor(0) == -2; }
    pid_t pid() const { return m_pid; }

    std::string stderrText() const {
        std::ifstream in(m_errPath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    static inline int s_count = 0;
    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_errPath;
};
