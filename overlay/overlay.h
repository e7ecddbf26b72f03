// The overlay's start-up, frame loop and shut-down.
#pragma once

#include <SDL3/SDL.h>

#include "overlay_globals.h"
#include "top_strip.h"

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

// What one pass of the frame loop put on the screen.
enum class PassResult { Nothing, OffPanel, Frame };

// Start-up after the renderer, in two steps because the program connects
// to the simulator between them. First the wheel texture, text engine and
// font (from assets/, relative to the working directory); false, with
// SDL's error, when the text engine cannot be made. A missing image or font
// leaves a null texture or font.
bool setUpDrawing(Overlay& ov);
// Then the top strip's icons and the graphs' label texts.
void setUpWidgets(Overlay& ov);

// What every pass draws first: the whole target in the translucent
// background.
void clearFrame(SDL_Renderer* renderer);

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

// The car's slip angle in degrees; 0 at a speed of 0.5 m/s and below.
float slipAngleInput();

// The whole program: start-up, frame loop, shut-down. Returns the exit code.
int runOverlay();
