// Passes of the frame loop: which pass presents what, the failure count,
// the connected flag, the border toggle and quitting.
#include <vector>

#include "off_panel.h"
#include "overlay_fixture.h"

using overlay_fixture::blendOver;
using overlay_fixture::kCleared;
using overlay_fixture::near;
using overlay_fixture::OverlayTest;
using overlay_fixture::Rgba;

namespace {

class FrameLoopTest : public OverlayTest {
protected:
    // Runs n whole passes, each polling events and waiting up to 16 ms for data, and lists what
    // each presented.
    std::vector<PassResult> passes(int n) {
        std::vector<PassResult> results;
        for (int i = 0; i < n; ++i) results.push_back(runPass(ov));
        return results;
    }
    // Row 455 of the off panel over the cleared frame.
    bool showsOffPanel() { return near(pixel(200, 455), blendOver({126, 0, 24, 155}, kCleared)); }

    // The pushed event waits in SDL's queue until the next beginPass polls it; the button field is
    // only read for mouse events.
    void push(Uint32 type, Uint8 button = 0) {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
    }
};

constexpr PassResult N = PassResult::Nothing;
constexpr PassResult Off = PassResult::OffPanel;
constexpr PassResult F = PassResult::Frame;

// With no simulator each pass fails: failures goes 1, 2, 3, and the fourth increment makes 4 > 3,
// so that pass shows the panel at font size 78 and resets the count to 0.
TEST_F(FrameLoopTest, WithoutASimulatorEveryFourthPassPresentsTheOffPanel) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(passes(3), (std::vector<PassResult>{N, N, N}));
        EXPECT_EQ(ov.loop.failures, 3);
        EXPECT_EQ(runPass(ov), Off);
        EXPECT_EQ(ov.loop.failures, 0);
        EXPECT_TRUE(showsOffPanel());
        const int white = count(40, 200, 400, 330, [](Rgba p) { return p.r >= 250 && p.g >= 250 && p.b >= 250; });
        EXPECT_GT(white, 2000) << "the message at 78 points";
    }
    EXPECT_FALSE(ov.loop.connected);
}

// Three failing passes leave failures at 3; passes with data neither reset nor raise it, so the
// next failing pass is already the fourth.
TEST_F(FrameLoopTest, FramesWithDataDoNotResetTheCount) {
    EXPECT_EQ(passes(3), (std::vector<PassResult>{N, N, N}));
    ASSERT_TRUE(sim.start());
    sim.set("Throttle", 0.5f);
    ASSERT_TRUE(sim.feed());
    for (int i = 0; i < 3; ++i) {
        sim.publish();
        EXPECT_EQ(runPass(ov), F);
    }
    EXPECT_TRUE(ov.loop.connected) << "the pass's own start-up attempt succeeded";
    // The last slot holds the newest throttle sample, appended when the frame's throttle graph is
    // drawn.
    EXPECT_EQ(throttles[kHistoryLength - 1], 0.5f);
    EXPECT_EQ(ov.loop.failures, 3);
    EXPECT_FALSE(showsOffPanel());

    sim.pub.close();
    EXPECT_EQ(runPass(ov), Off) << "the first failing pass is the fourth";
    EXPECT_TRUE(showsOffPanel());
    EXPECT_TRUE(ov.loop.connected) << "set once, never cleared";
}

// endPass is called directly so the test chooses what the wait returned: with connected false even
// data counts as a failing pass and draws nothing, leaving the throttle history's newest slot at
// 0.
TEST_F(FrameLoopTest, DataWhileNotConnectedIsAFailingPass) {
    ASSERT_TRUE(sim.start());
    sim.set("Throttle", 0.7f);
    ASSERT_TRUE(sim.feed());
    ov.loop.connected = false;
    EXPECT_EQ(endPass(ov, true), N);
    EXPECT_EQ(ov.loop.failures, 1);
    EXPECT_EQ(throttles[kHistoryLength - 1], 0.0f) << "no graph drawn";

    ov.loop.connected = true;
    EXPECT_EQ(endPass(ov, true), F);
    EXPECT_EQ(ov.loop.failures, 1);
    EXPECT_EQ(throttles[kHistoryLength - 1], 0.7f);
}

TEST_F(FrameLoopTest, LeftButtonReleasesFlipTheBorder) {
    struct Case {
        Uint32 type;
        Uint8 button;
        bool border;
    };
    // The flag starts false on a bordered window: the first release asks for
    // the border the window has, the second removes it.
    const Case cases[] = {
        {SDL_EVENT_MOUSE_BUTTON_UP, SDL_BUTTON_LEFT, true},
        {SDL_EVENT_MOUSE_BUTTON_UP, SDL_BUTTON_LEFT, false},
        {SDL_EVENT_MOUSE_BUTTON_UP, SDL_BUTTON_RIGHT, false},
        {SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_LEFT, false},
        {SDL_EVENT_MOUSE_BUTTON_UP, SDL_BUTTON_LEFT, true},
    };
    EXPECT_FALSE(ov.loop.border);
    // Each beginPass polls the one pushed event, so the flag is checked after exactly one event.
    for (const Case& c : cases) {
        push(c.type, c.button);
        beginPass(ov);
        EXPECT_EQ(ov.loop.border, c.border) << "event " << c.type << " button " << int(c.button);
    }
    EXPECT_TRUE(ov.loop.running);
}

// handleEvent only clears running, which the loop checks between passes; the pass in progress
// finishes as usual.
TEST_F(FrameLoopTest, AQuitEventFinishesThePassInProgress) {
    EXPECT_EQ(passes(3), (std::vector<PassResult>{N, N, N}));
    push(SDL_EVENT_QUIT);
    EXPECT_EQ(runPass(ov), Off) << "a failing pass still shows the panel when it is the fourth";
    EXPECT_FALSE(ov.loop.running);

    // After the off panel failures is 0; running is set again so that a second pass can be
    // checked.
    ov.loop.running = true;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.feed());
    sim.publish();
    push(SDL_EVENT_QUIT);
    EXPECT_EQ(runPass(ov), F) << "a pass with data still draws and presents";
    EXPECT_FALSE(ov.loop.running);
}

}  // namespace
