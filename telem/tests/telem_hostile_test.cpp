// A simulator that publishes nonsense must never make the client read
// outside the mapped view or write outside its own buffer: every fault
// below ends in the ordinary failure result. Run under ASan to mean it.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "live_fixture.h"

using live_fixture::LiveTest;

namespace {

// Each test starts with the client opened and synchronised on tick 1, and with h pointing into the
// published header so a test can corrupt its fields in place.
class HostileTest : public LiveTest {
protected:
    // Points into the publisher's memory; every loop that calls sim.start fetches it again, so it
    // refers to the layout just built.
    telem_Header* h = nullptr;

    void SetUp() override {
        LiveTest::SetUp();
        ASSERT_TRUE(sim.start(1));
        h = sim.pub.header();
        sim.publish(++tick);
        // The first tick after opening only synchronises the client, so this read returns false
        // even with a sound header.
        ASSERT_FALSE(telem_getNewData(nullptr));  // opened and synchronised on tick 1
    }
    // The next tick, as published, with the header then spoiled by `spoil`.
    void nextTickThen(void (*spoil)(telem_Header*, size_t)) {
        // The tick is published whole first and only then spoiled, so the client's next read sees
        // a new tick together with the broken field.
        sim.publish(++tick);
        spoil(h, sim.pub.size());
    }
};

// The destination length is taken once from the sound layout; a spoiled header that claims a
// longer sample must not make the copy exceed it.
TEST_F(HostileTest, SampleCopiesStayInsideTheViewAndTheDestination) {
    const int length = sim.pub.sampleLength();
    const struct {
        const char* what;
        void (*spoil)(telem_Header*, size_t);
    } cases[] = {
        {"more than four buffers", [](telem_Header* h, size_t) { h->sampleBufCount = 5; }},
        {"offset past the view",
         [](telem_Header* h, size_t size) { h->varBufs[0].sampleOffset = static_cast<int>(size); }},
        {"negative offset", [](telem_Header* h, size_t) { h->varBufs[0].sampleOffset = -64; }},
        {"length past the view", [](telem_Header* h, size_t) { h->sampleLength = INT_MAX; }},
        {"length grown after the size check", [](telem_Header* h, size_t) { h->sampleLength += 4096; }},
        {"negative length", [](telem_Header* h, size_t) { h->sampleLength = -1; }},
    };
    for (const auto& c : cases) {
        // The destination is exactly as long as the client sized it.
        std::vector<char> dest(static_cast<size_t>(length));
        // For "length grown after the size check", the header claims 4096 bytes more than dest
        // holds, so any copy sized from the header would overflow dest.
        nextTickThen(c.spoil);
        EXPECT_FALSE(telem_getNewData(dest.data(), length)) << c.what;
        // After the refused read the client stays open: a rebuilt layout plus one fresh tick is
        // enough for getNewData to return true, with no second synchronising tick.
        ASSERT_TRUE(sim.start(1)) << "restore a sound layout";
        h = sim.pub.header();
        sim.publish(++tick);
        EXPECT_TRUE(telem_getNewData(nullptr)) << c.what << ": recovers with a sound header";
    }
}

TEST_F(HostileTest, SessionTextWithoutANulInsideTheView) {
    const size_t size = sim.pub.size();
    // The last 100 bytes of the view become text with no terminating NUL, so a string scan
    // starting there could only end by reading past the view.
    std::memset(sim.pub.memory() + size - 100, 'a', 100);
    h->sessionInfoOffset = static_cast<int>(size - 100);
    EXPECT_EQ(telem_getSessionInfoStr(), nullptr);
    h->sessionInfoOffset = static_cast<int>(size);
    EXPECT_EQ(telem_getSessionInfoStr(), nullptr);
    h->sessionInfoOffset = -1;
    EXPECT_EQ(telem_getSessionInfoStr(), nullptr);
}

TEST_F(HostileTest, VariableHeadersPastTheView) {
    const int offset = h->varHeaderOffset;
    const struct {
        const char* what;
        int count, offset;
    } cases[] = {
        {"count runs past the view", INT_MAX, offset},
        {"array starts past the view", 3, static_cast<int>(sim.pub.size())},
        {"array straddles the end", 3, static_cast<int>(sim.pub.size()) - 144},
        {"negative offset", 3, -144 * 4},
    };
    for (const auto& c : cases) {
        h->varHeaderCount = c.count;
        h->varHeaderOffset = c.offset;
        EXPECT_EQ(telem_getVarHeaderPtr(), nullptr) << c.what;
        EXPECT_EQ(telem_varNameToIndex("NoSuchName"), -1) << c.what;
        // For the INT_MAX case, c.count - 1 names an entry far beyond the view, so the entry
        // lookup must check bounds and not only the table pointer.
        EXPECT_EQ(telem_getVarHeaderEntry(c.count - 1), nullptr) << c.what;
    }
    // With an impossible count but the sound offset, a lookup still finds Speed at index 0.
    h->varHeaderCount = INT_MAX;
    h->varHeaderOffset = offset;
    EXPECT_EQ(telem_varNameToIndex("Speed"), 0) << "entries inside the view are still found";
}

TEST_F(HostileTest, ClientRefusesImpossibleSampleLengths) {
    const struct {
        const char* what;
        int length;
    } cases[] = {{"zero", 0}, {"negative", -5}, {"past the view", INT_MAX}};
    for (const auto& c : cases) {
        // Shutting down forces a fresh open: the first wait after it only synchronises and returns
        // false, and the next tick carries the spoiled length.
        client->shutdown();
        sim.publish(++tick);
        ASSERT_FALSE(client->waitForData(0));
        sim.publish(++tick);
        h->sampleLength = c.length;
        const int status = client->getStatusID();
        EXPECT_FALSE(client->waitForData(0)) << c.what;
        EXPECT_FALSE(client->waitForData(0)) << c.what;
        EXPECT_EQ(client->getVarFloat(0), 0.0f) << c.what;
        // An unchanged status ID shows that the refused length did not lead to a data buffer being
        // made.
        EXPECT_EQ(client->getStatusID(), status) << c.what << ": no buffer was made";
        ASSERT_TRUE(sim.start(1));
        h = sim.pub.header();
    }
}

}  // namespace
