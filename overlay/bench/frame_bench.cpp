// One frame with data, drawn into a software renderer on a 400x650 surface:
// the whole frame sequence and the rasterising of what it queued.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "overlay.h"
#include "publisher.h"
#include "synthetic_lap.h"
#include "telem_utils.h"

namespace {

// withText false leaves the font out: every text step then draws nothing,
// which shows what the graphs and lines alone cost.
void frameWithData(benchmark::State& state, bool withText) {
    SDL_Surface* surface = SDL_CreateSurface(400, 650, SDL_PIXELFORMAT_ARGB8888);
    Overlay ov;
    ov.renderer = SDL_CreateSoftwareRenderer(surface);
    // The program's start-up after the renderer, without a window or client.
    if (!setUpDrawing(ov)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    setUpWidgets(ov);
    if (!font || !ov.wheel) {
        state.SkipWithError("assets not found: run from the repository root");
        return;
    }

    // A car lapping at 60 Hz: every frame gets a new sample.
    standin::Publisher pub;
    const standin::SyntheticLap lap;
    if (!pub.open() || !pub.layout(standin::SyntheticLap::variables(), lap.sessionInfo(0), 3)) {
        state.SkipWithError("cannot publish telemetry");
        return;
    }
    std::vector<char> sample(static_cast<size_t>(pub.sampleLength()), 0);
    int tick = 0;
    auto nextSample = [&] {
        standin::SyntheticLap::writeSample(pub, lap.stateAt(tick / 60.0), sample.data());
        pub.publish(++tick, sample.data());
        return client->waitForData(0);
    };
    for (int i = 0; i < 10 && !nextSample(); ++i) {
    }
    TTF_Font* const opened = font;
    if (!withText) font = nullptr;

    for (auto _ : state) {
        nextSample();
        clearFrame(ov.renderer);
        drawDataFrame(ov);
        SDL_FlushRenderer(ov.renderer);
    }
    font = opened;
    client->shutdown();
    pub.close();
    SDL_DestroyRenderer(ov.renderer);
    SDL_DestroySurface(surface);
}
void BM_FrameWithData(benchmark::State& state) { frameWithData(state, true); }
void BM_FrameWithDataNoText(benchmark::State& state) { frameWithData(state, false); }
BENCHMARK(BM_FrameWithData)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_FrameWithDataNoText)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    std::error_code error;
    std::filesystem::current_path(SOURCE_DIR, error);
    if (error) {
        std::fprintf(stderr, "%s: %s\n", SOURCE_DIR, error.message().c_str());
        return 1;
    }
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    SDL_Init(SDL_INIT_VIDEO);
    TTF_Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
