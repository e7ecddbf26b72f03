#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../telem/tests/child_process.h"
#include "lap_buffers.h"
#include "platform.h"
#include "publisher.h"
#include "synthetic_lap.h"
#include "telem_typed_read.h"
#include "yaml_parser.h"

using standin::CarState;
using standin::kSessionInfoCapacity;
using standin::kTickBeingWritten;
using standin::LapRun;
using standin::Publisher;
using standin::SyntheticLap;
using standin::VarSpec;

namespace {

// Used to turn radians into degrees for the slip bounds and as the upper limit of the wind
// direction.
constexpr double kPi = 3.14159265358979323846;

// Object names; by default of this process only, so tests never meet a
// running simulator.
struct TestNames {
    // The process id in both names keeps two test processes running at once from sharing objects.
    // The Local prefix puts the names in the session's own namespace.
    std::string map = "Local\\StandinTest_" + std::to_string(getpid()) + "_map";
    std::string event = "Local\\StandinTest_" + std::to_string(getpid()) + "_event";
};

// A second holder of the objects, opened the way a client opens them.
struct ReaderView {
    HANDLE mapping = nullptr;
    HANDLE event = nullptr;
    const char* mem = nullptr;

    // Each object is opened only if the one before it succeeded: mapping, then view, then event.
    // ok() therefore only has to test the event. The writable form is used by the restart test,
    // which forges a leftover status through this view.
    explicit ReaderView(const TestNames& names, bool writable = false) {
        const DWORD access = writable ? FILE_MAP_WRITE : FILE_MAP_READ;
        mapping = OpenFileMappingA(access, FALSE, names.map.c_str());
        if (mapping != nullptr)
            mem = static_cast<const char*>(MapViewOfFile(mapping, access, 0, 0, 0));
        if (mem != nullptr)
            event = OpenEventA(SYNCHRONIZE, FALSE, names.event.c_str());
    }
    // Each handle is checked for null because the constructor may have stopped partway. Handles
    // are released in the reverse order of opening.
    ~ReaderView() {
        if (event != nullptr)
            CloseHandle(event);
        if (mem != nullptr)
            UnmapViewOfFile(mem);
        if (mapping != nullptr)
            CloseHandle(mapping);
    }
    // Copying is deleted so that two objects never close the same handles twice.
    ReaderView(const ReaderView&) = delete;
    ReaderView& operator=(const ReaderView&) = delete;
    bool ok() const { return event != nullptr; }

    const telem_Header* header() const { return reinterpret_cast<const telem_Header*>(mem); }
    // The tick is read atomically with acquire order because the publisher changes it while this
    // process reads it. Buffer reads made after it cannot move ahead of it.
    int tick(int buf) const { return __atomic_load_n(&header()->varBufs[buf].tickCount, __ATOMIC_ACQUIRE); }
    int status() const { return __atomic_load_n(&header()->statusFlags, __ATOMIC_ACQUIRE); }
    // Variable headers form an array at varHeaderOffset. `i` is not checked here, so callers keep
    // it below varHeaderCount.
    const telem_VarHeader* var(int i) const {
        return reinterpret_cast<const telem_VarHeader*>(mem + header()->varHeaderOffset) + i;
    }
    // Names are compared over at most TELEM_MAX_STRING bytes because a name that fills the field
    // has no NUL. The first match is returned, and nullptr when none matches.
    const telem_VarHeader* find(const char* name) const {
        for (int i = 0; i < header()->varHeaderCount; ++i)
            if (std::strncmp(var(i)->name, name, TELEM_MAX_STRING) == 0)
                return var(i);
        return nullptr;
    }
    // The buffer a client copies: the highest tick, the lowest index among equals.
    int newest() const {
        // The strict comparison keeps the earlier index on a tie. For example, ticks {5, 7, 7}
        // give buffer 1.
        int best = 0;
        for (int i = 1; i < header()->sampleBufCount; ++i)
            if (tick(best) < tick(i))
                best = i;
        return best;
    }
};

// Each handle is closed at once so that the check itself does not keep a name alive. Reports true
// if either of the two objects still exists.
bool namesExist(const TestNames& n) {
    HANDLE m = OpenFileMappingA(FILE_MAP_READ, FALSE, n.map.c_str());
    HANDLE e = OpenEventA(SYNCHRONIZE, FALSE, n.event.c_str());
    if (m != nullptr)
        CloseHandle(m);
    if (e != nullptr)
        CloseHandle(e);
    return m != nullptr || e != nullptr;
}

class PublisherTest : public ::testing::Test {
protected:
    // Every test starts with a fresh Publisher opened under fresh names; if open fails, the test
    // stops here.
    void SetUp() override { ASSERT_TRUE(pub.open(names.map.c_str(), names.event.c_str())); }

