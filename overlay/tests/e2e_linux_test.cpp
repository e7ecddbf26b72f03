// The overlay program beside the stand-in simulator command, on a virtual
// X display of its own, judged by what is on the screen.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Rgb {
    int r, g, b;
};

// The window has no compositor under it: the screen shows the colour
// channels the renderer wrote, and its alpha is dropped.
struct Screen {
    std::vector<Rgb> px;
    Rgb at(int x, int y) const { return px[static_cast<size_t>(y * 400 + x)]; }
    int count(int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& test) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += test(at(x, y)) ? 1 : 0;
        return n;
    }
};

std::string findOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return "";
}

bool near(int a, int b, int tolerance) { return a - b <= tolerance && b - a <= tolerance; }

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string xvfb = findOnPath("Xvfb");
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed: no end-to-end run";
        // Xvfb picks a free display number itself and writes it to the pipe.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_TRUE(server.start({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "400x650x24", "-br",
                                  "-nolisten", "tcp"}));
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb gave no display number: " << server.stderrText();
        display = ":" + number;
        dpy = XOpenDisplay(display.c_str());
        ASSERT_NE(dpy, nullptr) << display;
    }

    void TearDown() override {
        overlay.stop();
        sim.stop();
        if (dpy) XCloseDisplay(dpy);
        server.stop();
    }

    Screen grab() {
        Screen s;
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

    // Grabs the screen until `shows` holds or `ms` have passed.
    bool waitUntil(const std::function<bool(const Screen&)>& shows, int ms, Screen* last = nullptr) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const Screen s = grab();
            const bool ok = !s.px.empty() && shows(s);
            if (last) *last = s;
            if (ok || Clock::now() >= end) return ok;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void startSim() { ASSERT_TRUE(sim.start({STANDIN_SIM_EXE, "--quiet", "--rate", "60"})); }
    void startOverlay() { ASSERT_TRUE(overlay.start({OVERLAY_EXE}, {"DISPLAY=" + display}, SOURCE_DIR)); }

    // Dark red gradient, brighter red further down, and the white message.
    static bool offPanel(const Screen& s) {
        const Rgb top = s.at(200, 20), bottom = s.at(200, 640);
        const bool gradient = top.r < 30 && bottom.r > 90 && bottom.g < 20 && near(s.at(200, 455).r, 85, 4);
        const int white = s.count(40, 200, 400, 330, [](Rgb c) { return c.r > 240 && c.g > 240 && c.b > 240; });
        return gradient && white > 2000;
    }

    // Each graph band holds pixels of its graph's colour.
    static bool graphs(const Screen& s) {
        struct Band {
            int y0, y1;
            Rgb colour;
        };
        const Band bands[] = {
            {75, 166, {0, 255, 100}},    {165, 256, {255, 0, 100}},  {255, 346, {255, 200, 100}},
            {345, 436, {100, 255, 200}}, {435, 526, {100, 255, 200}}, {525, 616, {100, 100, 255}},
        };
        for (const Band& b : bands) {
            const int n = s.count(8, b.y0, 392, b.y1, [&](Rgb c) {
                return near(c.r, b.colour.r, 30) && near(c.g, b.colour.g, 30) && near(c.b, b.colour.b, 30);
            });
            if (n < 100) return false;
        }
        return true;
    }

    static int differing(const Screen& a, const Screen& b) {
        int n = 0;
        for (int y = 75; y < 616; ++y)
            for (int x = 0; x < 400; ++x) {
                const Rgb p = a.at(x, y), q = b.at(x, y);
                n += (p.r != q.r || p.g != q.g || p.b != q.b) ? 1 : 0;
            }
        return n;
    }

    Child server, overlay, sim;
    std::string display;
    Display* dpy = nullptr;
};

TEST_F(EndToEnd, OffPanelGraphsAndBackAsTheSimulatorComesAndGoes) {
    startOverlay();
    Screen last;
    ASSERT_TRUE(waitUntil(offPanel, 20000, &last)) << "no off panel without a simulator; pixel (200, 455) is "
                                                    << last.at(200, 455).r << ", " << last.at(200, 455).g << ", "
                                                    << last.at(200, 455).b << "\n" << overlay.stderrText();

    startSim();
    ASSERT_TRUE(waitUntil(graphs, 20000)) << "no graphs with the simulator";
    const Screen first = grab();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(waitUntil(graphs, 1000, &last));
    EXPECT_GT(differing(first, last), 200) << "the graphs scroll";

    ASSERT_EQ(sim.stop(), 0);
    // At most four failing passes of about 50 ms each.
    EXPECT_TRUE(waitUntil(offPanel, 1000)) << "off panel back within a second";

    // The client finds the restarted simulator by itself.
    startSim();
    EXPECT_TRUE(waitUntil(graphs, 20000)) << "graphs back after the simulator restarted";

    EXPECT_TRUE(overlay.running());
    EXPECT_EQ(overlay.stop(), 0);
    EXPECT_EQ(overlay.stderrText(), "");
}

}  // namespace
