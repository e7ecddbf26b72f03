// The live client against an in-process simulator: its sample buffer and
// status id through first data, loss, reconnection and length changes, the
// typed reads and the session-information copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "live_fixture.h"

using live_fixture::LiveTest;

namespace {

using ClientTest = LiveTest;

// Nothing has opened the shared memory yet, so every getter must give its not-connected value:
// index 0 from getVarIdx even for a null name, zeros from the typed reads, and 0 from
// getSessionStrVal with dest left as it was. The status id is read first, so the test can show
// that none of these calls raises it.
TEST_F(ClientTest, BeforeTheSimulatorExistsEverythingIsNotConnected) {
    const int status = client->getStatusID();
    EXPECT_FALSE(client->waitForData(0));
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(client->getVarIdx("Speed"), 0);
    EXPECT_EQ(client->getVarIdx(nullptr), 0);
    EXPECT_EQ(client->getVarType(0), 0);
    EXPECT_EQ(client->getVarCount(0), 0);
    EXPECT_FALSE(client->getVarBool(0));
    EXPECT_EQ(client->getVarInt(0), 0);
    EXPECT_EQ(client->getVarFloat(0), 0.0f);
    EXPECT_EQ(client->getVarDouble(0), 0.0);
    char dest[8] = "keep";
    EXPECT_EQ(client->getSessionStrVal("SessionInfo:CurrentSessionNum:", dest, 5), 0);
    EXPECT_STREQ(dest, "keep");
    EXPECT_EQ(client->getStatusID(), status);
}

// The client needs two published samples before it reads one. The first waitForData only opens and
// synchronises. The second allocates the sample buffer, still returns false, and raises the status
// id by one. From the third on, each tick reads back as Speed = 10 + tick, e.g. tick 3 gives
// 13.0f.
TEST_F(ClientTest, FirstDataAllocatesOnceThenSamplesFlow) {
    ASSERT_TRUE(sim.start());
    const int status = client->getStatusID();
    sim.publish(++tick);
    EXPECT_FALSE(client->waitForData(0)) << "the opening call only synchronises";
    sim.publish(++tick);
    EXPECT_FALSE(client->waitForData(0)) << "the allocating call returns false as a rule";
    EXPECT_EQ(client->getStatusID(), status + 1);
    EXPECT_TRUE(client->isConnected());
    // The freshly allocated buffer has not been given a sample yet, so Speed reads 0.0f, not the
    // value published at tick 2.
    EXPECT_EQ(client->getVarFloat(client->getVarIdx("Speed")), 0.0f) << "a new buffer reads as zeros";
    for (int i = 0; i < 3; ++i) {
        sim.publish(++tick);
        ASSERT_TRUE(client->waitForData(0));
        EXPECT_EQ(client->getVarFloat(client->getVarIdx("Speed")), 10.0f + static_cast<float>(tick));
    }
    EXPECT_EQ(client->getStatusID(), status + 1) << "a steady stream allocates nothing";
    // Without a new publish, waitForData(0) finds nothing newer than the last tick it took and
    // returns false, but it keeps the connection and the buffer.
    EXPECT_FALSE(client->waitForData(0)) << "no newer sample";
    EXPECT_TRUE(client->isConnected()) << "still connected, buffer kept";
}

// While disconnected, getVarIdx gives 0, the not-connected result, rather than the -1 of an
// unknown name. The status id stays put until reconnection allocates a buffer again, which happens
// even though the sample length is the same.
TEST_F(ClientTest, LossReleasesTheBufferAndReconnectionRaisesTheStatusId) {
    ASSERT_TRUE(sim.start());
    flowUntilData();
    const int status = client->getStatusID();
    sim.pub.setConnected(false);
    EXPECT_FALSE(client->waitForData(0));
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(client->getVarIdx("Speed"), 0);
    EXPECT_EQ(client->getStatusID(), status);

    sim.pub.setConnected(true);
    flowUntilData();
    EXPECT_EQ(client->getStatusID(), status + 1) << "same sample length, new buffer all the same";
}

// The new layout grows the sample by 256 bytes. The next waitForData must allocate a buffer of the
// new length and return false rather than copy into the old, shorter one. Later samples read
// normally, and the status id has risen exactly once.
TEST_F(ClientTest, SampleLengthChangeReallocatesWithoutWritingTheOldBuffer) {
    ASSERT_TRUE(sim.start());
    flowUntilData();
    const int status = client->getStatusID();
    const int oldLength = sim.pub.sampleLength();
    ASSERT_TRUE(sim.pub.layout(live_fixture::vars(), live_fixture::kSessionInfo, 3, oldLength + 256));
    ASSERT_EQ(sim.pub.sampleLength(), oldLength + 256);
    sim.publish(++tick);
    EXPECT_FALSE(client->waitForData(0)) << "the allocating call";
    EXPECT_EQ(client->getStatusID(), status + 1);
    flowUntilData();
    EXPECT_EQ(client->getVarFloat(client->getVarIdx("Speed")), 10.0f + static_cast<float>(tick));
    EXPECT_EQ(client->getStatusID(), status + 1);
}

// shutdown by itself leaves the status id unchanged; it is the later waitForData calls, reopening
// and allocating a fresh buffer, that raise it.
TEST_F(ClientTest, ShutdownThenWaitReopensWithANewBuffer) {
    ASSERT_TRUE(sim.start());
    flowUntilData();
    const int status = client->getStatusID();
    client->shutdown();
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(client->getStatusID(), status);
    flowUntilData();
    EXPECT_EQ(client->getStatusID(), status + 1);
}

// Each read converts the stored value to the requested type. Raw element 1 holds char -1, which
// reads as int -1 and as bool true. Speed, stored as float 10 + tick, reads as int 10 + tick.
// Valid element indices run from 0 to count - 1.
TEST_F(ClientTest, TypedReadsByIndexAndElement) {
    ASSERT_TRUE(sim.start());
    flowUntilData();
    const int speed = client->getVarIdx("Speed");
    const int temps = client->getVarIdx("Temps");
    const int raw = client->getVarIdx("Raw");
    EXPECT_EQ(client->getVarIdx("Nope"), -1);
    EXPECT_EQ(client->getVarIdx(nullptr), -1);
    EXPECT_EQ(client->getVarType(temps), telem_float);
    EXPECT_EQ(client->getVarCount(temps), 4);
    EXPECT_EQ(client->getVarFloat(temps, 3), 83.0f) << "element count - 1 is read";
    EXPECT_EQ(client->getVarFloat(temps, 4), 0.0f) << "element count is out of range";
    EXPECT_EQ(client->getVarInt(raw, 1), -1);
    EXPECT_TRUE(client->getVarBool(raw, 1));
    EXPECT_EQ(client->getVarDouble(client->getVarIdx("SessionTime")), tick / 60.0);
    EXPECT_EQ(client->getVarInt(client->getVarIdx("Gear")), tick % 7);
    EXPECT_EQ(client->getVarInt(speed), 10 + tick);
    // An unpublished name's -1 reads as the not-connected result.
    EXPECT_EQ(client->getVarFloat(-1), 0.0f);
    EXPECT_EQ(client->getVarType(-1), 0);
    EXPECT_EQ(client->getVarCount(99), 0);
}

// The headers are rewritten behind the client, so it must bound each read by the sample length
// itself. An offset 4 bytes before the end leaves room for float element 0 only. Neither a
// negative offset nor one near INT_MAX with an 8-byte type may be read, and all of these give 0.
TEST_F(ClientTest, ReadsNeverLeaveTheSampleWhenHeadersPointPastIt) {
    ASSERT_TRUE(sim.start());
    flowUntilData();
    const int temps = client->getVarIdx("Temps");
    // vh points at the publisher's live header table, the one the client reads, so each change
    // below applies to the client's next read.
    telem_VarHeader* vh = reinterpret_cast<telem_VarHeader*>(sim.pub.memory() + sim.pub.header()->varHeaderOffset);
    vh[temps].offset = sim.pub.sampleLength() - 4;  // element 1 and on lie past the sample
    EXPECT_EQ(client->getVarFloat(temps, 1), 0.0f);
    vh[temps].offset = -8;
    EXPECT_EQ(client->getVarFloat(temps, 0), 0.0f);
    vh[temps].offset = 0x7ffffff0;
    vh[temps].type = telem_double;
    EXPECT_EQ(client->getVarDouble(temps, 3), 0.0);
}

#ifndef NDEBUG
// In debug builds each out-of-range call must print exactly one assertion message on stderr,
// naming the client source and the position of that check. Moving a check in that source changes
// the expected text, so these cases must be updated with it.
TEST_F(ClientTest, OutOfRangeReadsReportTheirSourceLine) {
    ASSERT_TRUE(sim.start());
    flowUntilData();
    const int temps = client->getVarIdx("Temps");
    const struct {
        const char* what;
        void (*call)(telemClient*, int);
        int line;
    } cases[] = {
        {"type", [](telemClient* c, int) { c->getVarType(-1); }, 116},
        {"count", [](telemClient* c, int) { c->getVarCount(-1); }, 135},
        {"bool entry", [](telemClient* c, int i) { c->getVarBool(i, 4); }, 182},
        {"bool index", [](telemClient* c, int) { c->getVarBool(-1, 0); }, 188},
        {"int entry", [](telemClient* c, int i) { c->getVarInt(i, -1); }, 232},
        {"int index", [](telemClient* c, int) { c->getVarInt(-1, 0); }, 238},
        {"float entry", [](telemClient* c, int i) { c->getVarFloat(i, 4); }, 282},
        {"float index", [](telemClient* c, int) { c->getVarFloat(-1, 0); }, 288},
        {"double entry", [](telemClient* c, int i) { c->getVarDouble(i, 4); }, 332},
        {"double index", [](telemClient* c, int) { c->getVarDouble(-1, 0); }, 338},
    };
    // stderr is captured around each single call, so each case is compared with its own message
    // only; temps supplies a valid index for the element-range cases.
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        c.call(client, temps);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Assertion failed: false, file telem/telem_client, line " + std::to_string(c.line) + "\n")
            << c.what;
    }
}
#endif

