// The simulator rewrites its session text while the client looks values up
// in it. Whatever the text does meanwhile, a lookup may answer anything
// from it but must read nothing outside the text and the caller's path and
// write nothing outside the caller's buffer: each path and value buffer
// here is a heap block of exactly its size, so under ASan any stray byte is
// reported. TELEM_RACE_LOOKUPS sets a longer run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "exact_copy.h"
#include "live_fixture.h"

using live_fixture::LiveTest;

namespace {

long long lookupsPerCase() {
    const char* env = std::getenv("TELEM_RACE_LOOKUPS");
    return env ? std::atoll(env) : 200'000;
}

class SessionTextRaceTest : public LiveTest {
protected:
    // Publishes `text` and takes a first sample, so lookups reach the text.
    void publishText(const std::string& text) {
        ASSERT_TRUE(sim.pub.open());
        ASSERT_TRUE(sim.pub.layout(live_fixture::vars(), text, 1));
        flowUntilData();
        textStart = sim.pub.memory() + sim.pub.header()->sessionInfoOffset;
        textLength = text.size();
    }

    // Runs `rewrite` (given a random engine) in a thread of its own until
    // `lookup` has been called lookupsPerCase() times.
    template <typename Rewrite, typename Lookup>
    void race(Rewrite rewrite, Lookup lookup) {
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            std::minstd_rand rng(7);
            while (!stop.load(std::memory_order_relaxed)) rewrite(rng);
        });
        const long long n = lookupsPerCase();
        for (long long i = 0; i < n; ++i) lookup();
        stop = true;
        writer.join();
        // Lookups of a client that lost its connection never reach the text.
        EXPECT_TRUE(client->isConnected());
    }

    void store(size_t at, char byte) { __atomic_store_n(textStart + at, byte, __ATOMIC_RELAXED); }

    char* textStart = nullptr;
    size_t textLength = 0;
};

// A key byte that turns NUL just where the path ends once made the key
// comparison read on past the path's terminator. The long tail keeps the
// byte's first reading and the comparison far apart.
TEST_F(SessionTextRaceTest, KeyByteTurningNulWhereThePathEnds) {
    const std::string key = "WeekendI" + std::string(400, 'n');
    publishText(key + ": 1\n");
    const auto path = exactCopy("Weekend");
    const size_t flipped = 7;
    long long found = 0;
    race(
        [&](std::minstd_rand&) {
            store(flipped, 'I');
            store(flipped, '\0');
        },
        [&] {
            char value[8];
            found += client->getSessionStrVal(path.get(), value, 7) != 0;
        });
    EXPECT_EQ(found, 0) << "the path is a prefix of the key and never completes";
}

// Any byte of the text may become any byte that means something to the
// scan, while lookups with selectors run against it.
TEST_F(SessionTextRaceTest, TextScrambledWhileLooking) {
    const std::string text = live_fixture::kSessionInfo;
    publishText(text);
    const char alphabet[] = {'a', '1', ' ', '-', ':', '\n', '\r', '{', '}', '\0'};
    const char* const paths[] = {
        "SessionInfo:Sessions:SessionNum:{1}SessionType:",
        "SessionInfo:Sessions:SessionNum:{}SessionType:",
        "Values:Seven:",
        "Values:Empty:",
        "SessionInfo:CurrentSessionNum:",
    };
    std::unique_ptr<char[]> exact[std::size(paths)];
    for (size_t i = 0; i < std::size(paths); ++i) exact[i] = exactCopy(paths[i]);
    // Only the short value buffer makes the copy cut a value.
    const int maxLen = 3;
    const auto value = std::make_unique<char[]>(maxLen + 1);
    size_t next = 0;
    long long found = 0;
    race(
        [&](std::minstd_rand& rng) {
            const size_t at = rng() % textLength;
            store(at, alphabet[rng() % sizeof alphabet]);
            store(at, text[at]);  // mostly the sound text, so lookups get far
        },
        [&] {
            const int r = client->getSessionStrVal(exact[next].get(), value.get(), maxLen);
            if (r != 0) {
                ++found;
                EXPECT_LE(std::strlen(value.get()), static_cast<size_t>(maxLen));
            }
            next = (next + 1) % std::size(paths);
        });
    EXPECT_GT(found, 0) << "no lookup got as far as a value";
}

}  // namespace
