// What platform_windows.cpp adds to the system's calls: the size of a view,
// the client's assertion reports, the clock hook, and broadcast listeners.
// The listener tests need a desktop (under Wine: an X display).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "broadcast_listener.h"
#include "platform.h"

namespace {

// Page size as the system reports it; view sizes are expected in whole multiples of it.
size_t pageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

// The process id keeps names apart from other test processes; the "Local\\" prefix puts the object
// in the session namespace.
std::string uniqueName(const char* what) {
    return std::string("Local\\PlatformWindowsTest_") + std::to_string(GetCurrentProcessId()) + "_" + what;
}

// With a 4096-byte page, sizes 1, 1000 and 4096 all give 4096, 4097 gives 8192, and 1 MiB is
// already whole pages.
TEST(ViewSize, IsTheMappingRoundedUpToWholePages) {
    const size_t page = pageSize();
    const struct {
        DWORD size;
        size_t expected;
    } cases[] = {{1, page}, {1000, page}, {DWORD(page), page}, {DWORD(page + 1), 2 * page}, {1u << 20, 1u << 20}};
    for (const auto& c : cases) {
        const std::string name = uniqueName("view");
        // The object is backed by the paging file, with a high size DWORD of 0 and a low DWORD of
        // c.size.
        HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, c.size, name.c_str());
        ASSERT_NE(mapping, nullptr) << c.size;
        // A length of 0 maps the whole object, so the view's extent comes from the mapping's size.
        void* writer = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
        // A second, read-only view opened by name shows the size is reported for any view, not
        // just the creator's.
        HANDLE opened = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
        const void* reader = opened ? MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 0) : nullptr;
        ASSERT_NE(writer, nullptr);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(platform_viewSize(writer), c.expected) << c.size;
        EXPECT_EQ(platform_viewSize(reader), c.expected) << c.size;
        // Only a view's start is one.
        EXPECT_EQ(platform_viewSize(static_cast<const char*>(reader) + 1), 0u) << c.size;
        UnmapViewOfFile(reader);
        // The writer's view still exists at another address; only the reader's address stops
        // naming a view.
        EXPECT_EQ(platform_viewSize(reader), 0u) << "unmapped";
        UnmapViewOfFile(writer);
        CloseHandle(opened);
        CloseHandle(mapping);
    }
}

// Null, a static object, a heap block and a low unmapped address all give 0.
TEST(ViewSize, IsZeroForWhatIsNoView) {
    static const int onTheStack = 0;
    std::vector<char> heap(100);
    EXPECT_EQ(platform_viewSize(nullptr), 0u);
    EXPECT_EQ(platform_viewSize(&onTheStack), 0u);
    EXPECT_EQ(platform_viewSize(heap.data()), 0u);
    EXPECT_EQ(platform_viewSize(reinterpret_cast<const void*>(uintptr_t(0x10))), 0u);
}

// The client's _assert calls come here (platform.h); the runtime's own would
// end this program.
TEST(Assert, ReportsInDebugBuildsAndNeverStops) {
    // Stderr is captured so the report can be compared byte for byte.
    testing::internal::CaptureStderr();
    // The arguments are the expression text, the file and the line. The test goes on only if this
    // call returns.
    _assert("false", "telem/telem_client", 116);
    const std::string err = testing::internal::GetCapturedStderr();
#ifndef NDEBUG
    EXPECT_EQ(err, "Assertion failed: false, file telem/telem_client, line 116\n");
#else
    EXPECT_EQ(err, "");
#endif
}

