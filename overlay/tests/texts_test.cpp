// The texts a driver reads: times, the held top-strip texts and when they
// change, the graphs' value texts, the session label and the fixed labels.
#include <algorithm>
#include <cmath>
#include <functional>

#include "graph_widgets.h"
#include "overlay_fixture.h"
#include "top_strip.h"

using overlay_fixture::OverlayTest;

namespace {

// Each field has at least two digits, and the output is cut to the buffer like snprintf. For
// 3725.9 seconds that is 1 hour, 2 minutes and 5 seconds. For -61, the truncating parts give 0
// hours, -1 minute and -1 second.
TEST(TimeToStr, HoursMinutesSecondsCutToTheBuffer) {
    struct Case {
        float seconds;
        const char* text;
    };
    const Case cases[] = {
        {3725.9f, "01:02:05"},  // fractions dropped
        {0.0f, "00:00:00"},
        {604800.0f, "168:00:0"},  // the unlimited time: 168 hours, cut to 8 characters
        {-61.0f, "00:-1:-1"},
        {NAN, "00:00:00"},
    };
    for (const Case& c : cases) {
        // Eight characters and the terminator, so a three-digit hour loses the last seconds digit.
        char buf[9];
        timeToStr(c.seconds, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.seconds;
    }
}

using TextTest = OverlayTest;

// WindVel is published in m/s, and the text is remade only when the unrounded speed is at least 1
// km/h from the last one shown. In the first run, 10.4 gives "10"; 11.3 is 0.9 away and keeps
// "10"; 11.6 is 1.2 away and rounds to "12"; 12.5 is 0.9 from 11.6 and keeps "12".
TEST_F(TextTest, WindSpeedFollowsTheUnroundedSpeedInStepsOfOneKmh) {
    struct Step {
        float kmh;
        const char* text;
    };
    const std::vector<std::vector<Step>> runs = {
        {{10.4f, "10 km/h"}, {11.3f, "10 km/h"}, {11.6f, "12 km/h"}, {12.5f, "12 km/h"}},
        {{12.5f, "13 km/h"}},  // rounded half away from zero
        {{0.0f, "0 km/h"}},    // 1.0 away from the starting -1: made in the first frame
    };
    ASSERT_TRUE(sim.start());
    for (const auto& run : runs) {
        // A fresh strip for each run, so every run starts from the initial held value of -1.
        TopStrip strip;
        topStripSetUp(ov.renderer, strip);
        for (const Step& s : run) {
            sim.set("WindVel", static_cast<float>(s.kmh / 3.6));
            ASSERT_TRUE(sim.feed());
            drawTopStrip(ov.renderer, strip);
            EXPECT_EQ(shown(strip.windSpeedText), s.text) << s.kmh << " km/h";
        }
        // These texts belong to the local strip, which TearDown does not destroy.
        for (TTF_Text* t : {strip.windSpeedText, strip.airTempText, strip.trackTempText, strip.humidityText})
            TTF_DestroyText(t);
    }
}

// The air and track texts are remade only when the value moves more than 0.1 from the last value
// shown. For track, 20.12 is 0.08 from 20.04 and keeps "20.0C", while 20.15 is 0.11 away and is
// remade. Humidity is a fraction shown as a truncated whole percent, so 0.457 shows 45. Fuel is
// formatted every frame and cut to seven characters, which drops the "L" from 12345.6.
TEST_F(TextTest, TemperaturesHumidityAndFuelAsShownUnderTheirIcons) {
    struct Frame {
        float air, track, humidity, fuel;
        const char *airText, *trackText, *humidityText, *fuelText;
    };
    const Frame frames[] = {
        // -1.05 is within 0.1 of the starting -1: no air text yet.
        {-1.05f, 20.04f, 0.457f, 12.34f, "", "20.0C", "45%", "12.3L"},
        {-0.96f, 20.12f, 0.459f, 0.0f, "", "20.0C", "45%", "0.0L"},
        {0.0f, 20.15f, 0.46f, 12345.6f, "0.0C", "20.1C", "46%", "12345.6"},
        {0.05f, 19.9f, 0.0f, -1.0f, "0.0C", "19.9C", "0%", "-1.0L"},
        // Percentages beyond int's range: the whole range apart, cut to 7 characters.
        {0.05f, 19.9f, -1e30f, -1.0f, "0.0C", "19.9C", "-214748", "-1.0L"},
        {0.05f, 19.9f, 1e30f, -1.0f, "0.0C", "19.9C", "2147483", "-1.0L"},
    };
    ASSERT_TRUE(sim.start());
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.air);
        sim.set("AirTemp", f.air);
        sim.set("TrackTemp", f.track);
        sim.set("RelativeHumidity", f.humidity);
        sim.set("FuelLevel", f.fuel);
        ASSERT_TRUE(sim.feed());
        clear();
        drawTopStrip(ov.renderer, ov.strip);
        EXPECT_EQ(shown(ov.strip.airTempText), f.airText);
        // Under the air-temperature icon, right of where the wind text can reach.
        const int inked = count(50, 34, 76, 52, [](overlay_fixture::Rgba p) { return !(p == overlay_fixture::kCleared); });
        EXPECT_EQ(inked > 0, *f.airText != '\0') << inked;
        EXPECT_EQ(shown(ov.strip.trackTempText), f.trackText);
        EXPECT_EQ(shown(ov.strip.humidityText), f.humidityText);
        // Fuel has a character buffer rather than a text object, so the buffer itself is compared.
        EXPECT_STREQ(ov.strip.fuelBuf, f.fuelText);
    }
}

