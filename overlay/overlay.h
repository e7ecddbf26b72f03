// The overlay's shared globals, its start-up, frame loop and shut-down.
#pragma once

#include <cmath>

#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>

#include "telem_client.h"
#include "top_strip.h"

extern telemClient* client;
extern TTF_TextEngine* engine;
extern TTF_Font* font;

extern TTF_Text* LFShockText;
extern TTF_Text* RFShockText;
extern TTF_Text* LRShockText;
extern TTF_Text* RRShockText;
extern TTF_Text* slipAngleTitleText;
extern TTF_Text* slipAngleMinText;
extern TTF_Text* slipAngleCenterText;
extern TTF_Text* slipAngleMaxText;

struct LoopState {
    bool running = true;
    bool border = false;     // the value last passed to SDL_SetWindowBordered
    bool connected = false;  // set by our own telem_startup calls, never cleared
    int failures = 0;        // failing passes since start-up or the last off panel
};

// Everything the run keeps from start-up to shut-down.
struct Overlay {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* wheel = nullptr;
    TopStrip strip;
    LoopState loop;
};

// Element 0 of a telemetry variable as float; 0 for a name the simulator
// does not publish.
inline float telemValue(const char* name) {
    return client->getVarFloat(client->getVarIdx(name), 0);
}

// Truncation toward zero. Telemetry can hold any float, and a cast outside
// int's range is undefined: NaN gives 0, the rest saturates.
inline int truncToInt(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(v);
}

// What one pass of the frame loop put on the screen.
enum class PassResult { Nothing, OffPanel, Frame };

// The eight label texts of the graphs, on `engine` and `font`.
void createLabelTexts();

// Applies one event: quit ends the loop after this pass, a left-button
// release flips the border.
void handleEvent(const SDL_Event& event, Overlay& ov);

// One pass of the frame loop, in its two halves around the client's wait so
// that a test can choose what the wait returned.
void beginPass(Overlay& ov);
PassResult endPass(Overlay& ov, bool gotData);
PassResult runPass(Overlay& ov);

// The drawing of a frame with data, without presenting it.
void drawDataFrame(Overlay& ov);

// The car's slip angle in degrees, 0 at walking pace and below.
float slipAngleInput();

// The whole program: start-up, frame loop, shut-down. Returns the exit code.
int runOverlay();