    // Lays out the model's variables with the session text that makes session 1 current.
    bool layoutLap(int bufCount, int sampleLength = 0) {
        return pub.layout(SyntheticLap::variables(), SyntheticLap().sessionInfo(1), bufCount,
                          sampleLength);
    }
    // Maps a pointer returned by beginWrite back to its buffer index by comparing it with each
    // sampleOffset. Returns -1 when no buffer starts there.
    int bufferOf(const char* sample) {
        for (int i = 0; i < pub.header()->sampleBufCount; ++i)
            if (pub.memory() + pub.header()->varBufs[i].sampleOffset == sample)
                return i;
        return -1;
    }

    TestNames names;
    Publisher pub;
};

TEST_F(PublisherTest, LayoutDescribesVariablesTextAndBuffersWithinTheMapping) {
    const std::vector<VarSpec> vars = SyntheticLap::variables();
    const std::string text = SyntheticLap().sessionInfo(1);
    // The same publisher is laid out again for every legal buffer count, so layout has to work on
    // one that is already laid out.
    for (int bufCount = 1; bufCount <= TELEM_MAX_BUFS; ++bufCount) {
        SCOPED_TRACE(bufCount);
        ASSERT_TRUE(pub.layout(vars, text, bufCount));
        const telem_Header* h = pub.header();
        EXPECT_EQ(h->statusFlags & telem_stConnected, telem_stConnected);
        EXPECT_EQ(h->sampleBufCount, bufCount);
        EXPECT_EQ(h->sampleLength, pub.sampleLength());
        // 144 is both where the variable headers begin and, in the check further down, the size of
        // one header entry.
        EXPECT_EQ(h->varHeaderOffset, 144);
        ASSERT_EQ(h->varHeaderCount, int(vars.size()));
        EXPECT_EQ(h->sessionInfoLength, kSessionInfoCapacity);

        // Variables: as declared, aligned, inside the sample, not overlapping.
        std::vector<std::pair<int, int>> spans;
        const auto* entries = reinterpret_cast<const telem_VarHeader*>(pub.memory() + h->varHeaderOffset);
        for (size_t i = 0; i < vars.size(); ++i) {
            const telem_VarHeader& e = entries[i];
            SCOPED_TRACE(vars[i].name);
            EXPECT_EQ(std::string(e.name, strnlen(e.name, TELEM_MAX_STRING)), vars[i].name);
            EXPECT_EQ(e.type, vars[i].type);
            EXPECT_EQ(e.count, vars[i].count);
            EXPECT_EQ(e.offset, pub.varOffset(vars[i].name.c_str()));
            const int width = telem_VarTypeBytes[e.type];
            // An offset that is a multiple of the type's width keeps each value naturally aligned;
            // for example, a double sits on an 8-byte boundary.
            EXPECT_EQ(e.offset % width, 0);
            EXPECT_LE(e.offset + e.count * width, h->sampleLength);
            spans.push_back({e.offset, e.offset + e.count * width});
        }
        // After sorting by start, comparing each span only with the next one proves no two spans
        // overlap.
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); ++i)
            EXPECT_LE(spans[i - 1].second, spans[i].first);

        // The text, NUL-terminated inside its area, after the variable headers.
        EXPECT_GE(h->sessionInfoOffset, h->varHeaderOffset + h->varHeaderCount * 144);
        const char* area = pub.memory() + h->sessionInfoOffset;
        // The search is bounded by sessionInfoLength, so a missing terminator fails the test
        // instead of reading past the area.
        ASSERT_NE(std::memchr(area, '\0', size_t(h->sessionInfoLength)), nullptr);
        EXPECT_EQ(std::string(area), text);

        // Buffers: aligned, after the text, inside the mapping, apart.
        std::vector<int> starts;
        for (int b = 0; b < bufCount; ++b) {
            const int off = h->varBufs[b].sampleOffset;
            EXPECT_EQ(h->varBufs[b].tickCount, 0);
            EXPECT_EQ(off % 64, 0);
            EXPECT_GE(off, h->sessionInfoOffset + h->sessionInfoLength);
            EXPECT_LE(size_t(off) + size_t(h->sampleLength), pub.size());
            starts.push_back(off);
        }
        std::sort(starts.begin(), starts.end());
        // Starts at least sampleLength apart mean no two buffers share a byte.
        for (size_t b = 1; b < starts.size(); ++b)
            EXPECT_GE(starts[b] - starts[b - 1], h->sampleLength);
    }
}

TEST_F(PublisherTest, LayoutKeepsAFullLengthNameAndAWiderSample) {
    // Fills every byte of the name field, leaving no room for a NUL; the check below therefore
    // compares all TELEM_MAX_STRING bytes.
    const std::string name32(TELEM_MAX_STRING, 'N');
    ASSERT_TRUE(pub.layout({{"Gear", telem_int}, {name32, telem_double, 2}}, "", 2, 1000));
    EXPECT_EQ(pub.header()->sampleLength, 1000);
    // The + 1 selects the second entry, the double array.
    const auto* e = reinterpret_cast<const telem_VarHeader*>(pub.memory() + 144) + 1;
    EXPECT_EQ(std::string(e->name, TELEM_MAX_STRING), name32);
    EXPECT_EQ(e->offset, 8);  // after the int, on an 8-byte boundary
}

