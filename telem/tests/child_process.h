// Starts and stops a helper program (the stand-in simulator command) for
// the tests that need a second process.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform.h"

// A console program on Windows is asked to end with Ctrl+C in its console,
// which the runtime turns into SIGINT. The child gets a hidden console of
// its own, and stop() joins that console for the moment of sending. This
// process then swallows Ctrl+C from its own handler: the event reaches every
// process of the console, and an inherited "ignore" flag would keep the next
// child from hearing it.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start(const std::vector<std::string>& args) {
        if (args.empty()) return false;
        std::string line;
        for (const auto& a : args) line += (line.empty() ? "" : " ") + quoted(a);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
        si.wShowWindow = SW_HIDE;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessA(args[0].c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE,
                            nullptr, nullptr, &si, &pi))
            return false;
        CloseHandle(pi.hThread);
        m_process = pi.hProcess;
        m_pid = pi.dwProcessId;
        return true;
    }
    // Asks the program to end as a user would (Ctrl+C) and waits for it;
    // returns its exit status, or -1 when it had to be terminated.
    int stop() {
        if (!m_process) return -1;
        if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
            static const BOOL swallowing = SetConsoleCtrlHandler(swallowCtrlC, TRUE);
            (void)swallowing;
            FreeConsole();
            if (AttachConsole(m_pid)) {
                GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
                FreeConsole();
            }
            if (WaitForSingleObject(m_process, 30000) == WAIT_TIMEOUT) {
                TerminateProcess(m_process, 1);
                reap();
                return -1;
            }
        }
        return reap();
    }
    int wait() { return m_process ? reap() : -1; }
    bool running() const { return m_process != nullptr; }

private:
    static BOOL WINAPI swallowCtrlC(DWORD event) { return event == CTRL_C_EVENT; }

    // Quoted so that the child's runtime splits the line back into args.
    static std::string quoted(const std::string& arg) {
        if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
        std::string out = "\"";
        size_t slashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                ++slashes;
                continue;
            }
            out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
            slashes = 0;
            out += c;
        }
        out.append(2 * slashes, '\\');
        return out + "\"";
    }
    int reap() {
        WaitForSingleObject(m_process, INFINITE);
        DWORD code = 0;
        const bool known = GetExitCodeProcess(m_process, &code);
        CloseHandle(m_process);
        m_process = nullptr;
        return known ? static_cast<int>(code) : -1;
    }
    HANDLE m_process = nullptr;
    DWORD m_pid = 0;
};

#else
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

#endif  // _WIN32
