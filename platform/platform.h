// The Windows interfaces the telemetry client and the stand-in simulator call.
// On Windows they are the real ones; elsewhere platform_linux.cpp provides the
// same shapes over POSIX shared memory, named semaphores and Unix sockets.
// Callers include this header and nothing platform-specific.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <assert.h>
#include <time.h>
// Leftovers of 16-bit pointers that would empty ordinary names such as near().
#undef near
#undef far

// The runtime's _assert ends the program, yet the client reports the bad
// variable indexes that come in ordinary use through it and must go on. Its
// reports go to platform_assert instead: written in debug builds as the
// runtime writes them, then it returns; release builds make none.
void platform_assert(const char* expression, const char* file, unsigned line);
#define _assert(expression, file, line) platform_assert(expression, file, line)
#else

typedef void* HANDLE;
typedef void* HWND;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef int BOOL;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef uint64_t WPARAM;  // 64-bit wide, as on 64-bit Windows
typedef int64_t LPARAM;
typedef int64_t __time64_t;

#ifndef FALSE
#define FALSE 0
#define TRUE 1
#endif

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define HWND_BROADCAST ((HWND)(uintptr_t)0xffff)

constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Reader side.
HANDLE OpenFileMappingA(DWORD access, BOOL inheritHandle, const char* name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, size_t bytes);
BOOL UnmapViewOfFile(LPCVOID view);
HANDLE OpenEventA(DWORD access, BOOL inheritHandle, const char* name);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

// Publisher side (the stand-in simulator).
HANDLE CreateFileMappingA(HANDLE file, void* security, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          const char* name);
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);

// Registered broadcast window message.
UINT RegisterWindowMessageA(const char* name);
BOOL SendNotifyMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Time, sleep, assertion.
void Sleep(DWORD milliseconds);
__time64_t _time64(__time64_t* out);
double _difftime64(__time64_t later, __time64_t earlier);
void _assert(const char* expression, const char* file, unsigned line);

#endif  // _WIN32

// Size in bytes of a view returned by MapViewOfFile, 0 for an unknown one.
// The client refuses any offset or length that points outside it.
size_t platform_viewSize(LPCVOID view);

// Replaces the wall clock behind _time64 (null restores it), so tests can
// step over the connection's 30-second rule without waiting.
typedef __time64_t (*platform_ClockFn)();
void platform_setClock(platform_ClockFn clock);
