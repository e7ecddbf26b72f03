// The overlay drawn headless: a software renderer on a 400x650 surface, the
// real font, icons and label texts, and an in-process simulator that
// publishes every variable the overlay reads.
#pragma once

#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graph_widgets.h"
#include "overlay.h"
#include "publisher.h"
#include "telem_client.h"

namespace overlay_fixture {

inline const char* kSessionInfo =
    "SessionInfo:\n"
    " CurrentSessionNum: 1\n"
    " Sessions:\n"
    " - SessionNum: 0\n"
    "   SessionType: Practice\n"
    " - SessionNum: 1\n"
    "   SessionType: Race\n";

inline const char* const kOverlayVars[] = {
    "WindDir",     "WindVel",     "AirTemp",     "TrackTemp",         "RelativeHumidity", "FuelLevel",
    "Throttle",    "Brake",       "SteeringWheelAngle", "LFshockDefl", "RFshockDefl",      "LRshockDefl",
    "RRshockDefl", "SessionTimeTotal", "SessionTimeRemain", "Speed",  "VelocityX",        "VelocityY",
};

// Publishes float values by name; variables left out of start() are not
// published at all.
class Sim {
public:
    bool start(const char* sessionInfo = kSessionInfo, const std::vector<std::string>& leaveOut = {}) {
        std::vector<standin::VarSpec> vars;
        for (const char* name : kOverlayVars) {
            bool skip = false;
            for (const std::string& l : leaveOut) skip = skip || l == name;
            if (!skip) vars.push_back({name, telem_float, 1, "", ""});
        }
        if (!pub.open() || !pub.layout(vars, sessionInfo, 3)) return false;
        sample.assign(static_cast<size_t>(pub.sampleLength()), 0);
        return true;
    }
    void set(const char* name, float value) {
        const int offset = pub.varOffset(name);
        ASSERT_GE(offset, 0) << name;
        std::memcpy(sample.data() + offset, &value, sizeof value);
    }
    void publish() { pub.publish(++tick, sample.data()); }
    // Publishes until the client holds the current values.
    bool feed() {
        for (int i = 0; i < 10; ++i) {
            publish();
            if (telemClient::instance()->waitForData(0)) return true;
        }
        return false;
    }

    standin::Publisher pub;
    std::vector<char> sample;
    int tick = 0;
};

struct Rgba {
    int r, g, b, a;
};

inline bool operator==(const Rgba& x, const Rgba& y) {
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
}

inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// The software renderer's alpha blend on an 8-bit surface: the source is
// premultiplied and both terms are divided by 255 with truncation.
inline Rgba blendOver(Rgba src, Rgba dst) {
    auto mul = [](int x, int y) { return x * y / 255; };
    const int inv = 255 - src.a;
    return {mul(dst.r, inv) + mul(src.r, src.a), mul(dst.g, inv) + mul(src.g, src.a),
            mul(dst.b, inv) + mul(src.b, src.a), mul(dst.a, inv) + src.a};
}

constexpr Rgba kCleared{23, 24, 28, 180};

inline ::testing::AssertionResult near(Rgba actual, Rgba expected, int tolerance = 0) {
    const int d[] = {actual.r - expected.r, actual.g - expected.g, actual.b - expected.b, actual.a - expected.a};
    for (int v : d)
        if (v > tolerance || v < -tolerance)
            return ::testing::AssertionFailure() << actual << " is not " << expected << " (within " << tolerance << ")";
    return ::testing::AssertionSuccess();
}

class OverlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        ASSERT_TRUE(TTF_Init()) << SDL_GetError();
    }

    void SetUp() override {
        telemClient::instance()->shutdown();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        surface = SDL_CreateSurface(400, 650, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        ov.renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(ov.renderer, nullptr) << SDL_GetError();
        // The program's own start-up after the renderer, without a window
        // (so no icon) and without its telem_startup: tests choose when the
        // client connects.
        ASSERT_TRUE(setUpDrawing(ov)) << SDL_GetError();
        ASSERT_NE(font, nullptr) << "run from the repository root: " << SDL_GetError();
        setUpWidgets(ov);
        for (float* h : {throttles, brakes, steerings, LFshockDefl, RFshockDefl, LRshockDefl, RRshockDefl, slipAngles})
            std::fill(h, h + kHistoryLength, 0.0f);
        sessionTypeText = nullptr;
        old_currentSessionNumber[0] = '\0';
        clear();
    }

    void TearDown() override {
        if (HasFailure() && surface) {
            const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string name = std::string(info->test_suite_name()) + "_" + info->name();
            for (char& c : name)
                if (c == '/') c = '_';
            const std::string path = ::testing::TempDir() + "overlay_" + name + ".png";
            SDL_FlushRenderer(ov.renderer);
            if (IMG_SavePNG(surface, path.c_str())) std::printf("actual image: %s\n", path.c_str());
        }
        for (TTF_Text* t : {LFShockText, RFShockText, LRShockText, RRShockText, slipAngleTitleText, slipAngleMinText,
                            slipAngleCenterText, slipAngleMaxText, ov.strip.windSpeedText, ov.strip.airTempText,
                            ov.strip.trackTempText, ov.strip.humidityText, sessionTypeText})
            TTF_DestroyText(t);
        sessionTypeText = nullptr;
        TTF_CloseFont(font);
        font = nullptr;
        TTF_DestroyRendererTextEngine(engine);
        engine = nullptr;
        SDL_DestroyRenderer(ov.renderer);
        SDL_DestroySurface(surface);
        telemClient::instance()->shutdown();
        sim.pub.close();
    }

    // What the frame loop does at the start of every pass.
    void clear() { clearFrame(ov.renderer); }

    void setColour(Rgba c) { SDL_SetRenderDrawColor(ov.renderer, Uint8(c.r), Uint8(c.g), Uint8(c.b), Uint8(c.a)); }

    // Runs what is queued, then reads the surface.
    Rgba pixel(int x, int y) {
        SDL_FlushRenderer(ov.renderer);
        Uint8 r, g, b, a;
        SDL_ReadSurfacePixel(surface, x, y, &r, &g, &b, &a);
        return {r, g, b, a};
    }

    // Pixels in [x0, x1) x [y0, y1) for which `test` holds.
    template <typename Test>
    int count(int x0, int y0, int x1, int y1, Test test) {
        SDL_FlushRenderer(ov.renderer);
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                Uint8 r, g, b, a;
                SDL_ReadSurfacePixel(surface, x, y, &r, &g, &b, &a);
                n += test(Rgba{r, g, b, a}) ? 1 : 0;
            }
        return n;
    }

    // The text a text object shows: up to its terminator, "" for none.
    static std::string shown(const TTF_Text* t) { return t && t->text ? t->text : ""; }

    SDL_Surface* surface = nullptr;
    Overlay ov;
    Sim sim;
};

}  // namespace overlay_fixture
