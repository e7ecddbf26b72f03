// The Windows overlay program beside the Windows stand-in simulator, judged
// by what its window shows on the desktop (under Wine: an X display).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "../../telem/tests/child_process.h"
#include "platform.h"
#include "screen_checks.h"

namespace {

using Clock = std::chrono::steady_clock;
using screen_checks::Screen;
using screen_checks::kHeight;
using screen_checks::kWidth;

// The overlay as a user runs it: its window is closed to end it, and what it
// writes to standard error is kept in a file.
class OverlayProcess {
public:
    ~OverlayProcess() {
        close();
        if (!m_errPath.empty()) DeleteFileA(m_errPath.c_str());
    }

    bool start() {
        char dir[MAX_PATH];
        if (!GetTempPathA(MAX_PATH, dir)) return false;
        m_errPath = std::string(dir) + "overlay-e2e-" + std::to_string(GetCurrentProcessId()) + ".err";
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE err = CreateFileA(m_errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE out = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
        if (err == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return false;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = out;
        si.hStdError = err;
        std::string line = std::string("\"") + OVERLAY_EXE + "\"";
        PROCESS_INFORMATION pi = {};
        // The working directory is the repository root (the test's own):
        // the program finds its assets there.
        const bool started =
            CreateProcessA(OVERLAY_EXE, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        CloseHandle(err);
        CloseHandle(out);
        if (!started) return false;
        CloseHandle(pi.hThread);
        m_process = pi.hProcess;
        m_pid = pi.dwProcessId;
        return true;
    }

    // The program's visible top-level window, or null.
    HWND window() const {
        struct Search {
            DWORD pid;
            HWND found;
        } search = {m_pid, nullptr};
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (pid != s->pid || !IsWindowVisible(w)) return TRUE;
                s->found = w;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    bool running() const { return m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }

    // Closes the window as a user would; the exit code, or -1.
    int close() {
        if (!m_process) return -1;
        if (HWND w = window()) PostMessageA(w, WM_CLOSE, 0, 0);
        int code = -1;
        if (WaitForSingleObject(m_process, 30000) == WAIT_OBJECT_0) {
            DWORD exitCode = 0;
            if (GetExitCodeProcess(m_process, &exitCode)) code = static_cast<int>(exitCode);
        } else {
            TerminateProcess(m_process, 1);
            WaitForSingleObject(m_process, INFINITE);
        }
        CloseHandle(m_process);
        m_process = nullptr;
        return code;
    }

    std::string stderrText() const {
        std::ifstream in(m_errPath, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    HANDLE m_process = nullptr;
    DWORD m_pid = 0;
    std::string m_errPath;
};

// A screen_checks run: the story's steps on Windows.
class EndToEnd : public ::testing::Test {
public:
    void TearDown() override {
        overlay.close();
        sim.stop();
    }

    // The window's client area as the desktop shows it; empty while the
    // window is missing.
    Screen grab() {
        Screen s;
        HWND w = overlay.window();
        POINT origin = {0, 0};
        if (!w || !ClientToScreen(w, &origin)) return s;
        HDC screen = GetDC(nullptr);
        HDC mem = CreateCompatibleDC(screen);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = kWidth;
        bi.bmiHeader.biHeight = -kHeight;  // top row first
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap && bits) {
            HGDIOBJ old = SelectObject(mem, bitmap);
            if (BitBlt(mem, 0, 0, kWidth, kHeight, screen, origin.x, origin.y, SRCCOPY)) {
                GdiFlush();
                const auto* p = static_cast<const unsigned char*>(bits);
                s.px.reserve(kWidth * kHeight);
                for (int i = 0; i < kWidth * kHeight; ++i) s.px.push_back({p[4 * i + 2], p[4 * i + 1], p[4 * i]});
            }
            SelectObject(mem, old);
            DeleteObject(bitmap);
        }
        DeleteDC(mem);
        ReleaseDC(nullptr, screen);
        return s;
    }

    void startSim() { ASSERT_TRUE(sim.start({STANDIN_SIM_EXE, "--quiet", "--rate", "60"})); }
    int stopSim() { return sim.stop(); }
    bool overlayRunning() { return overlay.running(); }
    int stopOverlay() { return overlay.close(); }
    std::string overlayStderr() { return overlay.stderrText(); }

    // Under Wine the desktop, and with it the list of monitors, is made by a
    // helper process that starts on first use and ends when the last window
    // user leaves; a program that asks while it is still starting finds no
    // monitor. This process asks until it finds one and, staying on the
    // desktop, keeps it up for the overlay.
    //
    // Before that wait existed, one CI run saw the overlay end at once with
    // SDL's "No displays available" (not seen again in 30 starts under load).
    // Should it recur, it is Wine's desktop starting, not the overlay, so the
    // overlay is started once more; any other early end, or that one twice,
    // fails the test.
    bool startOverlay() {
        for (int attempt = 1;; ++attempt) {
            if (!desktopHasAMonitor(30000) || !overlay.start()) return false;
            const auto end = Clock::now() + std::chrono::seconds(30);
            while (Clock::now() < end && overlay.running() && !overlay.window())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const bool noDisplay =
                !overlay.running() && overlay.stderrText().find("No displays available") != std::string::npos;
            if (!noDisplay || attempt == 2) return true;
            std::printf("the overlay found no display under Wine; starting it again\n");
            overlay.close();
        }
    }

    static bool desktopHasAMonitor(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            GetDesktopWindow();  // starts the desktop if it is not up
            DEVMODEA mode = {};
            mode.dmSize = sizeof mode;
            if (GetSystemMetrics(SM_CMONITORS) > 0 && EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode))
                return true;
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    OverlayProcess overlay;
    ChildProcess sim;
};

TEST_F(EndToEnd, OffPanelGraphsAndBackAsTheSimulatorComesAndGoes) {
    ASSERT_TRUE(startOverlay()) << "the desktop shows no monitor, or the overlay cannot start";
    screen_checks::offPanelGraphsAndBack(*this, 30000);
}

}  // namespace
