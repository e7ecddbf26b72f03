/*
 * Draws the scrolling line graphs for pedals, steering, shock deflection and slip angle, each from
 * its own fixed-length history. Every draw call first shifts its history one place toward index 0,
 * then stores a new scaled value in the last slot. It then draws one segment per adjacent pair,
 * starting at x = 8 + step, and finishes with a disc at the newest point and a value text. Line
 * colours come from the renderer's current draw colour, which the caller sets. Text uses the
 * shared font, and each call changes its size, so later text depends on what earlier calls left
 * set.
 */
#include "graph_widgets.h"

#include <cstdio>

#include "overlay_globals.h"

// Index 0 holds the oldest value and kHistoryLength - 1 the newest. As zero-initialised globals,
// they plot flat at zero until real values have scrolled in.
float throttles[kHistoryLength];
float brakes[kHistoryLength];
float steerings[kHistoryLength];
float LFshockDefl[kHistoryLength];
float RFshockDefl[kHistoryLength];
float LRshockDefl[kHistoryLength];
float RRshockDefl[kHistoryLength];
float slipAngles[kHistoryLength];

namespace {

constexpr int kNewest = kHistoryLength - 1;
constexpr int kDiscRadius = 4;

// Clamps to [-1, 1]. A NaN fails both comparisons and passes through unchanged.
float limited(float v) {
    if (v > 1) return 1;
    if (v < -1) return -1;
    return v;
}

// y of a stored value: `scale` pixels per unit, value 0 at top + scale.
float plotY(int top, float scale, float stored) {
    return static_cast<float>(top) + (scale - scale * stored);
}

// Makes, draws and destroys one value text.
void drawValueText(const char* buf, size_t size, float points, Uint8 alpha, float x, float y) {
    // A new text object is made and destroyed for each value, so nothing is cached between frames.
    // The length passed is the whole buffer size, not the string length.
    TTF_Text* text = TTF_CreateText(engine, font, buf, size);
    TTF_SetFontSize(font, points);
    TTF_SetTextColor(text, 255, 255, 255, alpha);
    TTF_DrawRendererText(text, x, y);
    TTF_DestroyText(text);
}

}  // namespace

// Drops history[0] and leaves the last slot holding its old value, which every caller overwrites
// right away.
void shiftArray(float* history) {
    for (int i = 1; i < kHistoryLength; ++i) history[i - 1] = history[i];
}

// Tests every point in a 2r by 2r square against the circle's equation and draws those inside. For
// radius 4, that is 64 tests.
void DrawCircle(SDL_Renderer* renderer, int centreX, int centreY, int radius) {
    for (int w = 0; w < radius * 2; ++w) {
        for (int h = 0; h < radius * 2; ++h) {
            const int dx = radius - w;
            const int dy = radius - h;
            // Summed wide: a centre saturated at int's edge by a value far off
            // the band must not overflow.
            if (dx * dx + dy * dy <= radius * radius)
                SDL_RenderPoint(renderer, static_cast<float>(static_cast<long long>(centreX) + dx),
                                static_cast<float>(static_cast<long long>(centreY) + dy));
        }
    }
}

// The stored fraction is printed as a whole percentage: 0.5 prints as "50%".
void pedalValueText(float stored, char* buf, size_t size) {
    std::snprintf(buf, size, "%.0f%%", 100 * stored);
}

// Undoes the steering graph's division by 250: stored -0.5 prints as -125 with the degree mark.
void steeringValueText(float stored, char* buf, size_t size) {
    std::snprintf(buf, size, "%.0f\xC2\xB0", 250 * stored);
}

// Undoes the shock graph's division by 65: stored 0.5 prints as "32.5mm".
void shockValueText(float stored, char* buf, size_t size) {
    std::snprintf(buf, size, "%.1fmm", 65 * stored);
}

// Undoes the slip graph's division by 10: stored 0.35 prints as "3.5" with the degree mark.
void slipValueText(float stored, char* buf, size_t size) {
    std::snprintf(buf, size, "%.1f\xC2\xB0", 10 * stored);
}

void drawTelemetry(SDL_Renderer* renderer, float* history, const char* name, float width, int top,
                   float step) {
    shiftArray(history);
    Uint8 r, g, b, a;
    SDL_GetRenderDrawColor(renderer, &r, &g, &b, &a);
    // Stored as read, with no clamping, so a value outside 0 to 1 plots outside the 80-pixel band.
    history[kNewest] = telemValue(name);

    // Each segment three times, the two offset copies fainter: a thicker,
    // softer line.
    float x = 8 + step;
    // After the loop, x - step is the newest point's x: 8 + (kHistoryLength - 1) * step.
    for (int k = 1; k < kHistoryLength; ++k) {
        const float x0 = x - step;
        const float y0 = plotY(top, 80, history[k - 1]);
        const float y1 = plotY(top, 80, history[k]);
        SDL_SetRenderDrawColor(renderer, r, g, b, a);
        SDL_RenderLine(renderer, x0, y0, x, y1);
        SDL_SetRenderDrawColor(renderer, r, g, b, 200);
        SDL_RenderLine(renderer, x0 + 0.5f, y0 + 0.5f, x + 0.5f, y1 + 0.5f);
        SDL_RenderLine(renderer, x0 - 0.5f, y0 - 0.5f, x - 0.5f, y1 - 0.5f);
        x += step;
    }
    SDL_SetRenderDrawColor(renderer, r, g, b, a);
    DrawCircle(renderer, truncToInt(x - step), truncToInt(plotY(top, 80, history[kNewest])), kDiscRadius);

    char buf[10] = {};
    pedalValueText(history[kNewest], buf, sizeof buf);
    drawValueText(buf, sizeof buf, 18, 200, width - 50, static_cast<float>(top + 5));
}

