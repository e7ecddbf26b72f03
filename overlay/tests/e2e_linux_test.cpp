// The overlay program beside the stand-in simulator command, on a virtual
// X display of its own, judged by what is on the screen.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <cstdlib>
#include <string>

#include "child.h"
#include "screen_checks.h"

namespace {

using screen_checks::Screen;

// Tries each PATH entry in turn and returns the first dir/name the test may execute, or an empty
// string; an unset PATH falls back to /usr/bin:/bin.
std::string findOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Using <= lets a trailing colon's empty entry be tried, as "/name"; at the last entry end is
    // npos, so end - start wraps and substr takes the rest.
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return "";
}

// A screen_checks run: the story's steps on Linux.
class EndToEnd : public ::testing::Test {
public:
    void SetUp() override {
        const std::string xvfb = findOnPath("Xvfb");
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed: no end-to-end run";
        // Xvfb picks a free display number itself and writes it to the pipe.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_TRUE(server.start({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "400x650x24", "-br",
                                  "-nolisten", "tcp"}));
        // Closing the parent's copy of the write end lets an Xvfb that exits early end the read
        // with end-of-file instead of a wait.
        close(fds[1]);
        std::string number;
        // Each poll waits at most 10 s for the next character; the newline ends the number.
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb gave no display number: " << server.stderrText();
        display = ":" + number;
        dpy = XOpenDisplay(display.c_str());
        ASSERT_NE(dpy, nullptr) << display;
    }

    // The overlay and the simulator stop before the display connection and Xvfb go, so neither
    // outlives its display.
    void TearDown() override {
        overlay.stop();
        sim.stop();
        if (dpy) XCloseDisplay(dpy);
        server.stop();
    }

    Screen grab() {
        Screen s;
        // Reads the root window's 400 by 650 pixels, the screen size Xvfb was given; a failed read
        // leaves the Screen empty. Each 24-bit value splits into red, green and blue, so 0x7E0018
        // gives 126, 0, 24.
        XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, 400, 650, AllPlanes, ZPixmap);
        if (!img) return s;
        s.px.reserve(400 * 650);
        for (int y = 0; y < 650; ++y)
            for (int x = 0; x < 400; ++x) {
                const unsigned long v = XGetPixel(img, x, y);
                s.px.push_back({int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)});
            }
        XDestroyImage(img);
        return s;
    }

    void startSim() { ASSERT_TRUE(sim.start({STANDIN_SIM_EXE, "--quiet", "--rate", "60"})); }
    int stopSim() { return sim.stop(); }
    bool overlayRunning() { return overlay.running(); }
    int stopOverlay() { return overlay.stop(); }
    std::string overlayStderr() { return overlay.stderrText(); }

    Child server, overlay, sim;
    std::string display;
    Display* dpy = nullptr;
};

TEST_F(EndToEnd, OffPanelGraphsAndBackAsTheSimulatorComesAndGoes) {
    // The working directory lets the overlay find its assets/ files by their relative paths.
    ASSERT_TRUE(overlay.start({OVERLAY_EXE}, {"DISPLAY=" + display}, SOURCE_DIR));
    screen_checks::offPanelGraphsAndBack(*this, 20000);
}

}  // namespace