// The remaining time and the total are formatted like timeToStr. The total row adds a leading
// slash and the same eight-character cut of the 168-hour time.
TEST_F(TextTest, SessionTimesShowRemainingThenSlashTotal) {
    ASSERT_TRUE(sim.start());
    sim.set("SessionTimeRemain", 1805.5f);
    sim.set("SessionTimeTotal", 604800.0f);
    ASSERT_TRUE(sim.feed());
    drawSessionTimeRow(ov.renderer, ov.strip);
    EXPECT_STREQ(ov.strip.remainTime, "00:30:05");
    EXPECT_STREQ(ov.strip.totalRow, "/168:00:0");
}

// Feeds one value to one graph and returns its value text.
struct Widget {
    const char* name;
    float* history;
    // Receives the wheel texture; only the steering widget uses it.
    std::function<void(SDL_Renderer*, SDL_Texture*)> draw;
    // Formats a stored history value, in the graph's own scale, into a buffer of the given size.
    void (*text)(float, char*, size_t);
};

// Each graph stores its value in its own scale, and its text turns that back into real units.
// Pedals store the raw value, shown as a whole percent. Steering stores the negated radians in
// degrees over 250, limited to ±1. Shock deflection stores metres over 0.065, unlimited, shown in
// mm with one decimal. For example, 0.1 / 0.065 = 1.538462, and 1.538462 * 65 = 100.0mm.
TEST_F(TextTest, GraphValueTextsShowTheStoredValueInTheGraphsUnits) {
    const Widget throttle{"Throttle", throttles,
                          [](SDL_Renderer* r, SDL_Texture*) { drawTelemetry(r, throttles, "Throttle", 400, 80, stepX); },
                          pedalValueText};
    const Widget brake{"Brake", brakes,
                       [](SDL_Renderer* r, SDL_Texture*) { drawTelemetry(r, brakes, "Brake", 400, 170, stepX); },
                       pedalValueText};
    const Widget steering{"SteeringWheelAngle", steerings,
                          [](SDL_Renderer* r, SDL_Texture* wheel) {
                              drawSteeringFromRadiusToDegree(r, steerings, "SteeringWheelAngle", 260, wheel);
                          },
                          steeringValueText};
    const Widget shock{"RRshockDefl", RRshockDefl,
                       [](SDL_Renderer* r, SDL_Texture*) {
                           drawTelemetryShockDefl(r, RRshockDefl, RRShockText, "RRshockDefl", 200, 200, 440, stepX_half);
                       },
                       shockValueText};
    struct Case {
        const Widget* widget;
        float value;
        float stored;
        const char* text;
    };
    const Case cases[] = {
        {&throttle, 0.574f, 0.574f, "57%"},
        {&throttle, 1.0f, 1.0f, "100%"},
        {&throttle, 1.2f, 1.2f, "120%"},
        {&brake, -0.1f, -0.1f, "-10%"},
        {&throttle, 1e30f, 1e30f, "100000003"},  // far off the window; the text cut to 9 bytes
        {&steering, 0.0f, -0.0f, "-0\xC2\xB0"},  // a negated zero keeps its sign
        {&steering, 1.0f, -0.229183f, "-57\xC2\xB0"},
        {&steering, -1.0f, 0.229183f, "57\xC2\xB0"},
        {&steering, 5.0f, -1.0f, "-250\xC2\xB0"},
        {&steering, -5.0f, 1.0f, "250\xC2\xB0"},
        {&shock, 0.065f, 1.0f, "65.0mm"},
        {&shock, 0.0325f, 0.5f, "32.5mm"},
        {&shock, 0.1f, 1.538462f, "100.0mm"},
        {&shock, -0.01f, -0.153846f, "-10.0mm"},
        {&shock, -1e7f, -1.538462e8f, "-10000000"},
    };
    ASSERT_TRUE(sim.start());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.widget->name) + " " + std::to_string(c.value));
        sim.set(c.widget->name, c.value);
        ASSERT_TRUE(sim.feed());
        c.widget->draw(ov.renderer, ov.wheel);
        const float stored = c.widget->history[kHistoryLength - 1];
        // The tolerance grows with the value's size, so the very large stored shock value is
        // compared relatively.
        EXPECT_NEAR(stored, c.stored, 1e-5 * std::max(1.0f, std::fabs(c.stored)));
        // At most nine bytes of text; the degree sign takes two of them.
        char buf[10];
        c.widget->text(stored, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text);
    }

    struct Slip {
        float degrees, stored;
        const char* text;
    };
    // Slip stores degrees over 10, limited to ±1, and its text shows that value times 10 with one
    // decimal; -180 is limited to -1.0, shown as -10.0°.
    for (const Slip& s : {Slip{12.5f, 1.0f, "10.0\xC2\xB0"}, Slip{-3.0f, -0.3f, "-3.0\xC2\xB0"},
                          Slip{-180.0f, -1.0f, "-10.0\xC2\xB0"}}) {
        drawSlipAngles(ov.renderer, s.degrees, 530, stepX);
        EXPECT_NEAR(slipAngles[kHistoryLength - 1], s.stored, 1e-6) << s.degrees;
        char buf[10];
        slipValueText(slipAngles[kHistoryLength - 1], buf, sizeof buf);
        EXPECT_STREQ(buf, s.text);
    }
}

