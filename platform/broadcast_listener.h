// The receiving end of SendNotifyMessageA(HWND_BROADCAST, ...): on Linux a
// datagram socket in the per-user broadcast directory, on Windows a hidden
// top-level window that keeps the registered messages (0xC000..0xFFFF) it
// gets. The stand-in simulator and the tests listen with it.
#pragma once

#include "platform.h"

// Creates the broadcast directory (mode 0700) when missing and binds a new
// socket in it. Returns the socket's descriptor, or -1. On Windows: makes
// the window (a desktop is needed) and returns its number, or -1.
int platform_listenBroadcast();

// Waits up to timeoutMs milliseconds (negative: no limit) for one message and
// decodes it into the non-null outputs. False on time-out or a bad descriptor;
// datagrams of the wrong size are dropped.
bool platform_receiveBroadcast(int fd, int timeoutMs, UINT* message, WPARAM* wParam,
                               LPARAM* lParam);

// Closes the socket and removes its file, so senders stop addressing it.
void platform_closeBroadcast(int fd);
