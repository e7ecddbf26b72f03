// What the client and the stand-in simulator rely on from the platform
// calls, held against both platforms: the Linux layer here, the system itself
// on Windows (under Wine in CI). A case that fails on one platform only is a
// place where the layer and Windows part.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#endif

#include "broadcast_listener.h"
#include "platform.h"

namespace {

unsigned long processId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Names of this process only, so no running simulator or other test meets them.
class Objects : public ::testing::Test {
protected:
    std::string name(const char* what) const {
        return std::string("Local\\PlatformContract_") + std::to_string(processId()) + "_" + what;
    }
    HANDLE create(const std::string& mapName, DWORD size = kSize) {
        return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, mapName.c_str());
    }
    static constexpr DWORD kSize = 1u << 20;
};

using ContractMemory = Objects;
using ContractEvent = Objects;

TEST_F(ContractMemory, ReaderSeesWritesAndARestartedPublisherWritesIntoTheSameObject) {
    const std::string map = name("map");
    HANDLE publisher = create(map);
    ASSERT_NE(publisher, nullptr);
    auto* written = static_cast<char*>(MapViewOfFile(publisher, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(written, nullptr);
    HANDLE reader = OpenFileMappingA(FILE_MAP_READ, FALSE, map.c_str());
    ASSERT_NE(reader, nullptr);
    const auto* seen = static_cast<const char*>(MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(seen, nullptr);
    std::strcpy(written + kSize - 6, "first");
    EXPECT_STREQ(seen + kSize - 6, "first");

    // The publisher goes; the reader keeps the object alive.
    UnmapViewOfFile(written);
    CloseHandle(publisher);
    publisher = create(map);
    ASSERT_NE(publisher, nullptr);
    written = static_cast<char*>(MapViewOfFile(publisher, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(written, nullptr);
    EXPECT_STREQ(written + kSize - 6, "first") << "the same memory, not a new object";
    std::strcpy(written, "second");
    EXPECT_STREQ(seen, "second");

    UnmapViewOfFile(written);
    CloseHandle(publisher);
    UnmapViewOfFile(seen);
    CloseHandle(reader);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, map.c_str()), nullptr) << "gone with its last holder";
}

// Windows gives whole pages, the Linux layer the object's size: the client
// may use the view up to its size either way.
TEST_F(ContractMemory, ViewCoversTheMappingAndNoMore) {
    for (DWORD size : {DWORD(1000), DWORD(4096), kSize}) {
        const std::string map = name("sized");
        HANDLE mapping = create(map, size);
        ASSERT_NE(mapping, nullptr) << size;
        const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        ASSERT_NE(view, nullptr) << size;
        EXPECT_GE(platform_viewSize(view), size);
        EXPECT_LT(platform_viewSize(view), size + 4096u);
        EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size_t(size) + 4096), nullptr)
            << "a view longer than the object";
        UnmapViewOfFile(view);
        CloseHandle(mapping);
    }
}

TEST_F(ContractMemory, ReadAccessGivesNoWritableView) {
    const std::string map = name("readonly");
    HANDLE publisher = create(map);
    ASSERT_NE(publisher, nullptr);
    HANDLE reader = OpenFileMappingA(FILE_MAP_READ, FALSE, map.c_str());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(MapViewOfFile(reader, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    CloseHandle(reader);
    CloseHandle(publisher);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name("never-made").c_str()), nullptr);
}

// Opened after a mapping, as the publisher and the client do: on Linux the
// event then goes with the mapping's last holder.
TEST_F(ContractEvent, SignalsDoNotPileUpAndWaitsTellSignalledFromTimedOut) {
    HANDLE mapping = create(name("event-map"));
    ASSERT_NE(mapping, nullptr);
    const std::string ev = name("event");
    HANDLE publisher = CreateEventA(nullptr, FALSE, FALSE, ev.c_str());
    ASSERT_NE(publisher, nullptr);
    HANDLE reader = OpenEventA(SYNCHRONIZE, FALSE, ev.c_str());
    ASSERT_NE(reader, nullptr);

    EXPECT_EQ(WaitForSingleObject(reader, 0), WAIT_TIMEOUT) << "created unsignalled";
    EXPECT_EQ(WaitForSingleObject(reader, 10), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(publisher));
    EXPECT_TRUE(SetEvent(publisher));
    EXPECT_EQ(WaitForSingleObject(reader, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(reader, 0), WAIT_TIMEOUT) << "two signals are one";
    EXPECT_TRUE(SetEvent(publisher));
    EXPECT_EQ(WaitForSingleObject(reader, INFINITE), WAIT_OBJECT_0);

    // A restarted publisher reaches the event the reader kept.
    CloseHandle(publisher);
    publisher = CreateEventA(nullptr, FALSE, FALSE, ev.c_str());
    ASSERT_NE(publisher, nullptr);
    EXPECT_TRUE(SetEvent(publisher));
    EXPECT_EQ(WaitForSingleObject(reader, 0), WAIT_OBJECT_0);

    CloseHandle(reader);
    CloseHandle(publisher);
    CloseHandle(mapping);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, ev.c_str()), nullptr) << "gone with its last holder";
}

