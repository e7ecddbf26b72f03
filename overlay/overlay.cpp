#include "overlay.h"

#include <SDL3_image/SDL_image.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "borders.h"
#include "graph_widgets.h"
#include "off_panel.h"
#include "telem_utils.h"

namespace {

// The run's state lives as long as the program: the texts it holds are
// never destroyed one by one.
Overlay theOverlay;

int startUpFailed(const char* what, const char* why) {
    std::fprintf(stderr, "telemetry-overlay: cannot create the %s: %s\n", what, why);
    return 1;
}

}  // namespace

bool setUpDrawing(Overlay& ov) {
    SDL_Surface* surface = IMG_Load("assets/wheel-tr.png");
    ov.wheel = SDL_CreateTextureFromSurface(ov.renderer, surface);
    SDL_DestroySurface(surface);
    engine = TTF_CreateRendererTextEngine(ov.renderer);
    if (!engine) return false;
    font = TTF_OpenFont("assets/Zain-Bold.ttf", 18);
    return true;
}

void setUpWidgets(Overlay& ov) {
    topStripSetUp(ov.renderer, ov.strip);
    createLabelTexts();
}

void clearFrame(SDL_Renderer* renderer) {
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 23, 24, 28, 180);
    SDL_RenderClear(renderer);
}

void handleEvent(const SDL_Event& event, Overlay& ov) {
    if (event.type == SDL_EVENT_QUIT) ov.loop.running = false;
    if (event.type == SDL_EVENT_MOUSE_BUTTON_UP && event.button.button == SDL_BUTTON_LEFT) {
        // The flag starts false while the window starts bordered, so the
        // first release asks for the border it already has.
        ov.loop.border = !ov.loop.border;
        SDL_SetWindowBordered(ov.window, ov.loop.border);
    }
}

float slipAngleInput() {
    float slip = 0;
    if (telemValue("Speed") > 0.5f) {
        const float vx = telemValue("VelocityX");
        const float vy = telemValue("VelocityY");
        slip = static_cast<float>(static_cast<double>(std::atan2(vy, vx)) * kDegreesPerRadian);
    }
    return slip;
}

void drawDataFrame(Overlay& ov) {
    SDL_Renderer* r = ov.renderer;
    drawTopStrip(r, ov.strip);
    drawEachBorder(r);
    SDL_SetRenderDrawColor(r, 0, 255, 100, 255);
    drawTelemetry(r, throttles, "Throttle", 400, 80, stepX);
    SDL_SetRenderDrawColor(r, 255, 0, 100, 255);
    drawTelemetry(r, brakes, "Brake", 400, 170, stepX);
    SDL_SetRenderDrawColor(r, 255, 200, 100, 255);
    drawSteeringFromRadiusToDegree(r, steerings, "SteeringWheelAngle", 260, ov.wheel);
    SDL_SetRenderDrawColor(r, 100, 255, 200, 255);
    drawTelemetryShockDefl(r, LFshockDefl, LFShockText, "LFshockDefl", 200, 0, 350, stepX_half);
    SDL_SetRenderDrawColor(r, 100, 255, 200, 255);
    drawTelemetryShockDefl(r, RFshockDefl, RFShockText, "RFshockDefl", 200, 200, 350, stepX_half);
    SDL_SetRenderDrawColor(r, 100, 255, 200, 255);
    drawTelemetryShockDefl(r, LRshockDefl, LRShockText, "LRshockDefl", 200, 0, 440, stepX_half);
    SDL_SetRenderDrawColor(r, 100, 255, 200, 255);
    drawTelemetryShockDefl(r, RRshockDefl, RRShockText, "RRshockDefl", 200, 200, 440, stepX_half);
    drawSessionTimeRow(r, ov.strip);
    const float slip = slipAngleInput();
    SDL_SetRenderDrawColor(r, 100, 100, 255, 255);
    drawSlipAngles(r, slip, 530, stepX);
}

void beginPass(Overlay& ov) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event, ov);
    clearFrame(ov.renderer);
    if (!ov.loop.connected) ov.loop.connected = telem_startup();
}

PassResult endPass(Overlay& ov, bool gotData) {
    if (!gotData || !ov.loop.connected) {
        // The last frame stays on screen until the fourth failing pass since
        // start-up or the last panel replaces it, whatever frames with data
        // came between.
        PassResult result = PassResult::Nothing;
        if (++ov.loop.failures > 3) {
            TTF_SetFontSize(font, 78);
            simOffMessage(ov.renderer);
            SDL_RenderPresent(ov.renderer);
            ov.loop.failures = 0;
            result = PassResult::OffPanel;
        }
        SDL_Delay(32);
        return result;
    }
    drawDataFrame(ov);
    SDL_RenderPresent(ov.renderer);
    SDL_Delay(16);
    return PassResult::Frame;
}

PassResult runPass(Overlay& ov) {
    beginPass(ov);
    const bool gotData = client->waitForData(16);
    return endPass(ov, gotData);
}

int runOverlay() {
    Overlay& ov = theOverlay;
    const bool videoReady = SDL_Init(SDL_INIT_VIDEO);
    // The window's own error would only say that video is not initialised.
    const std::string videoError = videoReady ? "" : std::string("video: ") + SDL_GetError();
    TTF_Init();
    ov.loop.border = false;

    ov.window = SDL_CreateWindow("Video", 400, 650,
                                 SDL_WINDOW_TRANSPARENT | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    if (!ov.window) return startUpFailed("window", videoReady ? SDL_GetError() : videoError.c_str());
    ov.renderer = SDL_CreateRenderer(ov.window, nullptr);
    if (!ov.renderer) {
        const int rc = startUpFailed("renderer", SDL_GetError());
        SDL_DestroyWindow(ov.window);
        return rc;
    }

    // The icon has a load of its own; setUpDrawing loads the image again
    // for the wheel.
    SDL_Surface* icon = IMG_Load("assets/wheel-tr.png");
    SDL_SetWindowIcon(ov.window, icon);
    SDL_DestroySurface(icon);

    if (!setUpDrawing(ov)) {
        const int rc = startUpFailed("text engine", SDL_GetError());
        SDL_DestroyWindow(ov.window);
        SDL_DestroyRenderer(ov.renderer);
        return rc;
    }

    ov.loop.failures = 0;
    ov.loop.connected = telem_startup();
    setUpWidgets(ov);

    ov.loop.running = true;
    while (ov.loop.running) runPass(ov);

    // Destroying the window also destroys its renderer and every texture
    // made on it; the renderer object itself goes next.
    SDL_DestroyWindow(ov.window);
    SDL_DestroyRenderer(ov.renderer);
    TTF_CloseFont(font);
    TTF_DestroyRendererTextEngine(engine);
    return 0;
}
