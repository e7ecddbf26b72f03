// The shared-memory connection against an in-process simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>
#include <atomic>

#include "live_fixture.h"
#include "telem_typed_read.h"

using live_fixture::LiveTest;

namespace {

// Fixture on top of LiveTest, whose `sim` publishes into shared memory; the helpers size sample
// buffers and read back values from that memory or from a copied sample.
class ConnectionTest : public LiveTest {
protected:
    // A zero-filled buffer exactly one published sample long, so a copy made by telem_getNewData
    // fills it with nothing to spare.
    std::vector<char> buf() { return std::vector<char>(static_cast<size_t>(sim.pub.sampleLength())); }
    // Reads Speed at the publisher's own offset; memcpy avoids an unaligned or type-punned float
    // load from a char buffer.
    float speedIn(const std::vector<char>& sample) {
        float v;
        std::memcpy(&v, sample.data() + sim.pub.varOffset("Speed"), sizeof v);
        return v;
    }
    // A reference into the published header, so a test can rewrite a buffer's tick in place and
    // the client sees it on its next call.
    telem_VarBuf& entry(int i) { return sim.pub.header()->varBufs[i]; }
};

// No simulator was started, so there is nothing to open: every call fails, every pointer getter
// gives null and every name lookup gives -1.
TEST_F(ConnectionTest, NoSimulatorMeansNothingOpensAndNothingIsReturned) {
    EXPECT_FALSE(telem_startup());
    EXPECT_FALSE(telem_getNewData(nullptr));
    EXPECT_FALSE(telem_waitForDataReady(0, nullptr));
    EXPECT_FALSE(telem_waitForDataReady(-1, nullptr)) << "a negative time never sleeps without limit";
    EXPECT_FALSE(telem_isConnected());
    EXPECT_EQ(telem_getHeader(), nullptr);
    EXPECT_EQ(telem_getSessionInfoStr(), nullptr);
    EXPECT_EQ(telem_getVarHeaderPtr(), nullptr);
    EXPECT_EQ(telem_getVarHeaderEntry(0), nullptr);
    EXPECT_EQ(telem_getData(0), nullptr);
    EXPECT_EQ(telem_varNameToIndex("Speed"), -1);
    EXPECT_EQ(telem_varNameToOffset("Speed"), -1);
}

TEST_F(ConnectionTest, FirstCallOnlySynchronisesThenNewerTicksAreTaken) {
    ASSERT_TRUE(sim.start());
    sim.publish(5);
    auto sample = buf();
    // The '#' filling shows whether any byte was copied, which the count on the next line checks.
    std::fill(sample.begin(), sample.end(), '#');
    // The call that opens the connection records the current tick only.
    EXPECT_FALSE(telem_getNewData(sample.data()));
    EXPECT_EQ(std::count(sample.begin(), sample.end(), '#'), static_cast<long>(sample.size())) << "nothing copied";
    // Startup now succeeds, but it keeps the tick already recorded, so tick 5 still counts as seen
    // and the next call takes nothing.
    EXPECT_TRUE(telem_startup());
    EXPECT_FALSE(telem_getNewData(sample.data()));
    sim.publish(6);
    EXPECT_TRUE(telem_getNewData(sample.data()));
    // The simulator publishes Speed as 10 plus the tick, so tick 6 gives 16.
    EXPECT_FLOAT_EQ(speedIn(sample), 16.0f);
    EXPECT_FALSE(telem_getNewData(sample.data())) << "the same tick is not taken twice";
}

// Ticks {7, 9, 9, 3}: the highest, 9, is in buffers 1 and 2, and buffer 1 should be chosen; its
// Speed was set to 100 + 1.
TEST_F(ConnectionTest, NewestBufferIsTheLowerIndexOfTheHighestTicks) {
    ASSERT_TRUE(sim.start(4));
    ASSERT_TRUE(telem_startup());
    EXPECT_FALSE(telem_getNewData(nullptr));  // synchronise on tick 0
    const int ticks[4] = {7, 9, 9, 3};
    for (int i = 0; i < 4; ++i) {
        entry(i).tickCount = ticks[i];
        // A distinct Speed in each buffer shows which buffer the copy came from.
        float speed = 100.0f + static_cast<float>(i);
        std::memcpy(sim.pub.memory() + entry(i).sampleOffset + sim.pub.varOffset("Speed"), &speed, sizeof speed);
    }
    auto sample = buf();
    ASSERT_TRUE(telem_getNewData(sample.data()));
    EXPECT_FLOAT_EQ(speedIn(sample), 101.0f);
}

// After tick 501, a tick of 200 is lower than the one recorded. The call takes nothing and records
// 200, so 201 counts as new.
TEST_F(ConnectionTest, TickGoingBackwardsResynchronises) {
    ASSERT_TRUE(sim.start(1));
    ASSERT_TRUE(telem_startup());
    entry(0).tickCount = 500;
    EXPECT_FALSE(telem_getNewData(nullptr));
    entry(0).tickCount = 501;
    EXPECT_TRUE(telem_getNewData(nullptr));
    entry(0).tickCount = 200;  // a new simulator run
    EXPECT_FALSE(telem_getNewData(nullptr));
    entry(0).tickCount = 201;
    EXPECT_TRUE(telem_getNewData(nullptr));
}

// With a null destination the call still records the tick as taken; it only skips the copy.
TEST_F(ConnectionTest, NullDestinationTakesTheTickWithoutCopying) {
    ASSERT_TRUE(sim.start());
    sim.publish(1);
    ASSERT_FALSE(telem_getNewData(nullptr));
    sim.publish(2);
    EXPECT_TRUE(telem_getNewData(nullptr));
    auto sample = buf();
    EXPECT_FALSE(telem_getNewData(sample.data())) << "tick 2 counts as taken";
    sim.publish(3);
    EXPECT_TRUE(telem_getNewData(sample.data()));
}

// A buffer rewritten during both tries: nothing is taken and the tick stays,
// so the same sample is taken once it holds still.
TEST_F(ConnectionTest, CopyTornTwiceTakesNothingAndKeepsTheTick) {
    ASSERT_TRUE(sim.start(2));
    sim.publish(1);
    ASSERT_FALSE(telem_getNewData(nullptr));  // synchronised on tick 1
    auto sample = buf();
    // The rewriter shows the newest tick only for an instant between long
    // rewrites, so a call that chooses the buffer almost always finds both
    // tries torn. Should a whole copy come first, the next tick is tried.
    for (int next = 2; next < 22; ++next) {
        sim.publish(next);
        // Publish filled one of the two buffers with tick `next`; the rewriter below churns that
        // buffer.
        const int newest = entry(0).tickCount == next ? 0 : 1;
        int& tick = entry(newest).tickCount;
        // `stop` ends the rewriter. `rewriting` holds back the calls until the first marked
        // rewrite has begun.
        std::atomic<bool> stop{false}, rewriting{false};
        std::thread rewriter([&] {
            while (!stop) {
                // The marker tick shows the buffer as being written. It stays for the 200-step
                // spin, then `next` is restored for only an instant.
                __atomic_store_n(&tick, standin::kTickBeingWritten, __ATOMIC_RELEASE);
                rewriting = true;
                // The volatile counter keeps the empty spin from being optimised away.
                for (volatile int spin = 0; spin < 200; spin = spin + 1) {
                }
                __atomic_store_n(&tick, next, __ATOMIC_RELEASE);
            }
        });
        while (!rewriting) std::this_thread::yield();
        // The loop stops at the first refused copy, at the first sample taken, or after 100
        // million calls. Each refusal raises telem_getCopyStats().refused.
        const long long refusedBefore = telem_getCopyStats().refused;
        bool took = false;
        for (long long calls = 0; telem_getCopyStats().refused == refusedBefore && !took && calls < 100'000'000;
             ++calls)
            took = telem_getNewData(sample.data());
        stop = true;
        rewriter.join();
        // Once the rewriter has ended, put the tick back so the buffer holds still for the check
        // that follows.
        __atomic_store_n(&tick, next, __ATOMIC_RELEASE);
        // A whole copy got through before any refusal, so this tick tells nothing; the next one is
        // tried.
        if (took) continue;
        ASSERT_GT(telem_getCopyStats().refused, refusedBefore);
        EXPECT_TRUE(telem_getNewData(sample.data())) << "the refused call must not have taken tick " << next;
        EXPECT_FLOAT_EQ(speedIn(sample), 10.0f + static_cast<float>(next));
        return;
    }
    GTEST_SKIP() << "twenty times a whole copy came before any refusal";
}

// While the connected bit is clear, even a newer tick (50) is not taken. Setting the bit again
// makes the next call synchronise on 50, so only 51 is new.
TEST_F(ConnectionTest, ClearedConnectedBitResetsTheTickAndTakesNothing) {
    ASSERT_TRUE(sim.start());
    sim.publish(1);
    ASSERT_FALSE(telem_getNewData(nullptr));
    sim.pub.setConnected(false);
    sim.publish(50);
    EXPECT_FALSE(telem_getNewData(nullptr));
    EXPECT_FALSE(telem_isConnected());
    sim.pub.setConnected(true);
    EXPECT_FALSE(telem_getNewData(nullptr)) << "first call after the reset synchronises";
    sim.publish(51);
    EXPECT_TRUE(telem_getNewData(nullptr));
}

TEST_F(ConnectionTest, StartupWithMappingButNoEventKeepsWhatItOpened) {
    // The named mapping exists before the simulator, so startup finds the mapping but no event and
    // must report failure with no header.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, standin::kMappingSize,
                                        TELEM_MEMMAPFILENAME);
    ASSERT_NE(mapping, nullptr);
    EXPECT_FALSE(telem_startup());
    EXPECT_EQ(telem_getHeader(), nullptr) << "not initialised without the event";

