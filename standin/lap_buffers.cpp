/*
 * Builds samples whose every 32-bit word is computed from one tick, checks them, and drives a
 * Publisher to write them in a tight loop. The writer loop and fillLapSample both store words
 * through storeWords. sampleIsConsistent recomputes the same words: it gets the tick back from
 * word 0 by multiplying by the multiplier's inverse, then compares every other word. lapBuffers
 * lays the publisher out once, then for consecutive ticks calls beginWrite, fills the first half,
 * sometimes sleeps, fills the second half and calls endWrite.
 */
#include "lap_buffers.h"

#include <chrono>
#include <climits>
#include <cstring>

namespace standin {

namespace {

// The multiplier is odd, so it has an inverse modulo 2^32 and word 0 alone
// gives back the tick (Newton's iteration doubles the correct bits each step).
constexpr uint32_t inverseOf(uint32_t k) {
    // For odd k, k*k is 1 mod 8, so x = k already has 3 correct bits; five steps give 6, 12, 24,
    // 48 bits, which is more than 32.
    uint32_t x = k;
    for (int i = 0; i < 5; ++i)
        x *= 2u - k * x;
    return x;
}
// lapWord(1, 0) is the multiplier itself, because word 0 adds nothing to the product.
constexpr uint32_t kInverse = inverseOf(lapWord(1, 0));
static_assert(lapWord(1, 0) * kInverse == 1u, "inverse of the word multiplier");

// Writes the words with indices from up to, but not including, to; word i goes at byte 4*i. memcpy
// makes no alignment assumption about sample.
void storeWords(int tick, char* sample, int from, int to) {
    for (int i = from; i < to; ++i) {
        const uint32_t w = lapWord(tick, i);
        std::memcpy(sample + 4 * i, &w, 4);
    }
}

}  // namespace

// length / 4 drops a trailing partial word, so up to 3 final bytes are left unwritten.
void fillLapSample(int tick, char* sample, int length) { storeWords(tick, sample, 0, length / 4); }

bool sampleIsConsistent(const char* sample, int length, int* tickOut) {
    if (sample == nullptr || length < 4 || length % 4 != 0)
        return false;
    uint32_t w0;
    std::memcpy(&w0, sample, 4);
    // w0 is tick*K mod 2^32, so w0 times the inverse gives tick back mod 2^32. For example, tick 7
    // stores 7K, and 7K * inverse is 7.
    const int tick = static_cast<int>(w0 * kInverse);
    // With a 4-byte sample this loop never runs, so any single word counts as consistent.
    for (int i = 1; i < length / 4; ++i) {
        uint32_t w;
        std::memcpy(&w, sample + 4 * i, 4);
        if (w != lapWord(tick, i))
            return false;
    }
    // The tick is reported only when every word matched.
    if (tickOut != nullptr)
        *tickOut = tick;
    return true;
}

bool layoutLapBuffers(Publisher& pub, int sampleLength, int bufCount) {
    if (sampleLength < 4 || sampleLength % 4 != 0)
        return false;
    // One int array of sampleLength/4 words, passed with an explicit sampleLength, so the variable
    // covers the sample exactly.
    std::vector<VarSpec> vars = {{"LapWords", telem_int, sampleLength / 4, "Words derived from the tick", ""}};
    return pub.layout(vars, "WeekendInfo:\n TrackName: stand-in ring\n", bufCount, sampleLength);
}

long long lapBuffers(Publisher& pub, const LapRun& run, const std::atomic<bool>* stop) {
    // Writing !(seconds >= 0) also rejects NaN.
    if (run.count < 0 || !(run.seconds >= 0) || run.stallEvery < 0 || run.firstTick < 0 ||
        !layoutLapBuffers(pub, run.sampleLength, run.bufCount))
        return -1;

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(run.seconds));
    const int words = run.sampleLength / 4;
    long long written = 0;
    for (int tick = run.firstTick;; ++tick) {
        if (run.count > 0 && written >= run.count)
            break;
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            break;
        // The clock is read only when written is a multiple of 256, so a timed run can overshoot
        // its deadline by up to 255 samples.
        if (run.seconds > 0 && written % 256 == 0 && Clock::now() >= deadline)
            break;
        char* sample = pub.beginWrite();
        // The first half is words 0 to words/2-1. With stallEvery 1000, the 1000th, 2000th, and so
        // on, samples sleep before the second half.
        storeWords(tick, sample, 0, words / 2);
        // A stall with the buffer half written gives readers time to copy it torn.
        if (run.stallEvery > 0 && (written + 1) % run.stallEvery == 0)
            Sleep(1);
        storeWords(tick, sample, words / 2, words);
        pub.endWrite(tick);
        ++written;
        // Stops here, because ++tick would overflow int.
        if (tick == INT_MAX)
            break;
    }
    return written;
}

}  // namespace standin