TEST_F(PublisherTest, LayoutRefusesBadInputAndLeavesTheMemoryAsItWas) {
    ASSERT_TRUE(layoutLap(3));
    // Takes a snapshot of the whole mapping after a good layout. Every rejected call below must
    // leave every byte as it was, so layout has to check all of its input before it writes
    // anything.
    const std::vector<char> before(pub.memory(), pub.memory() + pub.size());
    const std::vector<VarSpec> good = {{"Speed", telem_float}};
    struct Case {
        const char* what;
        std::vector<VarSpec> vars;
        std::string text;
        int bufCount;
        int sampleLength;
    };
    // Each case breaks exactly one rule with otherwise valid input. For example, a 3-byte sample
    // cannot hold a 4-byte float, and 60000 doubles make each of the three buffers 480000 bytes
    // long.
    const Case cases[] = {
        {"no buffer", good, "", 0, 0},
        {"five buffers", good, "", 5, 0},
        {"negative sample length", good, "", 3, -1},
        {"sample shorter than its variables", good, "", 3, 3},
        {"empty name", {{"", telem_float}}, "", 3, 0},
        {"33-byte name", {{std::string(33, 'x'), telem_float}}, "", 3, 0},
        {"name with a NUL", {{std::string("a\0b", 3), telem_float}}, "", 3, 0},
        {"type 6", {{"X", 6}}, "", 3, 0},
        {"type -1", {{"X", -1}}, "", 3, 0},
        {"count 0", {{"X", telem_float, 0}}, "", 3, 0},
        {"64-byte description", {{"X", telem_float, 1, std::string(64, 'd')}}, "", 3, 0},
        {"32-byte unit", {{"X", telem_float, 1, "", std::string(32, 'u')}}, "", 3, 0},
        {"text without room for its NUL", good, std::string(kSessionInfoCapacity, 'a'), 3, 0},
        {"text with a NUL inside", good, std::string("a:\0b\n", 5), 3, 0},
        {"buffers past the mapping", {{"Big", telem_double, 60000}}, "", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(pub.layout(c.vars, c.text, c.bufCount, c.sampleLength));
        EXPECT_TRUE(std::equal(before.begin(), before.end(), pub.memory()));
    }
    // A publisher that was never opened refuses a layout as well.
    Publisher closed;
    EXPECT_FALSE(closed.layout(good, "", 3));
}

TEST_F(PublisherTest, WritesTheOldestBufferAndNeverTheNewest) {
    for (int bufCount = 1; bufCount <= TELEM_MAX_BUFS; ++bufCount) {
        SCOPED_TRACE(bufCount);
        // Laps 256-byte samples through each legal buffer count in turn.
        ASSERT_TRUE(standin::layoutLapBuffers(pub, 256, bufCount));
        ReaderView reader(names);
        ASSERT_TRUE(reader.ok());
        // Before each write, the test records every buffer's tick. It then checks that the buffer
        // handed out had the lowest tick and carries the marker while it is being filled. With
        // more than one buffer, it must also not be the one a reader would copy. After endWrite it
        // becomes the newest.
        for (int tick = 1; tick <= 12; ++tick) {
            std::vector<int> old;
            for (int b = 0; b < bufCount; ++b)
                old.push_back(reader.tick(b));
            char* sample = pub.beginWrite();
            const int b = bufferOf(sample);
            ASSERT_GE(b, 0);
            EXPECT_EQ(old[size_t(b)], *std::min_element(old.begin(), old.end()));
            EXPECT_EQ(reader.tick(b), kTickBeingWritten);
            if (bufCount > 1) {
                EXPECT_NE(reader.newest(), b);
            }
            standin::fillLapSample(tick, sample, 256);
            ASSERT_TRUE(pub.endWrite(tick));
            EXPECT_EQ(reader.newest(), b);
        }
        // Each buffer holds the whole sample of its tick, the last ticks published.
        std::set<int> held;
        for (int b = 0; b < bufCount; ++b) {
            int tick = 0;
            EXPECT_TRUE(standin::sampleIsConsistent(reader.mem + reader.header()->varBufs[b].sampleOffset,
                                                    256, &tick));
            EXPECT_EQ(tick, reader.tick(b));
            held.insert(tick);
        }
        std::set<int> expected;
        for (int tick = 12; tick > 12 - bufCount; --tick)
            expected.insert(tick);
        EXPECT_EQ(held, expected);
    }
}

TEST_F(PublisherTest, PublishRotatesThroughTheBuffersAndSignals) {
    ASSERT_TRUE(layoutLap(3));
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, names.event.c_str());
    ASSERT_NE(event, nullptr);
    // A zero timeout only polls the event. It must not be signalled before the first publish and
    // must be signalled after each one.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    std::vector<char> sample(size_t(pub.sampleLength()), 0);
    for (int tick = 1; tick <= 5; ++tick) {
        // A different throttle for each tick lets each buffer's contents be matched to the tick it
        // records.
        float throttle = 0.1f * tick;
        std::memcpy(sample.data() + pub.varOffset("Throttle"), &throttle, 4);
        ASSERT_TRUE(pub.publish(tick, sample.data()));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << tick;
    }
    CloseHandle(event);
    std::multiset<int> ticks;
    for (int b = 0; b < 3; ++b) {
        const telem_VarBuf& buf = pub.header()->varBufs[b];
        ticks.insert(buf.tickCount);
        float throttle;
        std::memcpy(&throttle, pub.memory() + buf.sampleOffset + pub.varOffset("Throttle"), 4);
        EXPECT_FLOAT_EQ(throttle, 0.1f * buf.tickCount);
    }
    // Five publishes into three buffers leave exactly the last three ticks, each once.
    EXPECT_EQ(ticks, (std::multiset<int>{3, 4, 5}));
}

