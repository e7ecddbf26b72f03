// Torn-copy torture: a writer that laps the sample buffers as fast as it can,
// with samples whose every word tells the tick it belongs to, so a reader
// can prove that each copy it accepted is whole.
#pragma once

#include <atomic>
#include <cstdint>

#include "publisher.h"

namespace standin {

// Word i of the sample of `tick`.
constexpr uint32_t lapWord(int tick, int i) {
    return static_cast<uint32_t>(tick) * 2654435761u + static_cast<uint32_t>(i);
}

// Fills `length` bytes (a multiple of 4) with the words of `tick`.
void fillLapSample(int tick, char* sample, int length);

// True when all `length` bytes (a positive multiple of 4) are the words of
// one tick, which is then stored in *tickOut (when not null).
bool sampleIsConsistent(const char* sample, int length, int* tickOut);

struct LapRun {
    int sampleLength = 4096;  // bytes, a positive multiple of 4
    int bufCount = 3;
    int firstTick = 1;
    long long count = 0;      // samples to write; 0: no limit
    double seconds = 0;       // stop after this long; 0: no limit
    int stallEvery = 1000;    // each n-th sample sleeps 1 ms halfway through; 0: never
};

// Lays `pub` (open) out for the run: one int array that fills the sample.
bool layoutLapBuffers(Publisher& pub, int sampleLength, int bufCount);

// Lays out, then publishes ticks firstTick, firstTick + 1, ... until the
// count or the time is reached, *stop (when not null) turns true or the tick
// would pass INT_MAX. Returns the number of samples written, -1 when the
// run's settings are invalid or the layout fails.
long long lapBuffers(Publisher& pub, const LapRun& run, const std::atomic<bool>* stop);

}  // namespace standin
