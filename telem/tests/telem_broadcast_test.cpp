// The broadcast messages as another process receives them: the stand-in
// simulator listens and logs every datagram, and each row's message must
// arrive with exactly the parameters given, or not at all.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "broadcast_listener.h"
#include "child_process.h"
#include "platform.h"
#include "telem_utils.h"
#include "temp_dir.h"

namespace {

struct Received {
    unsigned msg;
    long long wParam;
    long long lParam;
};

std::vector<Received> readLog(const std::string& path) {
    std::vector<Received> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        unsigned msg = 0;
        unsigned long long w = 0, l = 0;
        if (std::sscanf(line.c_str(), "msg=0x%x wParam=0x%llx lParam=0x%llx", &msg, &w, &l) == 3)
            out.push_back({msg, static_cast<long long>(w), static_cast<long long>(l)});
        else
            out.push_back({0, 0, 0});
    }
    return out;
}

// On Linux every message of this program goes to a broadcast directory of
// its own, which the listening child inherits, so no other listener or sender
// on the machine takes part. On Windows every top-level window of the desktop
// gets them.
class BroadcastTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        runtimeDir = makeTempDir("telem-broadcast-test");
        ASSERT_FALSE(runtimeDir.empty());
#ifndef _WIN32
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
#endif
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir, ignored);
    }

    void SetUp() override {
        log = runtimeDir + "/listen.log";
        std::filesystem::remove(log);
        ASSERT_TRUE(listener.start({STANDIN_SIM_EXE, "--listen-log", log, "--quiet"}));
        // The log appears once the child's socket is bound.
        for (int i = 0; i < 1000 && !std::filesystem::exists(log); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(std::filesystem::exists(log)) << "the listener did not start";
    }
    void TearDown() override { EXPECT_EQ(listener.stop(), 0); }

    // Waits until the listener has logged `lines` messages; a receiver's
    // queue is short, so senders here wait for each message to land.
    bool waitForLines(size_t lines) {
        for (int i = 0; i < 1000; ++i) {
            if (readLog(log).size() >= lines) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static std::string runtimeDir;
    std::string log;
    ChildProcess listener;
};

std::string BroadcastTest::runtimeDir;

struct Row {
    const char* what;
    std::function<void()> send;
    bool sent;
    long long wParam;  // as the receiver sees the 64-bit parameters
    long long lParam;
};

TEST_F(BroadcastTest, EachOverloadSendsItsParameters) {
    const auto code = [](int c) { return static_cast<telem_BroadcastMsg>(c); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Row> rows = {
        {"code 0", [&] { telem_broadcastMsg(code(0), 5, 7); }, true, 5 * 65536 + 0, 7},
        {"code 12", [&] { telem_broadcastMsg(code(12), 5, 7); }, true, 5 * 65536 + 12, 7},
        {"code -1", [&] { telem_broadcastMsg(code(-1), 5, 7); }, false, 0, 0},
        {"code 13", [&] { telem_broadcastMsg(code(13), 5, 7); }, false, 0, 0},
        {"code INT_MIN", [&] { telem_broadcastMsg(code(INT_MIN), 5, 7); }, false, 0, 0},
        {"code 65536", [&] { telem_broadcastMsg(code(65536), 5, 7); }, false, 0, 0},
        {"first value 5", [&] { telem_broadcastMsg(code(3), 5, 0); }, true, 5 * 65536 + 3, 0},
        {"first value -1", [&] { telem_broadcastMsg(code(3), -1, 0); }, true, 3 - 65536, 0},
        {"first value 65536 + 7", [&] { telem_broadcastMsg(code(3), 65536 + 7, 0); }, true, 7 * 65536 + 3, 0},
        {"first value bit 15", [&] { telem_broadcastMsg(code(3), 0x8000, 0); }, true, -2147483648LL + 3, 0},
        {"second value -1", [&] { telem_broadcastMsg(code(3), 0, -1); }, true, 3, -1},
        {"second value INT_MIN", [&] { telem_broadcastMsg(code(3), 0, INT_MIN); }, true, 3, INT_MIN},
        {"pack 1 2", [&] { telem_broadcastMsg(code(4), 0, 1, 2); }, true, 4, 2 * 65536 + 1},
        {"pack 65536 + 5", [&] { telem_broadcastMsg(code(4), 0, 65536 + 5, 0); }, true, 4, 5},
        {"pack 32768 high", [&] { telem_broadcastMsg(code(4), 0, 0, 32768); }, true, 4, -2147483648LL},
        {"pack -1 0", [&] { telem_broadcastMsg(code(4), 0, -1, 0); }, true, 4, 65535},
        {"pack -1 -1", [&] { telem_broadcastMsg(code(4), 9, -1, -1); }, true, 9 * 65536 + 4, -1},
        {"pack dropped", [&] { telem_broadcastMsg(code(13), 0, 1, 2); }, false, 0, 0},
        {"fixed 1.5", [&] { telem_broadcastMsg(code(5), 0, 1.5f); }, true, 5, 98304},
        {"fixed -1.5", [&] { telem_broadcastMsg(code(5), 0, -1.5f); }, true, 5, -98304},
        {"fixed 2.75/65536", [&] { telem_broadcastMsg(code(5), 0, 2.75f / 65536); }, true, 5, 2},
        {"fixed -2.75/65536", [&] { telem_broadcastMsg(code(5), 0, -2.75f / 65536); }, true, 5, -2},
        {"fixed below 1/65536", [&] { telem_broadcastMsg(code(5), 0, 0.99f / 65536); }, true, 5, 0},
        {"fixed 32767.998", [&] { telem_broadcastMsg(code(5), 0, 32767.998046875f); }, true, 5, 2147483520},
        {"fixed -32768", [&] { telem_broadcastMsg(code(5), 0, -32768.0f); }, true, 5, INT_MIN},
        {"fixed 32768 saturates", [&] { telem_broadcastMsg(code(5), 0, 32768.0f); }, true, 5, INT_MAX},
        {"fixed -40000 saturates", [&] { telem_broadcastMsg(code(5), 0, -40000.0f); }, true, 5, INT_MIN},
        {"fixed infinity", [&] { telem_broadcastMsg(code(5), 0, inf); }, true, 5, INT_MAX},
        {"fixed NaN", [&] { telem_broadcastMsg(code(5), 0, nan); }, true, 5, 0},
        {"fixed dropped", [&] { telem_broadcastMsg(code(-1), 0, 1.5f); }, false, 0, 0},
        {"last", [&] { telem_broadcastMsg(code(6), 1, 1); }, true, 65536 + 6, 1},
    };

    std::vector<const Row*> expected;
    for (const Row& r : rows) {
        r.send();
        if (!r.sent) continue;
        expected.push_back(&r);
        ASSERT_TRUE(waitForLines(expected.size())) << r.what << " did not arrive";
    }
    const unsigned msgId = telem_getBroadcastMsgID();
    EXPECT_GE(msgId, 0xC000u);
    EXPECT_EQ(msgId, RegisterWindowMessageA("TELEM_BROADCASTMSG"));

    // A message that should have been dropped shows as a line too many, or
    // as the next row's line being another.
    const std::vector<Received> got = readLog(log);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].msg, msgId) << expected[i]->what;
        EXPECT_EQ(got[i].wParam, expected[i]->wParam) << expected[i]->what;
        EXPECT_EQ(got[i].lParam, expected[i]->lParam) << expected[i]->what;
    }
}