// Brake, WindVel and RelativeHumidity are left out of the published layout. The newest brake
// sample is preset to 0.7 so that reading 0 shows it was overwritten rather than left alone. The
// wind text is made because 0 is 1.0 from the initial -1.
TEST_F(TextTest, AVariableTheSimulatorDoesNotPublishReadsAsZero) {
    ASSERT_TRUE(sim.start(overlay_fixture::kSessionInfo, {"Brake", "WindVel", "RelativeHumidity"}));
    brakes[kHistoryLength - 1] = 0.7f;
    ASSERT_TRUE(sim.feed());
    drawTelemetry(ov.renderer, brakes, "Brake", 400, 170, stepX);
    EXPECT_EQ(brakes[kHistoryLength - 1], 0.0f);
    char buf[10];
    pedalValueText(brakes[kHistoryLength - 1], buf, sizeof buf);
    EXPECT_STREQ(buf, "0%");
    drawTopStrip(ov.renderer, ov.strip);
    EXPECT_EQ(shown(ov.strip.windSpeedText), "0 km/h");
    EXPECT_EQ(shown(ov.strip.humidityText), "0%");
}

// Above 0.5 the results match atan2(VelocityY, VelocityX) in degrees. For example, atan2(0.5, -10)
// = 180 - 2.8624 = 177.1376.
TEST_F(TextTest, SlipAngleComesFromTheVelocitiesAboveWalkingPace) {
    struct Case {
        float speed, vx, vy, degrees;
    };
    const Case cases[] = {
        {0.5f, 10.0f, 1.0f, 0.0f},  // not above 0.5
        {0.6f, 10.0f, 1.0f, 5.710593f},
        {0.6f, 20.0f, -2.0f, -5.710593f},
        {0.6f, 0.0f, 1.0f, 90.0f},  // passed on unlimited
        {0.6f, -10.0f, 0.5f, 177.1376f},
    };
    ASSERT_TRUE(sim.start());
    for (const Case& c : cases) {
        sim.set("Speed", c.speed);
        sim.set("VelocityX", c.vx);
        sim.set("VelocityY", c.vy);
        ASSERT_TRUE(sim.feed());
        EXPECT_NEAR(slipAngleInput(), c.degrees, 1e-4) << c.speed << " " << c.vx << " " << c.vy;
    }
}