TEST_F(ContractEvent, WhatIsNoEventCannotBeWaitedFor) {
    HANDLE mapping = create(name("not-an-event"));
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(WaitForSingleObject(mapping, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(mapping));
    CloseHandle(mapping);
}

// The numbers themselves differ: Windows hands out its own in order of first
// registration, the Linux layer folds a hash of the name.
TEST(ContractMessage, SameNameSameNumberInTheRegisteredRange) {
    const UINT broadcast = RegisterWindowMessageA("TELEM_BROADCASTMSG");
    const UINT other = RegisterWindowMessageA("PlatformContract_Other");
    EXPECT_GE(broadcast, 0xC000u);
    EXPECT_LE(broadcast, 0xFFFFu);
    EXPECT_GE(other, 0xC000u);
    EXPECT_LE(other, 0xFFFFu);
    EXPECT_NE(broadcast, other);
    EXPECT_EQ(RegisterWindowMessageA(std::string("TELEM_BROADCASTMSG").c_str()), broadcast);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

// A listener is the stand-in simulator's side of a broadcast. On Linux the
// messages of this program stay in a broadcast directory of its own.
class ContractBroadcast : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
#ifndef _WIN32
        char tmpl[] = "/tmp/platform-contract-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        runtimeDir = tmpl;
        setenv("XDG_RUNTIME_DIR", tmpl, 1);
#endif
    }
    static void TearDownTestSuite() {
#ifndef _WIN32
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir, ignored);
#endif
    }
    static std::string runtimeDir;
};

std::string ContractBroadcast::runtimeDir;

TEST_F(ContractBroadcast, ListenerGetsBothParametersAtFullWidth) {
    const int listener = platform_listenBroadcast();
    ASSERT_GE(listener, 0);
    const UINT msg = RegisterWindowMessageA("PlatformContract_Broadcast");
    const struct {
        WPARAM wParam;
        LPARAM lParam;
    } cases[] = {
        {WPARAM(5 * 65536 + 3), 7},
        // A first value of -1 and a second of INT_MIN, sign-extended by the sender.
        {WPARAM(int64_t(3 - 65536)), LPARAM(INT32_MIN)},
        {WPARAM(UINT64_MAX), LPARAM(INT64_MIN)},
        {WPARAM(uint64_t(1) << 40), LPARAM(int64_t(1) << 40)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(SendNotifyMessageA(HWND_BROADCAST, msg, c.wParam, c.lParam));
        UINT gotMsg = 0;
        WPARAM gotW = 0;
        LPARAM gotL = 0;
        ASSERT_TRUE(platform_receiveBroadcast(listener, 5000, &gotMsg, &gotW, &gotL)) << c.wParam;
        EXPECT_EQ(gotMsg, msg);
        EXPECT_EQ(gotW, c.wParam);
        EXPECT_EQ(gotL, c.lParam);
    }
    platform_closeBroadcast(listener);
}

}  // namespace