TEST(Clock, TheHookLeavesTheRuntimesClockAlone) {
    platform_setClock([]() -> __time64_t { return 5; });
    // The runtime's _time64 is called while the hook is set; it must still give real time.
    const __time64_t now = _time64(nullptr);
    platform_setClock(nullptr);
    EXPECT_GT(now, 1'600'000'000) << "a 2020s wall clock, not the hook's 5";
}

// Holds the three values a listener hands back for one message.
struct Message {
    UINT code;
    WPARAM wParam;
    LPARAM lParam;
};

// Returns what platform_receiveBroadcast reports: true when a message arrived within timeoutMs.
bool receive(int listener, int timeoutMs, Message* m) {
    return platform_receiveBroadcast(listener, timeoutMs, &m->code, &m->wParam, &m->lParam);
}

// Every listener of this process gets each registered broadcast once, with
// both parameters at their full 64 bits.
TEST(BroadcastListener, EveryListenerGetsEachMessageWhole) {
    const int first = platform_listenBroadcast();
    const int second = platform_listenBroadcast();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_NE(first, second);
    const UINT code = RegisterWindowMessageA("PlatformWindowsTest_Message");
    // Registered messages lie in 0xC000 through 0xFFFF, and 0 means failure, so this checks the
    // registration.
    ASSERT_GE(code, 0xC000u);
    // Each case would show truncation to 32 bits or a sign change: zeros, high bits with
    // INT64_MIN, a value crossing bit 32 with -1, and the largest positive values.
    const Message sent[] = {
        {code, 0, 0},
        {code, WPARAM(0xFFFFFFFFFFFF0003ull), LPARAM(INT64_MIN)},
        {code, WPARAM(0x0000000180000001ull), LPARAM(-1)},
        {code, WPARAM(0x7FFFFFFFFFFFFFFFull), LPARAM(INT64_MAX)},
    };
    // SendNotifyMessage does not wait for windows of other threads, so receipt is awaited with a
    // timeout below.
    for (const Message& s : sent) ASSERT_TRUE(SendNotifyMessageA(HWND_BROADCAST, s.code, s.wParam, s.lParam));
    // Each listener must yield all four in send order; after that, a zero-timeout receive must
    // fail.
    for (int listener : {first, second}) {
        for (const Message& s : sent) {
            Message got{};
            ASSERT_TRUE(receive(listener, 5000, &got)) << "listener " << listener;
            EXPECT_EQ(got.code, s.code);
            EXPECT_EQ(got.wParam, s.wParam);
            EXPECT_EQ(got.lParam, s.lParam);
        }
        Message extra{};
        EXPECT_FALSE(receive(listener, 0, &extra)) << "each message once";
    }
    platform_closeBroadcast(first);
    platform_closeBroadcast(second);
}

// The system sends its own messages to top-level windows too; a listener
// keeps only registered ones.
TEST(BroadcastListener, KeepsOnlyRegisteredMessages) {
    const int listener = platform_listenBroadcast();
    ASSERT_GE(listener, 0);
    // The test relies on each listener owning a top-level window of this class.
    HWND window = FindWindowA("TelemBroadcastListener", nullptr);
    ASSERT_NE(window, nullptr);
    const UINT registered = RegisterWindowMessageA("PlatformWindowsTest_Kept");
    // WM_USER+1, WM_APP+1 and 0xBFFF lie below the registered range and are sent straight to the
    // window.
    for (UINT code : {UINT(WM_USER + 1), UINT(WM_APP + 1), UINT(0xBFFF), registered})
        ASSERT_TRUE(SendNotifyMessageA(window, code, 7, 8));
    Message got{};
    // The other three were sent earlier, so if any had been kept it would arrive before the
    // registered one.
    ASSERT_TRUE(receive(listener, 5000, &got));
    EXPECT_EQ(got.code, registered);
    EXPECT_FALSE(receive(listener, 0, &got));
    platform_closeBroadcast(listener);
}

TEST(BroadcastListener, UnknownOrClosedListenersReceiveNothing) {
    const int listener = platform_listenBroadcast();
    ASSERT_GE(listener, 0);
    Message got{};
    // On an empty queue, receive fails both with a zero timeout and with a short wait.
    EXPECT_FALSE(receive(listener, 0, &got)) << "nothing sent yet";
    EXPECT_FALSE(receive(listener, 20, &got)) << "nothing sent yet";
    platform_closeBroadcast(listener);
    ASSERT_TRUE(SendNotifyMessageA(HWND_BROADCAST, RegisterWindowMessageA("PlatformWindowsTest_Late"), 1, 2));
    // The closed id, a negative id and a never-issued large id all receive nothing.
    for (int id : {listener, -1, 1 << 30}) EXPECT_FALSE(receive(id, 0, &got)) << id;
    platform_closeBroadcast(listener);  // twice: nothing happens
    platform_closeBroadcast(-1);
}

}  // namespace