// Builds session info with the given CurrentSessionNum line (or none at all), session 0 as
// Practice, session 1 as type1, and the extra entries appended.
std::string sessionText(const char* currentLine, const char* type1 = "Race", const char* extra = "") {
    return std::string("SessionInfo:\n") + currentLine + " Sessions:\n - SessionNum: 0\n   SessionType: Practice\n" +
           " - SessionNum: 1\n   SessionType: " + type1 + "\n" + extra;
}

// The label is looked up only when the current number differs from the held one, and the number is
// kept only when a type is found for it. An empty number equals the cleared held number, so
// nothing is made at first. In the last step, "123" is cut to "12", session 12's type is looked
// up, and that type is cut to 18 characters.
TEST_F(TextTest, SessionLabelIsMadeOncePerSessionNumber) {
    struct Step {
        const char* what;
        std::string sessionInfo;
        const char* label;   // what the label shows afterwards
        const char* number;  // the number it was made for
    };
    const Step steps[] = {
        {"empty number, as at start", sessionText(" CurrentSessionNum:\n"), "", ""},
        {"first number", sessionText(" CurrentSessionNum: 1\n"), "Race", "1"},
        {"same number, other type: not looked up again", sessionText(" CurrentSessionNum: 1\n", "Qualify"),
         "Race", "1"},
        {"next session", sessionText(" CurrentSessionNum: 0\n"), "Practice", "0"},
        {"no number found: unchanged", sessionText(""), "Practice", "0"},
        {"no type for the number: unchanged", sessionText(" CurrentSessionNum: 7\n"), "Practice", "0"},
        {"the type appears later", sessionText(" CurrentSessionNum: 7\n", "Race", " - SessionNum: 7\n   SessionType: Warmup\n"),
         "Warmup", "7"},
        {"long number and type cut", sessionText(" CurrentSessionNum: 123\n", "Race",
                                                 " - SessionNum: 12\n   SessionType: Lone Qualifying Sprint\n"),
         "Lone Qualifying Sp", "12"},
    };
    // Starts with the first step's info; each step then replaces it before feeding.
    ASSERT_TRUE(sim.start(steps[0].sessionInfo.c_str()));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(sim.pub.setSessionInfo(s.sessionInfo));
        ASSERT_TRUE(sim.feed());
        writeSessionType();
        EXPECT_EQ(shown(sessionTypeText), s.label);
        EXPECT_STREQ(old_currentSessionNumber, s.number);
    }
    Uint8 r, g, b, a;
    // The label is made in opaque 255, 204, 0.
    ASSERT_TRUE(TTF_GetTextColor(sessionTypeText, &r, &g, &b, &a));
    EXPECT_EQ((overlay_fixture::Rgba{r, g, b, a}), (overlay_fixture::Rgba{255, 204, 0, 255}));

    // Once the client is shut down, no number is found, so both the label and the held number stay
    // as they were.
    telemClient::instance()->shutdown();
    writeSessionType();
    EXPECT_EQ(shown(sessionTypeText), "Lone Qualifying Sp") << "not connected: nothing found, nothing changes";
    EXPECT_STREQ(old_currentSessionNumber, "12");
}

// setUpWidgets in SetUp makes these labels: the shock labels in opaque white, the slip title with
// alpha 200, and the slip scale labels with alpha 220.
TEST_F(TextTest, LabelTextsAndTheirColours) {
    struct Case {
        TTF_Text* text;
        const char* shows;
        overlay_fixture::Rgba colour;
    };
    const Case cases[] = {
        {LFShockText, "LFShockDef", {255, 255, 255, 255}},
        {RFShockText, "RFShockDef", {255, 255, 255, 255}},
        {LRShockText, "LRShockDef", {255, 255, 255, 255}},
        {RRShockText, "RRShockDef", {255, 255, 255, 255}},
        {slipAngleTitleText, "SlipAngle", {255, 255, 255, 200}},
        {slipAngleMinText, "-10\xC2\xB0", {255, 255, 255, 220}},
        {slipAngleCenterText, "0\xC2\xB0", {255, 255, 255, 220}},
        {slipAngleMaxText, "10\xC2\xB0", {255, 255, 255, 220}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(c.text), c.shows);
        Uint8 r, g, b, a;
        ASSERT_TRUE(TTF_GetTextColor(c.text, &r, &g, &b, &a));
        EXPECT_EQ((overlay_fixture::Rgba{r, g, b, a}), c.colour) << c.shows;
    }
}

}  // namespace