TEST_F(PublisherTest, PublishRefusesWhatItCannotWrite) {
    char sample[64] = {};
    // Before any layout, both publish and beginWrite refuse.
    EXPECT_FALSE(pub.publish(1, sample));  // nothing laid out
    EXPECT_EQ(pub.beginWrite(), nullptr);
    ASSERT_TRUE(standin::layoutLapBuffers(pub, 64, 2));
    EXPECT_FALSE(pub.publish(1, nullptr));
    // The marker value is reserved for a buffer being written, so it cannot be published as a real
    // tick.
    EXPECT_FALSE(pub.publish(kTickBeingWritten, sample));
    EXPECT_FALSE(pub.endWrite(1));  // no write begun
    for (int b = 0; b < 2; ++b)
        EXPECT_EQ(pub.header()->varBufs[b].tickCount, 0);
}

TEST_F(PublisherTest, SessionTextIsReplacedInPlace) {
    // The text laid out first is the model's session text, which is longer than the nine-character
    // replacement below.
    ASSERT_TRUE(layoutLap(2));
    const char* area = pub.memory() + pub.header()->sessionInfoOffset;
    ASSERT_TRUE(pub.setSessionInfo("A:\n B: 1\n"));
    EXPECT_STREQ(area, "A:\n B: 1\n");
    // Nothing of the longer text before it lingers after the NUL.
    EXPECT_TRUE(std::all_of(area + 9, area + kSessionInfoCapacity, [](char c) { return c == 0; }));
    // A text of exactly the capacity has no room for its NUL. It is refused, and the previous text
    // stays.
    EXPECT_FALSE(pub.setSessionInfo(std::string(kSessionInfoCapacity, 'x')));
    EXPECT_STREQ(area, "A:\n B: 1\n");
}

TEST_F(PublisherTest, CloseClearsTheConnectedBitAndTheLastHolderRemovesTheNames) {
    ASSERT_TRUE(layoutLap(3));
    {
        // The reader's handles keep the mapping alive after close. Close clears only the connected
        // bit, so the rest of the header can still be read.
        ReaderView reader(names);
        ASSERT_TRUE(reader.ok());
        EXPECT_EQ(reader.status() & telem_stConnected, telem_stConnected);
        pub.close();
        EXPECT_FALSE(pub.isOpen());
        EXPECT_EQ(reader.status() & telem_stConnected, 0);
        EXPECT_EQ(reader.header()->varHeaderCount, int(SyntheticLap::variables().size()));
    }
    // Once the reader's scope ends, no holder is left, and both names are gone.
    EXPECT_FALSE(namesExist(names));
}

TEST_F(PublisherTest, RestartWhileAReaderHoldsTheMappingPublishesIntoTheSameMemory) {
    ASSERT_TRUE(layoutLap(3));
    std::vector<char> sample(size_t(pub.sampleLength()), 0);
    ASSERT_TRUE(pub.publish(500, sample.data()));

    // Opened writable so that the connected bit can be set again after close.
    ReaderView reader(names, true);
    ASSERT_TRUE(reader.ok());
    pub.close();
    ASSERT_EQ(reader.status() & telem_stConnected, 0);
    // What a publisher killed mid-run would leave behind.
    __atomic_store_n(&const_cast<telem_Header*>(reader.header())->statusFlags, telem_stConnected,
                     __ATOMIC_RELEASE);

    Publisher again;
    ASSERT_TRUE(again.open(names.map.c_str(), names.event.c_str()));
    // open must clear the leftover bit before any layout, so a client does not read the old header
    // as live.
    EXPECT_EQ(reader.status() & telem_stConnected, 0) << "stale connected bit survived open";
    ASSERT_TRUE(standin::layoutLapBuffers(again, 128, 2));
    std::vector<char> words(128);
    standin::fillLapSample(7, words.data(), 128);
    // The new publisher lays out and publishes into the memory the reader still maps, and the
    // reader sees the new layout below.
    ASSERT_TRUE(again.publish(7, words.data()));

    const telem_Header* h = reader.header();
    EXPECT_EQ(reader.status() & telem_stConnected, telem_stConnected);
    EXPECT_EQ(h->varHeaderCount, 1);
    EXPECT_EQ(h->sampleBufCount, 2);
    EXPECT_EQ(h->sampleLength, 128);
    ASSERT_NE(reader.find("LapWords"), nullptr);
    const int b = reader.newest();
    // Ticks start over after a restart, so a reader cannot assume a tick only grows while the
    // names exist.
    EXPECT_EQ(reader.tick(b), 7);  // lower than before the restart
    int tick = 0;
    EXPECT_TRUE(standin::sampleIsConsistent(reader.mem + h->varBufs[b].sampleOffset, 128, &tick));
    EXPECT_EQ(tick, 7);
}

