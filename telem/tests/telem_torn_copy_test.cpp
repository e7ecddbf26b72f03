// A writer lapping the sample buffers as fast as it can, stalling now and
// then in the middle of a sample, against a reader taking samples: every
// sample the reader accepts must be whole and newer than the one before.
// It asserts consistency only, never timing. TELEM_TORN_SAMPLES sets a
// longer run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "lap_buffers.h"
#include "telem_utils.h"

namespace {

long long samplesToTake() {
    const char* env = std::getenv("TELEM_TORN_SAMPLES");
    return env ? std::atoll(env) : 1'000'000;
}

TEST(TornCopy, EveryAcceptedSampleIsWholeAndNewer) {
    telem_shutdown();
    constexpr int kLength = 4096;
    standin::Publisher pub;
    ASSERT_TRUE(pub.open());
    ASSERT_TRUE(standin::layoutLapBuffers(pub, kLength, 3));

    std::atomic<bool> stop{false};
    standin::LapRun run;
    run.sampleLength = kLength;
    run.bufCount = 3;
    run.stallEvery = 5000;
    long long written = 0;
    std::thread writer([&] { written = standin::lapBuffers(pub, run, &stop); });

    const long long wanted = samplesToTake();
    const telem_CopyStats before = telem_getCopyStats();
    std::vector<char> sample(kLength);
    long long accepted = 0, torn = 0, calls = 0, idle = 0;
    int lastTick = -1;
    // A bound on calls without a new sample, not on time, so a client that
    // never accepts fails instead of hanging, however slow the writer is
    // (under Wine each of its SetEvent calls takes tens of microseconds).
    constexpr long long kMaxIdleCalls = 1'000'000'000;
    while (accepted < wanted && idle < kMaxIdleCalls) {
        ++calls;
        ++idle;
        if (!telem_getNewData(sample.data(), kLength)) continue;
        idle = 0;
        int tick = 0;
        if (!standin::sampleIsConsistent(sample.data(), kLength, &tick)) {
            ++torn;
            continue;
        }
        if (accepted > 0 && tick <= lastTick) {
            ADD_FAILURE() << "accepted tick " << tick << " after " << lastTick;
            break;
        }
        lastTick = tick;
        ++accepted;
    }
    stop = true;
    writer.join();

    const telem_CopyStats after = telem_getCopyStats();
    std::printf("torn-copy run: %lld samples written, %lld accepted (%lld on the first try, %lld on the second), "
                "%lld copies refused as torn, %lld calls\n",
                written, accepted, after.firstTry - before.firstTry, after.secondTry - before.secondTry,
                after.refused - before.refused, calls);
    EXPECT_EQ(torn, 0) << "accepted copies mixing two samples";
    EXPECT_EQ(accepted, wanted);
    telem_shutdown();
    pub.close();
}

}  // namespace