void drawSteeringFromRadiusToDegree(SDL_Renderer* renderer, float* history, const char* name, int top,
                                    SDL_Texture* wheel) {
    shiftArray(history);
    // Negated: a turn to the left plots below the centre line.
    const float radians = telemValue(name);
    // The angle, times kDegreesPerRadian, is divided by 250, so 250 of those units fill half the
    // band. If that product were 125, the stored value would be -0.5, plotting at top + 60 and
    // reading "-125".
    history[kNewest] = limited(static_cast<float>(-(radians * kDegreesPerRadian / 250)));

    // The wheel turns by the same clamped, negated angle the graph shows, at alpha 155.
    SDL_SetTextureAlphaMod(wheel, 155);
    const SDL_FRect wheelRect{320, static_cast<float>(top + 5), 40, 40};
    SDL_RenderTextureRotated(renderer, wheel, nullptr, &wheelRect, 250 * history[kNewest], nullptr,
                             SDL_FLIP_NONE);

    // Takes its spacing from the global stepX, unlike the other graphs, which receive step as an
    // argument.
    const float step = stepX;
    float x = 8 + step;
    for (int k = 1; k < kHistoryLength; ++k) {
        const float x0 = x - step;
        const float y0 = plotY(top, 40, history[k - 1]);
        const float y1 = plotY(top, 40, history[k]);
        // No colour is set inside this loop, so all three strokes use the caller's draw colour at
        // the caller's alpha.
        SDL_RenderLine(renderer, x0, y0, x, y1);
        SDL_RenderLine(renderer, x0 + 0.5f, y0 + 0.5f, x + 0.5f, y1 + 0.5f);
        SDL_RenderLine(renderer, x0 - 0.5f, y0 - 0.5f, x - 0.5f, y1 - 0.5f);
        x += step;
    }
    DrawCircle(renderer, truncToInt(x - step), truncToInt(plotY(top, 40, history[kNewest])), kDiscRadius);

    char buf[10] = {};
    steeringValueText(history[kNewest], buf, sizeof buf);
    drawValueText(buf, sizeof buf, 18, 155, 360, static_cast<float>(top + 5));
}

void drawTelemetryShockDefl(SDL_Renderer* renderer, float* history, TTF_Text* label, const char* name,
                            float width, int left, int top, float step) {
    shiftArray(history);
    // Multiplying by 1000 and dividing by 65 makes 65 millimetres of deflection equal 1, when the
    // value is in metres. It is not clamped, so larger deflections leave the band.
    history[kNewest] = (telemValue(name) * 1000) / 65;

    const float fleft = static_cast<float>(left);
    float x = 8 + step;
    for (int k = 1; k < kHistoryLength; ++k) {
        SDL_RenderLine(renderer, fleft + (x - step), plotY(top, 80, history[k - 1]), fleft + x,
                       plotY(top, 80, history[k]));
        x += step;
    }
    DrawCircle(renderer, truncToInt(fleft + (x - step)), truncToInt(plotY(top, 80, history[kNewest])),
               kDiscRadius);

    char buf[10] = {};
    shockValueText(history[kNewest], buf, sizeof buf);
    // The value is drawn at 16 points, and then the label is drawn at 14, so both sizes are set
    // here each frame.
    drawValueText(buf, sizeof buf, 16, 200, fleft + (width - 80), static_cast<float>(top + 5));

    TTF_SetFontSize(font, 14);
    TTF_SetTextColor(label, 255, 255, 255, 200);
    TTF_DrawRendererText(label, static_cast<float>(left + 5), static_cast<float>(top + 7));
}

void drawSlipAngles(SDL_Renderer* renderer, float slipAngle, int top, float step) {
    shiftArray(slipAngles);
    Uint8 r, g, b, a;
    SDL_GetRenderDrawColor(renderer, &r, &g, &b, &a);
    // The caller passes the angle in directly, not a variable name. Clamping after the division by
    // 10 makes plus or minus 10 fill the band.
    slipAngles[kNewest] = limited(slipAngle / 10);

    float x = 8 + step;
    for (int k = 1; k < kHistoryLength; ++k) {
        SDL_SetRenderDrawColor(renderer, r, g, b, a);
        SDL_RenderLine(renderer, x - step, plotY(top, 40, slipAngles[k - 1]), x,
                       plotY(top, 40, slipAngles[k]));
        x += step;
    }
    SDL_SetRenderDrawColor(renderer, r, g, b, a);
    DrawCircle(renderer, truncToInt(x - step), truncToInt(plotY(top, 40, slipAngles[kNewest])),
               kDiscRadius);

    char buf[10] = {};
    slipValueText(slipAngles[kNewest], buf, sizeof buf);
    drawValueText(buf, sizeof buf, 18, 200, 350, static_cast<float>(top + 5));

    // Title at the size still set; the scale sits 5 pixels above each line.
    TTF_DrawRendererText(slipAngleTitleText, 15, static_cast<float>(top + 10));
    // The font is left at 12 points on return, so any text drawn afterward must set its own size.
    TTF_SetFontSize(font, 12);
    TTF_DrawRendererText(slipAngleMaxText, 5, static_cast<float>(top - 5));
    TTF_DrawRendererText(slipAngleCenterText, 5, static_cast<float>(top + 35));
    TTF_DrawRendererText(slipAngleMinText, 5, static_cast<float>(top + 75));
}