TEST_F(BroadcastTest, ADeadListenerNeitherBlocksNorBreaksTheSender) {
    // One listener that never reads (its queue fills up) and one socket file
    // whose listener is gone.
    const int deaf = platform_listenBroadcast();
    ASSERT_GE(deaf, 0);
    const int gone = platform_listenBroadcast();
    ASSERT_GE(gone, 0);
#ifdef _WIN32
    platform_closeBroadcast(gone);  // a window leaves nothing behind to skip
#else
    close(gone);
#endif

    const int count = 40;
    for (int i = 0; i < count; ++i) {
        telem_broadcastMsg(telem_BroadcastReplaySearch, i, 1000 + i);
        ASSERT_TRUE(waitForLines(static_cast<size_t>(i) + 1)) << "message " << i;
    }
    const std::vector<Received> got = readLog(log);
    ASSERT_EQ(got.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(got[static_cast<size_t>(i)].lParam, 1000 + i);
    platform_closeBroadcast(deaf);
}

TEST(PadCarNum, AddsTheWidthInTheThousands) {
    const struct {
        int num, pad, result;
    } cases[] = {
        {7, 0, 7},       {7, 1, 2007},    {7, 2, 3007},     {42, 1, 3042},   {123, 1, 4123},
        {0, 1, 2000},    {-5, 1, 1995},   {1234, 1, 5234},  {99, 1, 3099},   {100, 2, 5100},
        {7, -1, 7},      {7, -2, -993},   {-5, 0, -5},
        // Outside the int range the result wraps as 32-bit arithmetic does.
        {INT_MAX, 1, INT_MIN + 3999},     {0, INT_MAX, 0},  {INT_MIN, -1, INT_MIN}, {INT_MIN, -2, INT_MAX - 999},
    };
    for (const auto& c : cases)
        EXPECT_EQ(telem_padCarNum(c.num, c.pad), c.result) << c.num << ", " << c.pad;
}

}  // namespace
