// What the end-to-end tests look for on the screen: the off panel's gradient
// and message, and each graph band's colour. The window has no compositor
// under it, so the screen shows the colour channels the renderer wrote.
#pragma once

#include <cstddef>
#include <functional>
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

}  // namespace screen_checks