// A value of at most limit characters is copied whole and returns 1. A longer one is cut to limit
// characters and returns minus its full length: abcdefg with limit 5 gives "abcde" and -7. Filling
// dest with '#' makes a missing terminator fail STREQ. {1} picks the session whose SessionNum is
// 1.
TEST_F(ClientTest, SessionValuesAreCutToTheLimit) {
    ASSERT_TRUE(sim.start());
    flowUntilData();
    const struct {
        const char* path;
        int limit;
        int result;
        const char* text;
    } cases[] = {
        {"Values:Three:", 5, 1, "abc"},   {"Values:Five:", 5, 1, "abcde"},
        {"Values:Seven:", 5, -7, "abcde"}, {"Values:Empty:", 5, 1, ""},
        {"SessionInfo:Sessions:SessionNum:{1}SessionType:", 18, 1, "Final"},
    };
    for (const auto& c : cases) {
        char dest[32];
        std::memset(dest, '#', sizeof dest);
        EXPECT_EQ(client->getSessionStrVal(c.path, dest, c.limit), c.result) << c.path;
        EXPECT_STREQ(dest, c.text) << c.path;
    }
    char dest[8] = "keep";
    const struct {
        const char* path;
        char* dest;
        int limit;
    } nothing[] = {{"Values:Three:", dest, 0},
                   {"Values:Three:", dest, -1},
                   {nullptr, dest, 5},
                   {"Values:Three:", nullptr, 5},
                   {"Values:Missing:", dest, 5}};
    // A zero or negative limit, a null path or destination, or a missing key each return 0 and
    // write nothing, so dest still reads "keep".
    for (const auto& c : nothing) {
        EXPECT_EQ(client->getSessionStrVal(c.path, c.dest, c.limit), 0);
        EXPECT_STREQ(dest, "keep");
    }
}

}  // namespace