    ASSERT_TRUE(sim.start());  // creates the event, reuses the mapping
    sim.publish(3);
    EXPECT_TRUE(telem_startup());
    EXPECT_NE(telem_getHeader(), nullptr);
    EXPECT_FALSE(telem_getNewData(nullptr)) << "the event step reset the tick";
    sim.publish(4);
    EXPECT_TRUE(telem_getNewData(nullptr));
    // A second startup with everything open returns true without touching the recorded tick, so
    // tick 4 is not taken again.
    EXPECT_TRUE(telem_startup()) << "everything open: nothing changes";
    EXPECT_FALSE(telem_getNewData(nullptr)) << "the tick was left alone";
    CloseHandle(mapping);
}

TEST_F(ConnectionTest, ConnectedUntilThirtyWholeSecondsWithoutASample) {
#ifdef _WIN32
    GTEST_SKIP() << "the runtime's _time64 cannot be replaced on Windows";
#endif
    // Static, so the lambda with no captures can reach it; the last sample is taken with the clock
    // at 1,000,000.
    static __time64_t now = 1'000'000;
    platform_setClock([] { return now; });
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(telem_startup());
    sim.publish(1);
    ASSERT_FALSE(telem_getNewData(nullptr));
    sim.publish(2);
    ASSERT_TRUE(telem_getNewData(nullptr));

    const struct {
        __time64_t elapsed;
        bool connected;
    } cases[] = {{0, true}, {29, true}, {30, false}, {-5, true}};
    for (const auto& c : cases) {
        now = 1'000'000 + c.elapsed;
        EXPECT_EQ(telem_isConnected(), c.connected) << c.elapsed << " s";
    }

    // The time of the last sample survives a shut-down.
    now = 1'000'010;
    // Shutdown reports not connected. After startup, 10 s since the sample kept from before counts
    // as connected again.
    telem_shutdown();
    EXPECT_FALSE(telem_isConnected());
    ASSERT_TRUE(telem_startup());
    EXPECT_TRUE(telem_isConnected());
}