TEST(SampleIsConsistent, AcceptsOneTickAndRejectsMixesAndBadLengths) {
    const int n = 64;
    auto whole = [&](int tick) {
        std::vector<char> s(n);
        standin::fillLapSample(tick, s.data(), n);
        return s;
    };
    // Covers zero, negative and extreme ticks. `out` starts as ~tick so that an output left
    // unwritten would fail the check.
    for (int tick : {0, 1, 7, 123456789, INT_MAX, -5}) {
        int out = ~tick;
        EXPECT_TRUE(standin::sampleIsConsistent(whole(tick).data(), n, &out)) << tick;
        EXPECT_EQ(out, tick);
    }
    // A copy torn between two samples, wherever the tear falls.
    for (int split : {4, 32, 60}) {
        std::vector<char> mixed = whole(8);
        // Takes the first `split` bytes from tick 9 and the rest from tick 8.
        std::memcpy(mixed.data(), whole(9).data(), size_t(split));
        EXPECT_FALSE(standin::sampleIsConsistent(mixed.data(), n, nullptr)) << split;
    }
    std::vector<char> flipped = whole(8);
    // Flipping a single bit is enough to reject a sample.
    flipped[37] ^= 1;
    EXPECT_FALSE(standin::sampleIsConsistent(flipped.data(), n, nullptr));
    const std::vector<char> zeros(n, 0);
    // A sample of all zero bytes is rejected even though the tick-0 sample above is accepted, so a
    // tick-0 sample is not all zeros.
    EXPECT_FALSE(standin::sampleIsConsistent(zeros.data(), n, nullptr));
    // Lengths 0 and 6 are rejected, as is a null sample; the output pointer may be null.
    EXPECT_FALSE(standin::sampleIsConsistent(whole(8).data(), 0, nullptr));
    EXPECT_FALSE(standin::sampleIsConsistent(whole(8).data(), 6, nullptr));
    EXPECT_FALSE(standin::sampleIsConsistent(nullptr, n, nullptr));
}

TEST_F(PublisherTest, LapBuffersHonoursCountStopAndBadSettings) {
    LapRun run;
    run.sampleLength = 256;
    run.count = 777;
    // With count 777 the call reports 777 ticks written, and the highest tick in any buffer is
    // 777.
    EXPECT_EQ(standin::lapBuffers(pub, run, nullptr), 777);
    int newest = INT_MIN;
    for (int b = 0; b < run.bufCount; ++b)
        newest = std::max(newest, pub.header()->varBufs[b].tickCount);
    EXPECT_EQ(newest, 777);

    std::atomic<bool> stop{true};
    run.count = 0;
    // With the stop flag already set and count 0, the call reports that no ticks were written.
    EXPECT_EQ(standin::lapBuffers(pub, run, &stop), 0);

    run.firstTick = INT_MAX - 2;
    // Ticks INT_MAX - 2 through INT_MAX make three; the run stops there rather than wrapping past
    // INT_MAX.
    EXPECT_EQ(standin::lapBuffers(pub, run, nullptr), 3);  // ends at the largest tick

    // Lengths of 0, 6 and 3000000 are all refused, and the call returns -1.
    for (int length : {0, 6, 3000000}) {
        LapRun bad;
        bad.sampleLength = length;
        EXPECT_EQ(standin::lapBuffers(pub, bad, nullptr), -1) << length;
    }
}

