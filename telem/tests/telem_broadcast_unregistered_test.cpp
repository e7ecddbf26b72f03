// The broadcast messages after a failed registration. The message number is
// cached for the whole process, so this program has one of its own, whose
// registration is made to fail at link time (the platform calls are wrapped,
// see telem/CMakeLists.txt); a real listener then must receive nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <stdlib.h>

#include "broadcast_listener.h"
#include "platform.h"
#include "telem_utils.h"
#include "temp_dir.h"

namespace {
int g_registrations = 0;
int g_sends = 0;
}  // namespace

#ifdef _WIN32
// The calls reach user32 through its import pointers; those are wrapped.
extern "C" {
extern BOOL(WINAPI* __real___imp_SendNotifyMessageA)(HWND, UINT, WPARAM, LPARAM);
}

namespace {
UINT WINAPI failingRegister(LPCSTR) {
    ++g_registrations;
    return 0;
}

BOOL WINAPI countingSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ++g_sends;
    return __real___imp_SendNotifyMessageA(window, message, wParam, lParam);
}
}  // namespace

extern "C" {
UINT(WINAPI* __wrap___imp_RegisterWindowMessageA)(LPCSTR) = failingRegister;
BOOL(WINAPI* __wrap___imp_SendNotifyMessageA)(HWND, UINT, WPARAM, LPARAM) = countingSend;
}
#else
extern "C" {
BOOL __real__Z18SendNotifyMessageAPvjml(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

UINT __wrap__Z22RegisterWindowMessageAPKc(const char*) {
    ++g_registrations;
    return 0;
}

BOOL __wrap__Z18SendNotifyMessageAPvjml(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ++g_sends;
    return __real__Z18SendNotifyMessageAPvjml(window, message, wParam, lParam);
}
}
#endif

namespace {

TEST(BroadcastUnregistered, NothingIsSentAndRegistrationIsNotRetried) {
    const std::string dir = makeTempDir("telem-broadcast-unreg");
    ASSERT_FALSE(dir.empty());
#ifndef _WIN32
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
#endif
    const int fd = platform_listenBroadcast();
    ASSERT_GE(fd, 0);

    // The first call registers whatever its code, also one that is dropped.
    telem_broadcastMsg(static_cast<telem_BroadcastMsg>(-1), 1, 2);
    EXPECT_EQ(g_registrations, 1);

    for (int code = -1; code <= 13; ++code) {
        const auto msg = static_cast<telem_BroadcastMsg>(code);
        telem_broadcastMsg(msg, 1, 2);
        telem_broadcastMsg(msg, 1, 2, 3);
        telem_broadcastMsg(msg, 1, 2.5f);
    }
    EXPECT_EQ(telem_getBroadcastMsgID(), 0u);
    EXPECT_EQ(g_registrations, 1);
    EXPECT_EQ(g_sends, 0);

    // The listener works: the first datagram it gets is this one.
    ASSERT_TRUE(SendNotifyMessageA(HWND_BROADCAST, 0xC123, 1, 2));
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    ASSERT_TRUE(platform_receiveBroadcast(fd, 5000, &message, &wParam, &lParam));
    EXPECT_EQ(message, 0xC123u);
    EXPECT_FALSE(platform_receiveBroadcast(fd, 0, &message, &wParam, &lParam));

    platform_closeBroadcast(fd);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