TEST_F(ConnectionTest, ShutdownClosesEverythingAndStartupReopens) {
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(telem_startup());
    ASSERT_NE(telem_getHeader(), nullptr);
    telem_shutdown();
    EXPECT_EQ(telem_getHeader(), nullptr);
    EXPECT_EQ(telem_getSessionInfoStr(), nullptr);
    EXPECT_EQ(telem_getVarHeaderEntry(0), nullptr);
    EXPECT_EQ(telem_getVarHeaderPtr(), nullptr);
    EXPECT_EQ(telem_getData(0), nullptr);
    EXPECT_EQ(telem_varNameToIndex("Speed"), -1);
    EXPECT_EQ(telem_varNameToOffset("Speed"), -1);
    EXPECT_FALSE(telem_isConnected());
    telem_shutdown();  // safe with nothing open

    // After reopening, the first call synchronises on tick 1 again, and only tick 2 is new.
    sim.publish(1);
    EXPECT_TRUE(telem_startup());
    EXPECT_FALSE(telem_getNewData(nullptr));
    sim.publish(2);
    EXPECT_TRUE(telem_getNewData(nullptr));
}

TEST_F(ConnectionTest, WaitReturnsAtOnceWithANewerSampleAndAfterTheEventOtherwise) {
    ASSERT_TRUE(sim.start());
    sim.publish(1);
    // The first wait opens the connection and records tick 1, so even a zero wait gives false.
    ASSERT_FALSE(telem_waitForDataReady(0, nullptr));  // opens and synchronises
    sim.publish(2);
    // Tick 2 is already newer than the recorded tick, so this returns true without waiting out the
    // 1000 ms.
    EXPECT_TRUE(telem_waitForDataReady(1000, nullptr));
    EXPECT_FALSE(telem_waitForDataReady(0, nullptr));
    EXPECT_FALSE(telem_waitForDataReady(-1, nullptr)) << "a negative time never waits without limit";
}

