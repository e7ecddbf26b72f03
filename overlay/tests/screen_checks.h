// What the end-to-end tests look for on the screen: the off panel's gradient
// and message, and each graph band's colour. The window has no compositor
// under it, so the screen shows the colour channels the renderer wrote.
// Also the one story both platforms' end-to-end tests tell with them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace screen_checks {

constexpr int kWidth = 400;
constexpr int kHeight = 650;

struct Rgb {
    int r, g, b;
};

struct Screen {
    std::vector<Rgb> px;
    Rgb at(int x, int y) const { return px[static_cast<size_t>(y * kWidth + x)]; }
    int count(int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& test) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += test(at(x, y)) ? 1 : 0;
        return n;
    }
};

inline bool near(int a, int b, int tolerance) { return a - b <= tolerance && b - a <= tolerance; }

// Dark red gradient, brighter red further down, and the white message.
inline bool offPanel(const Screen& s) {
    const Rgb top = s.at(200, 20), bottom = s.at(200, 640);
    const bool gradient = top.r < 30 && bottom.r > 90 && bottom.g < 20 && near(s.at(200, 455).r, 85, 4);
    const int white = s.count(40, 200, 400, 330, [](Rgb c) { return c.r > 240 && c.g > 240 && c.b > 240; });
    return gradient && white > 2000;
}

// Each graph band holds pixels of its graph's colour.
inline bool graphs(const Screen& s) {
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

// Pixels that differ between two screens within the graph bands.
inline int differing(const Screen& a, const Screen& b) {
    int n = 0;
    for (int y = 75; y < 616; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb p = a.at(x, y), q = b.at(x, y);
            n += (p.r != q.r || p.g != q.g || p.b != q.b) ? 1 : 0;
        }
    return n;
}

// Grabs the screen until `shows` holds, `ms` have passed or the overlay
// has ended. A run is a platform's fixture: grab(), overlayRunning().
template <class Run>
bool waitUntil(Run& run, const std::function<bool(const Screen&)>& shows, int ms, Screen* last = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const Screen s = run.grab();
        const bool ok = !s.px.empty() && shows(s);
        if (last) *last = s;
        if (ok || std::chrono::steady_clock::now() >= end || !run.overlayRunning()) return ok;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The overlay, already started, shows the off panel within `firstMs`; then
// graphs that scroll while the stand-in publishes, the off panel again
// within a second of its end, and graphs once it is back. It ends cleanly
// when closed. The run adds startSim(), stopSim() (the stand-in's exit
// code), stopOverlay() (the overlay's) and overlayStderr().
template <class Run>
void offPanelGraphsAndBack(Run& run, int firstMs) {
    Screen last;
    ASSERT_TRUE(waitUntil(run, offPanel, firstMs, &last))
        << "no off panel without a simulator"
        << (last.px.empty() ? std::string("; no window")
                            : "; pixel (200, 455) is " + std::to_string(last.at(200, 455).r) + ", " +
                                  std::to_string(last.at(200, 455).g) + ", " + std::to_string(last.at(200, 455).b))
        << "\n"
        << run.overlayStderr();

    ASSERT_NO_FATAL_FAILURE(run.startSim());
    ASSERT_TRUE(waitUntil(run, graphs, 20000)) << "no graphs with the simulator";
    const Screen first = run.grab();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(waitUntil(run, graphs, 1000, &last));
    EXPECT_GT(differing(first, last), 200) << "the graphs scroll";

    ASSERT_EQ(run.stopSim(), 0);
    // At most four failing passes of about 50 ms each.
    EXPECT_TRUE(waitUntil(run, offPanel, 1000)) << "off panel back within a second";

    // The client finds the restarted simulator by itself.
    ASSERT_NO_FATAL_FAILURE(run.startSim());
    EXPECT_TRUE(waitUntil(run, graphs, 20000)) << "graphs back after the simulator restarted";

    EXPECT_TRUE(run.overlayRunning());
    EXPECT_EQ(run.stopOverlay(), 0);
    EXPECT_EQ(run.overlayStderr(), "");
}

}  // namespace screen_checks