// A reader following the client's rule copies while the writer laps the
// buffers; every copy it accepts must be one whole sample of the tick it read.
// With one buffer the writer always rewrites the newest, the harshest case.
TEST_F(PublisherTest, ReaderNeverAcceptsATornCopyWhileTheWriterLapsTheBuffers) {
    constexpr int kLength = 4096;
    for (int bufCount = 1; bufCount <= TELEM_MAX_BUFS; ++bufCount) {
        SCOPED_TRACE(bufCount);
        ASSERT_TRUE(standin::layoutLapBuffers(pub, kLength, bufCount));
        ReaderView reader(names);
        ASSERT_TRUE(reader.ok());

        std::atomic<bool> done{false};
        long accepted = 0, torn = 0, bad = 0;
        std::thread copier([&] {
            std::vector<char> copy(kLength);
            // INT_MAX makes the first pass only record the tick it sees. A copy is tried only when
            // a tick above the last accepted one shows up.
            int last = INT_MAX;
            while (!done.load()) {
                const int b = reader.newest();
                const int t = reader.tick(b);
                // A drop in the newest tick only resets `last`, so later copies are judged against
                // the lower value.
                if (t < last) {
                    last = t;
                } else if (t > last) {
                    const int before = reader.tick(b);
                    std::memcpy(copy.data(), reader.mem + reader.header()->varBufs[b].sampleOffset, kLength);
                    // The fence keeps the second tick read from moving ahead of the copy. If the
                    // tick is unchanged on both sides, no rewrite ended or began in between.
                    __atomic_thread_fence(__ATOMIC_ACQUIRE);
                    const int after = reader.tick(b);
                    // A try that lies wholly inside a rewrite reads the marker
                    // twice; it is below the tick the buffer was chosen for.
                    if (before != after || before < t) {
                        ++torn;
                        continue;
                    }
                    int tick = 0;
                    if (!standin::sampleIsConsistent(copy.data(), kLength, &tick) || tick != before)
                        ++bad;
                    ++accepted;
                    last = before;
                }
            }
        });
        LapRun run;
        run.sampleLength = kLength;
        run.bufCount = bufCount;
        run.count = 100000;
        run.stallEvery = 500;
        EXPECT_EQ(standin::lapBuffers(pub, run, nullptr), run.count);
        done = true;
        copier.join();
        EXPECT_EQ(bad, 0) << accepted << " accepted, " << torn << " torn";
        // With one buffer, every copy may overlap a rewrite, so accepting none is allowed in that
        // case.
        if (bufCount > 1) {
            EXPECT_GT(accepted, 0);
        }
    }
}

// Reads element `i` of a published variable through its header, as a client does.
double readVar(const ReaderView& r, const char* sample, const char* name, int i = 0) {
    const telem_VarHeader* v = r.find(name);
    if (v == nullptr)
        return NAN;
    return telem_read::asDouble(sample + v->offset, v->type, i);
}

TEST_F(PublisherTest, SampleCarriesTheStateInEachVariablesType) {
    const SyntheticLap model(30.0);
    // A moment with a non-zero session and the car in the pit lane.
    const CarState c = model.stateAt(20 * model.lapTime() + 2.0);
    ASSERT_NE(c.sessionNum, 0);
    ASSERT_TRUE(c.onPitRoad);
    std::vector<VarSpec> vars = SyntheticLap::variables();
    // Once as laid out, once with every variable moved by padding in front.
    for (bool padded : {false, true}) {
        SCOPED_TRACE(padded);
        // Inserting 100 chars at the front moves every other variable. writeSample must then
        // follow the publisher's offsets and not the order of variables().
        if (padded)
            vars.insert(vars.begin(), {"Pad", telem_char, 100});
        ASSERT_TRUE(pub.layout(vars, model.sessionInfo(c.sessionNum), 2));
        std::vector<char> sample(size_t(pub.sampleLength()), 0);
        SyntheticLap::writeSample(pub, c, sample.data());
        ASSERT_TRUE(pub.publish(1, sample.data()));

        ReaderView r(names);
        ASSERT_TRUE(r.ok());
        const char* s = r.mem + r.header()->varBufs[r.newest()].sampleOffset;
        EXPECT_EQ(readVar(r, s, "SessionTime"), c.sessionTime);
        EXPECT_EQ(readVar(r, s, "SessionTimeRemain"), c.sessionTimeRemain);
        EXPECT_EQ(readVar(r, s, "SessionTimeTotal"), 30.0);
        EXPECT_EQ(readVar(r, s, "SessionNum"), c.sessionNum);
        EXPECT_EQ(readVar(r, s, "Gear"), c.gear);
        EXPECT_EQ(readVar(r, s, "Lap"), c.lap);
        // A bool variable reads back as 1 when it is true.
        EXPECT_EQ(readVar(r, s, "OnPitRoad"), 1);
        EXPECT_EQ(readVar(r, s, "Throttle"), c.throttle);
        EXPECT_EQ(readVar(r, s, "RRshockDefl"), c.shockDefl[3]);
        EXPECT_EQ(readVar(r, s, "FuelLevel"), c.fuelLevel);
        EXPECT_EQ(readVar(r, s, "CarIdxLapDistPct", 5), c.carIdxLapDistPct[5]);
        // Slot 63 lies beyond the cars on track, so it holds -1.
        EXPECT_EQ(readVar(r, s, "CarIdxLapDistPct", 63), -1.0);
        if (padded) {
            // writeSample leaves bytes it does not own as they were, so the zeroed padding stays
            // zero.
            EXPECT_EQ(readVar(r, s, "Pad", 99), 0);
        }
    }
}

