// What the drawing steps put on the surface: separator lines, off panel,
// disc marker and where each graph puts its newest sample.
#include <algorithm>

#include "borders.h"
#include "graph_widgets.h"
#include "off_panel.h"
#include "overlay_fixture.h"

using overlay_fixture::blendOver;
using overlay_fixture::kCleared;
using overlay_fixture::near;
using overlay_fixture::OverlayTest;
using overlay_fixture::Rgba;

namespace {

using PixelTest = OverlayTest;

// The grey of every separator line except the one at y 300; drawEachBorder leaves it as the
// renderer's draw colour, as the last check of the first test shows.
constexpr Rgba kGrey{125, 125, 125, 255};
// The darker grey of the single line at y 300.
constexpr Rgba kDarkGrey{100, 100, 100, 255};

// Each listed line is one pixel high: its row is drawn from firstX through x 391, while the pixel
// just left of firstX and the rows above and below still hold the cleared colour. The two lowest
// lines start at x 18, the others at x 8.
TEST_F(PixelTest, SeparatorLinesFrameTheBandsInTheirGreys) {
    drawEachBorder(ov.renderer);
    struct Case {
        int y, firstX;
        Rgba colour;
    };
    const Case lines[] = {
        {80, 8, kGrey},   {160, 8, kGrey},     {170, 8, kGrey},   {250, 8, kGrey},  {260, 8, kGrey},
        {300, 8, kDarkGrey}, {340, 8, kGrey}, {530, 18, kGrey}, {610, 18, kGrey},
    };
    for (const Case& c : lines) {
        SCOPED_TRACE("line at y " + std::to_string(c.y));
        EXPECT_TRUE(near(pixel(c.firstX, c.y), c.colour));
        EXPECT_TRUE(near(pixel(391, c.y), c.colour));
        // Together with the check at firstX, this pins the left end exactly: firstX is drawn and
        // firstX - 1 is not.
        EXPECT_TRUE(near(pixel(c.firstX - 1, c.y), kCleared)) << "starts at x " << c.firstX;
        EXPECT_TRUE(near(pixel(200, c.y - 1), kCleared));
        EXPECT_TRUE(near(pixel(200, c.y + 1), kCleared));
    }
    EXPECT_TRUE(near(pixel(100, 390), kCleared)) << "the shock bands have no lines";
    EXPECT_TRUE(near(pixel(200, 570), kCleared)) << "the slip band has no centre line";
    Uint8 r, g, b, a;
    // Reads the draw colour drawEachBorder leaves behind, so a graph drawn after it without
    // setting its own colour would be drawn in kGrey.
    SDL_GetRenderDrawColor(ov.renderer, &r, &g, &b, &a);
    EXPECT_EQ((Rgba{r, g, b, a}), kGrey) << "the first graph relies on its own colour";
}

// Each row is drawn with alpha 155 in a red that grows downward and is blended onto the cleared
// frame. blendOver copies the software renderer's truncating blend. For row 0, {0, 0, 10, 155}
// over {23, 24, 28, 180} has inverse alpha 100: r = 2300 / 255 = 9, g = 2400 / 255 = 9, b = 2800 /
// 255 + 1550 / 255 = 10 + 6 = 16, and a = 18000 / 255 + 155 = 70 + 155 = 225.
TEST_F(PixelTest, OffPanelIsAGradientBlendedOverTheClearedFrameWithAWhiteMessage) {
    // The white-pixel counts below assume the message drawn at 78 points.
    TTF_SetFontSize(font, 78);
    simOffMessage(ov.renderer);
    struct Row {
        int y;
        Rgba drawn;
    };
    const Row rows[] = {{0, {0, 0, 10, 155}}, {455, {126, 0, 24, 155}}, {649, {179, 0, 29, 155}}};
    for (const Row& row : rows) {
        SCOPED_TRACE("row " + std::to_string(row.y));
        const Rgba expected = blendOver(row.drawn, kCleared);
        EXPECT_TRUE(near(pixel(0, row.y), expected));
        EXPECT_TRUE(near(pixel(399, row.y), expected)) << "rows span the full width";
    }

    // Only the colour channels decide white; alpha is ignored.
    auto white = [](Rgba c) { return c.r >= 250 && c.g >= 250 && c.b >= 250; };
    EXPECT_EQ(count(0, 0, 400, 200, white), 0) << "nothing above the message's top";
    EXPECT_EQ(count(0, 200, 40, 650, white), 0) << "nothing left of the message";
    // "Sim OFF" at 78 points spans well over 200 by 40 pixels.
    EXPECT_GT(count(40, 200, 400, 330, white), 2000);
    // These two counts check the message's extent from the other sides: some ink lies right of x
    // 240, and a good share lies below y 240.
    EXPECT_GT(count(240, 200, 400, 330, white), 100);
    EXPECT_GT(count(40, 240, 400, 330, white), 500);
}

// The filled disc is not symmetric about its centre. At radius 4, (4, 0) and (0, 4) are set but
// (-4, 0) and (0, -4) are not, and (3, 2) is set while (3, 3) is not. Within the 20 by 20 window,
// exactly 47 pixels match the colour exactly.
TEST_F(PixelTest, DiscOfRadiusFourHas47PointsReachingOneFurtherRightAndDown) {
    const Rgba colour{255, 0, 0, 255};
    setColour(colour);
    DrawCircle(ov.renderer, 100, 100, 4);
    auto drawn = [&](Rgba c) { return c == colour; };
    EXPECT_EQ(count(90, 90, 110, 110, drawn), 47);
    struct Case {
        int dx, dy;
        bool set;
    };
    const Case points[] = {{0, 0, true},   {4, 0, true},   {0, 4, true},   {-3, 0, true},  {0, -3, true},
                           {-4, 0, false}, {0, -4, false}, {4, 1, false},  {3, 2, true},   {-3, -2, true},
                           {3, 3, false},  {-3, -3, false}};
    for (const Case& p : points)
        EXPECT_EQ(pixel(100 + p.dx, 100 + p.dy) == colour, p.set) << "offset " << p.dx << ", " << p.dy;
}

// The newest sample of a graph is marked by a disc at the right end; its
// centre pixel is drawn opaque in the graph's colour.
struct NewestSample {
    const char* what;
    const char* variable;
    float value;
    // Where the disc's centre pixel must land; the right end of a full-width graph puts it at x
    // 391.
    int centreX, centreY;
};

// Heights are not clamped to the band. The throttle band runs from y 80 at 1.0 to y 160 at 0.0, so
// 1.2 lands at 160 - 1.2 * 80 = 64. The brake band runs from 170 to 250, so -0.1 lands at 250 + 8
// = 258.
TEST_F(PixelTest, PedalGraphsPutTheNewestSampleAtItsHeightUnlimited) {
    const NewestSample cases[] = {
        {"throttle full", "Throttle", 1.0f, 391, 80},
        {"throttle released", "Throttle", 0.0f, 391, 160},
        {"throttle over full", "Throttle", 1.2f, 391, 64},
        {"brake below zero", "Brake", -0.1f, 391, 258},
    };
    ASSERT_TRUE(sim.start());
    for (const NewestSample& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the frame so the previous case's disc cannot satisfy this case's checks.
        clear();
        sim.set(c.variable, c.value);
        // feed() returns only once the client holds the new value, which drawTelemetry then reads
        // and stores as the newest sample.
        ASSERT_TRUE(sim.feed());
        const bool throttle = std::string(c.variable) == "Throttle";
        const Rgba colour = throttle ? Rgba{0, 255, 100, 255} : Rgba{255, 0, 100, 255};
        setColour(colour);
        drawTelemetry(ov.renderer, throttle ? throttles : brakes, c.variable, 400, throttle ? 80 : 170, stepX);
        EXPECT_TRUE(near(pixel(c.centreX, c.centreY), colour));
        // A cleared pixel five to the right shows the disc reaches at most four pixels right, as
        // in the disc test.
        EXPECT_TRUE(near(pixel(c.centreX + 5, c.centreY), kCleared)) << "disc ends at +4";
        if (throttle) {
            // SetUp zeroed every history, so all older samples sit on the band's bottom edge at y
            // 160; each channel may be off by one.
            EXPECT_TRUE(near(pixel(200, 160), colour, 1)) << "older samples on the bottom edge";
        }
        Uint8 r, g, b, a;
        SDL_GetRenderDrawColor(ov.renderer, &r, &g, &b, &a);
        EXPECT_EQ((Rgba{r, g, b, a}), colour) << "the caller's colour is restored";
    }
}

// The expected rows fit a band from y 260 to 340 with zero at y 300 and 40 pixels per unit. One
// radian is about 57.3 degrees; divided by 250 that gives 0.229, which is negated to -0.229 and
// lands at 300 + 9.2, about y 309. Five radians exceed the limit of 1 and land on the band edge.
TEST_F(PixelTest, SteeringIsNegatedLimitedAndTurnsTheWheel) {
    const NewestSample cases[] = {
        {"one radian left", "SteeringWheelAngle", 1.0f, 391, 309},
        {"one radian right", "SteeringWheelAngle", -1.0f, 391, 290},
        {"five radians left, limited", "SteeringWheelAngle", 5.0f, 391, 340},
        {"five radians right, limited", "SteeringWheelAngle", -5.0f, 391, 260},
    };
    const Rgba colour{255, 200, 100, 255};
    ASSERT_TRUE(sim.start());
    std::vector<std::vector<Rgba>> wheels;  // the wheel square of each case
    for (const NewestSample& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        sim.set(c.variable, c.value);
        ASSERT_TRUE(sim.feed());
        setColour(colour);
        drawSteeringFromRadiusToDegree(ov.renderer, steerings, c.variable, 260, ov.wheel);
        EXPECT_TRUE(near(pixel(c.centreX, c.centreY), colour));
        // The wheel square is x 320..360, y 265..305; above y 296 the graph
        // line does not cross it.
        wheels.emplace_back();
        for (int y = 265; y < 296; ++y)
            for (int x = 320; x < 360; ++x) wheels.back().push_back(pixel(x, y));
        const auto drawn = std::count_if(wheels.back().begin(), wheels.back().end(),
                                         [](Rgba p) { return !(p == kCleared); });
        // The checked area is 40 by 31, that is 1240 pixels, and more than 200 of them must differ
        // from the cleared colour.
        EXPECT_GT(drawn, 200) << "the wheel is drawn";
    }
    // Comparing whole squares for mirrored inputs shows the wheel image depends on the sign of the
    // angle.
    EXPECT_FALSE(wheels[0] == wheels[1]) << "left and right turn the wheel differently";
    EXPECT_FALSE(wheels[2] == wheels[3]);
}

// 0.065 is stored as 1.0 and 0.0325 as 0.5, so the left disc sits at the band top y 350 and the
// right one at 350 + 0.5 * 80 = 390. Each disc lies 9 pixels left of its half's right end: x 191
// for the half ending at 200, x 391 for the half ending at 400.
TEST_F(PixelTest, ShockGraphsStartEightPixelsIntoTheirHalf) {
    const Rgba colour{100, 255, 200, 255};
    ASSERT_TRUE(sim.start());
    sim.set("LFshockDefl", 0.065f);
    sim.set("RFshockDefl", 0.0325f);
    ASSERT_TRUE(sim.feed());
    setColour(colour);
    // The arguments are the history, the label text, the variable, the width 200, the left x, the
    // top y and the step.
    drawTelemetryShockDefl(ov.renderer, LFshockDefl, LFShockText, "LFshockDefl", 200, 0, 350, stepX_half);
    drawTelemetryShockDefl(ov.renderer, RFshockDefl, RFShockText, "RFshockDefl", 200, 200, 350, stepX_half);
    struct Case {
        const char* what;
        int x, y;
        bool drawn;
    };
    const Case cases[] = {
        {"left half, first segment", 8, 430, true},
        // 8 + step - step is a hair under 8 in single precision, so at left 0
        // the line takes pixel 7 as well; at left 200 the sum rounds to 208.
        {"left half, before it", 6, 430, false},
        {"right half, first segment", 208, 430, true},
        {"right half, before it", 207, 430, false},
        {"left disc at 1.0", 191, 350, true},
        {"right disc at 0.5", 391, 390, true},
    };
    // Each case states whether the pixel should match the graph colour within one per channel.
    for (const Case& c : cases)
        EXPECT_EQ(near(pixel(c.x, c.y), colour, 1), c.drawn) << c.what << ": " << pixel(c.x, c.y);
}

// drawSlipAngles takes degrees directly, not from the simulator, and stores them divided by 10 and
// limited to ±1. The band spans y 530 to 610 with zero at 570 and 40 pixels per unit: -3 degrees
// stores -0.3 and lands at 570 + 12 = 582, while 12.5 is limited to 1.0 and lands at the top, y
// 530.
TEST_F(PixelTest, SlipAngleIsScaledByTenAndLimited) {
    const Rgba colour{100, 100, 255, 255};
    struct Case {
        float degrees;
        int centreY;
    };
    for (const Case& c : {Case{-3.0f, 582}, Case{12.5f, 530}}) {
        SCOPED_TRACE(c.degrees);
        clear();
        setColour(colour);
        drawSlipAngles(ov.renderer, c.degrees, 530, stepX);
        EXPECT_TRUE(near(pixel(391, c.centreY), colour));
    }
}

}  // namespace