TEST_F(ConnectionTest, AccessorsAndNameLookups) {
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(telem_startup());
    const telem_Header* h = telem_getHeader();
    ASSERT_NE(h, nullptr);
    // Entry 0 is the start of the variable header array. Indexes outside [0, varHeaderCount) give
    // null.
    EXPECT_EQ(telem_getVarHeaderPtr(), telem_getVarHeaderEntry(0));
    EXPECT_EQ(telem_getVarHeaderEntry(-1), nullptr);
    EXPECT_EQ(telem_getVarHeaderEntry(h->varHeaderCount), nullptr);
    EXPECT_STREQ(telem_getVarHeaderEntry(1)->name, "Gear");
    EXPECT_STREQ(telem_getSessionInfoStr(), live_fixture::kSessionInfo);
    // Buffer 0's data lies sampleOffset bytes past the start of the header, that is, of the mapped
    // memory.
    EXPECT_EQ(telem_getData(0), reinterpret_cast<const char*>(h) + h->varBufs[0].sampleOffset);

    EXPECT_EQ(telem_varNameToIndex("Gear"), 1);
    EXPECT_EQ(telem_varNameToOffset("Gear"), sim.pub.varOffset("Gear"));
    EXPECT_EQ(telem_varNameToIndex("gear"), -1) << "names are case-sensitive";
    EXPECT_EQ(telem_varNameToIndex("Gea"), -1);
    EXPECT_EQ(telem_varNameToIndex(nullptr), -1);
    EXPECT_EQ(telem_varNameToOffset(nullptr), -1);
}

// Two variables are named "Dup" (index 0 and 1), and one name fills all 32 bytes (index 2). The
// lower index wins. A query longer than 32 characters matches on its first 32, but the
// 31-character prefix does not.
TEST_F(ConnectionTest, NamesCompareOnAtMost32CharactersAndTheFirstMatchWins) {
    const std::string full32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // fills the name field
    std::vector<standin::VarSpec> vars = {
        {"Dup", telem_int, 1, "", ""}, {"Dup", telem_float, 1, "", ""}, {full32, telem_float, 1, "", ""}};
    // Opened and laid out directly instead of by sim.start, so that this variable list is
    // published.
    ASSERT_TRUE(sim.pub.open());
    ASSERT_TRUE(sim.pub.layout(vars, "x:\n", 1));
    ASSERT_TRUE(telem_startup());
    EXPECT_EQ(telem_varNameToIndex("Dup"), 0);
    EXPECT_EQ(telem_varNameToOffset("Dup"), sim.pub.varOffset("Dup"));
    EXPECT_EQ(telem_varNameToIndex(full32.c_str()), 2);
    EXPECT_EQ(telem_varNameToIndex((full32 + "-and-more").c_str()), 2) << "only 32 characters count";
    EXPECT_EQ(telem_varNameToIndex(full32.substr(0, 31).c_str()), -1);
}

}  // namespace