std::string lookup(const std::string& text, const std::string& path) {
    const char* value = nullptr;
    int length = 0;
    // parseYaml returns a pointer and length into `text`. A path that is not found gives
    // "<missing>", which matches none of the expected values.
    if (!parseYaml(text.c_str(), path.c_str(), &value, &length))
        return "<missing>";
    return std::string(value, size_t(length));
}

TEST(SyntheticLapSession, AdvancesEveryPeriodAndWrapsWithConsistentClocks) {
    const SyntheticLap model(10.0);
    const struct {
        double t;
        int num;
        double elapsed;
    } cases[] = {{0, 0, 0}, {9.5, 0, 9.5}, {10, 1, 0}, {25, 2, 5}, {30, 0, 0}, {71, 1, 1}};
    const char* types[] = {"Practice", "Qualify", "Race"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(model.sessionNumAt(c.t), c.num);
        const CarState s = model.stateAt(c.t);
        EXPECT_EQ(s.sessionNum, c.num);
        EXPECT_NEAR(s.sessionTime, c.elapsed, 1e-9);
        EXPECT_EQ(s.sessionTimeTotal, 10.0);
        EXPECT_NEAR(s.sessionTimeRemain, 10.0 - c.elapsed, 1e-9);

        // The text names the same session as current, as a client looks it up.
        const std::string text = model.sessionInfo(c.num);
        const std::string num = lookup(text, "SessionInfo:CurrentSessionNum:");
        EXPECT_EQ(num, std::to_string(c.num));
        // The braces select the Sessions entry whose SessionNum equals `num`.
        EXPECT_EQ(lookup(text, "SessionInfo:Sessions:SessionNum:{" + num + "}SessionType:"), types[c.num]);
        EXPECT_EQ(lookup(text, "SessionInfo:Sessions:SessionNum:{" + num + "}SessionTime:"), "10.0 sec");
        EXPECT_EQ(lookup(text, "WeekendInfo:TrackName:"), "stand-in ring");
    }
}

TEST(SyntheticLapModel, StaysInRangeAndMovesSmoothlyOverTwoStints) {
    const SyntheticLap model;
    ASSERT_GT(model.lapTime(), 30.0);
    const double dt = 0.05;
    CarState prev = model.stateAt(0);
    double maxSlip = 0, minSpeed = 1e9, maxSpeed = 0, maxThrottle = 0, maxBrake = 0;
    bool pitted = false, offPitRoad = false;
    // Steps through 45 laps at 0.05-second intervals, long enough to cover two stints and a pit
    // stop.
    for (double t = dt; t < 45 * model.lapTime(); t += dt) {
        const CarState c = model.stateAt(t);
        SCOPED_TRACE(t);
        ASSERT_GE(c.throttle, 0.0f);
        ASSERT_LE(c.throttle, 1.0f);
        ASSERT_GE(c.brake, 0.0f);
        ASSERT_LE(c.brake, 1.0f);
        ASSERT_FALSE(c.throttle > 0.2f && c.brake > 0.2f);
        ASSERT_LE(std::fabs(c.steeringWheelAngle), 1.5f);
        ASSERT_NEAR(std::hypot(c.velocityX, c.velocityY), c.speed, 1e-3);
        ASSERT_GE(c.gear, 1);
        ASSERT_LE(c.gear, 6);
        for (float d : c.shockDefl) {
            ASSERT_GE(d, 0.005f);
            ASSERT_LE(d, 0.065f);
        }
        ASSERT_GE(c.windDir, 0.0f);
        ASSERT_LT(c.windDir, float(2 * kPi));
        ASSERT_GE(c.windVel, 2.0f);
        ASSERT_LE(c.windVel, 6.0f);
        ASSERT_GE(c.relativeHumidity, 0.0f);
        ASSERT_LE(c.relativeHumidity, 1.0f);
        ASSERT_GT(c.airTemp, 10.0f);
        ASSERT_LT(c.airTemp, c.trackTemp + 5.0f);
        ASSERT_GT(c.fuelLevel, 0.0f);
        ASSERT_LE(c.fuelLevel, 60.0f);
        // Fuel only falls, but for the refill as a stint starts in the pit lane.
        if (c.lap == prev.lap) {
            ASSERT_LT(c.fuelLevel, prev.fuelLevel);
        } else {
            ASSERT_EQ(c.lap, prev.lap + 1);
        }
        if (c.fuelLevel > prev.fuelLevel) {
            ASSERT_TRUE(c.onPitRoad);
        }
        // No jumps: at most 2.5 g of speed change, no flick of the wheel.
        ASSERT_LT(std::fabs(c.speed - prev.speed), 25 * dt);
        ASSERT_LT(std::fabs(c.steeringWheelAngle - prev.steeringWheelAngle), 0.2f);

        // Slip is the angle between the car's heading and its velocity in the car frame.
        maxSlip = std::max(maxSlip, std::fabs(std::atan2(double(c.velocityY), double(c.velocityX))));
        minSpeed = std::min(minSpeed, double(c.speed));
        maxSpeed = std::max(maxSpeed, double(c.speed));
        maxThrottle = std::max(maxThrottle, double(c.throttle));
        maxBrake = std::max(maxBrake, double(c.brake));
        // Pit road on lap 1 does not count, so the stint that starts the run is not taken for a
        // stop.
        pitted = pitted || (c.onPitRoad && c.lap > 1);
        offPitRoad = offPitRoad || !c.onPitRoad;
        prev = c;
    }
    // A lap that exercises every gauge: slip of a few degrees, full pedals.
    EXPECT_GT(maxSlip * 180 / kPi, 2.0);
    EXPECT_LT(maxSlip * 180 / kPi, 10.0);
    EXPECT_GT(minSpeed, 15.0);
    EXPECT_GT(maxSpeed, 60.0);
    EXPECT_EQ(maxThrottle, 1.0);
    EXPECT_GT(maxBrake, 0.8);
    EXPECT_TRUE(pitted);
    EXPECT_TRUE(offPitRoad);
}

