// On Windows the calls of platform.h are the system's own; this unit adds
// what the system lacks: the size of a mapped view, the clock hook, the
// client's assertion reports, and the listening side of broadcast messages,
// a hidden top-level window per listener.
#include "broadcast_listener.h"
#include "platform.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

size_t platform_viewSize(LPCVOID view) {
    if (!view) return 0;
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(view, &info, sizeof info) != sizeof info) return 0;
    // Only the start of a mapped view counts, as only it can be unmapped.
    if (info.Type != MEM_MAPPED || info.State != MEM_COMMIT || info.AllocationBase != view)
        return 0;
    // Whole pages: the tail of the last page reads as zeros, as on Linux.
    return info.RegionSize;
}

// _time64 is the runtime's and cannot be redirected; tests that need another
// clock do not run on Windows.
void platform_setClock(platform_ClockFn) {}

void platform_assert(const char* expression, const char* file, unsigned line) {
#ifndef NDEBUG
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %u\n", expression ? expression : "",
                 file ? file : "", line);
    std::fflush(stderr);
#else
    (void)expression;
    (void)file;
    (void)line;
#endif
}

namespace {

struct Message {
    UINT code;
    WPARAM wParam;
    LPARAM lParam;
};

// One window on a thread of its own, so messages arrive whatever the thread
// that receives them does meanwhile.
struct Listener {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<Message> queue;
    HWND window = nullptr;
    bool ready = false;  // the window exists, or failed to
    std::thread pump;
};

const char kClassName[] = "TelemBroadcastListener";

LRESULT CALLBACK listenerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* listener = reinterpret_cast<Listener*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Registered messages only: the system's own (activation, settings, ...)
    // are no broadcast of ours.
    if (listener && message >= 0xC000 && message <= 0xFFFF) {
        {
            std::lock_guard<std::mutex> guard(listener->lock);
            listener->queue.push_back({message, wParam, lParam});
        }
        listener->arrived.notify_all();
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool registerClass() {
    static const bool registered = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = listenerProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kClassName;
        return RegisterClassA(&wc) != 0;
    }();
    return registered;
}

void pumpMessages(Listener* listener) {
    // No parent and not HWND_MESSAGE: a message-only window gets no broadcast.
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, kClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), listener);
    {
        std::lock_guard<std::mutex> guard(listener->lock);
        listener->window = window;
        listener->ready = true;
    }
    listener->arrived.notify_all();
    if (!window) return;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
}

struct Registry {
    std::mutex lock;
    std::map<int, std::shared_ptr<Listener>> listeners;
    int next = 0;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed, like the Linux layer's
    return *r;
}

std::shared_ptr<Listener> find(int id) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.listeners.find(id);
    return it == r.listeners.end() ? nullptr : it->second;
}

void stop(Listener& listener) {
    HWND window;
    {
        std::lock_guard<std::mutex> guard(listener.lock);
        window = listener.window;
    }
    if (window) PostMessageA(window, WM_CLOSE, 0, 0);
    if (listener.pump.joinable()) listener.pump.join();
}

}  // namespace

int platform_listenBroadcast() {
    if (!registerClass()) return -1;
    auto listener = std::make_shared<Listener>();
    listener->pump = std::thread(pumpMessages, listener.get());
    bool created;
    {
        std::unique_lock<std::mutex> guard(listener->lock);
        listener->arrived.wait(guard, [&] { return listener->ready; });
        created = listener->window != nullptr;
    }
    if (!created) {
        listener->pump.join();
        return -1;
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const int id = r.next++;
    r.listeners[id] = listener;
    return id;
}

bool platform_receiveBroadcast(int fd, int timeoutMs, UINT* message, WPARAM* wParam,
                               LPARAM* lParam) {
    std::shared_ptr<Listener> listener = find(fd);
    if (!listener) return false;
    std::unique_lock<std::mutex> guard(listener->lock);
    auto any = [&] { return !listener->queue.empty(); };
    if (timeoutMs < 0)
        listener->arrived.wait(guard, any);
    else if (!listener->arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), any))
        return false;
    const Message m = listener->queue.front();
    listener->queue.pop_front();
    if (message) *message = m.code;
    if (wParam) *wParam = m.wParam;
    if (lParam) *lParam = m.lParam;
    return true;
}

void platform_closeBroadcast(int fd) {
    std::shared_ptr<Listener> listener;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.listeners.find(fd);
        if (it == r.listeners.end()) return;
        listener = it->second;
        r.listeners.erase(it);
    }
    stop(*listener);
}