// The command, run as its own process against the real object names, with
// `args` split at spaces. Its exit code; -1 when it did not start or did not
// exit normally.
int runCommand(const std::string& args) {
    // The arguments are split at whitespace, so no single argument can contain a space.
    std::vector<std::string> argv = {STANDIN_SIM_EXE};
    std::istringstream words(args);
    for (std::string word; words >> word;)
        argv.push_back(word);
    ChildProcess command;
    // Returns whatever exit code wait() reports, or -1 when the process did not start.
    return command.start(argv) ? command.wait() : -1;
}

TEST(StandinCommand, RefusesBadOptionsWithExitCode2) {
    // Each case is a bad value, a missing value, an unknown option or a combination that is
    // refused; all must exit with 2, while --help exits with 0.
    for (const char* args : {"--bogus", "--buffers 0", "--buffers 5", "--rate", "--rate 0", "--rate x",
                             "--duration -1", "--session-period 0", "--restart-tick -1",
                             "--quiet=1", "--lap-buffers --rate 10", "--lap-buffers --stop-after 1"})
        EXPECT_EQ(runCommand(args), 2) << args;
    EXPECT_EQ(runCommand("--help"), 0);
}

TEST(StandinCommand, PublishesAdvancingTicksAndSessionsThenCleansUp) {
    const TestNames simNames{TELEM_MEMMAPFILENAME, TELEM_DATAVALIDEVENTNAME};
    // The names are one per machine; ctest runs such tests one at a time, but
    // a program started by hand may hold them for a while.
    for (int i = 0; i < 600 && namesExist(simNames); ++i)
        Sleep(100);
    if (namesExist(simNames))
        GTEST_SKIP() << "another process holds " << TELEM_MEMMAPFILENAME;
    ChildProcess command;
    ASSERT_TRUE(command.start({STANDIN_SIM_EXE, "--duration", "3.5", "--session-period", "1", "--rate", "100",
                               "--quiet"}));

    std::optional<ReaderView> reader;
    // Retries for up to 5 seconds (500 tries of 10 ms) until the command has created the objects.
    for (int i = 0; i < 500; ++i) {
        reader.emplace(simNames);
        if (reader->ok())
            break;
        Sleep(10);
    }
    ASSERT_TRUE(reader->ok());

    const telem_Header* h = reader->header();
    std::set<std::string> sessions;
    int lastTick = 0, rises = 0;
    bool connectedSeen = false;
    // Until the command clears the connected bit on its way out.
    for (;;) {
        // The timeout lets the loop notice the connected bit being cleared even if no signal
        // arrives.
        WaitForSingleObject(reader->event, 100);
        // The loop waits until the bit is first set; a clear bit after that means the command is
        // shutting down.
        if (!(reader->status() & telem_stConnected)) {
            if (connectedSeen)
                break;
            continue;
        }
        connectedSeen = true;
        // Each tick read once: by newest()'s second read, the buffer it
        // picked may be being rewritten.
        int newest = INT_MIN;
        for (int b = 0; b < h->sampleBufCount; ++b)
            newest = std::max(newest, reader->tick(b));
        EXPECT_GE(newest, lastTick);
        rises += newest > lastTick;
        lastTick = newest;
        // Reads the text straight from the mapping, which relies on it being NUL-terminated inside
        // its area. The current session is recorded so that all three sessions can be checked for
        // at the end.
        sessions.insert(lookup(reader->mem + h->sessionInfoOffset, "SessionInfo:CurrentSessionNum:"));
    }
    // The command must exit on its own with code 0 once its duration ends.
    EXPECT_EQ(command.wait(), 0);
    EXPECT_GT(rises, 10);
    EXPECT_GE(lastTick, 200);
    EXPECT_EQ(sessions, (std::set<std::string>{"0", "1", "2"}));

    // We were the last holders: closing removes both names.
    reader.reset();
    EXPECT_FALSE(namesExist(simNames));
}

}  // namespace
