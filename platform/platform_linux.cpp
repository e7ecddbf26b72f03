// The Windows calls of platform.h over POSIX shared memory, named semaphores,
// flock and Unix datagram sockets.
#include "broadcast_listener.h"
#include "platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class Kind { Mapping, Event };

// What a HANDLE points to.
struct Object {
    Object(Kind k, std::string n) : kind(k), name(std::move(n)) {}

    Kind kind;
    std::string name;  // POSIX name
    int fd = -1;       // mapping
    sem_t* sem = nullptr;  // event
    // Events opened while this mapping was the newest one open in the
    // process: they belong to the same publisher and go with its name.
    std::vector<std::string> eventNames;
};

struct Registry {
    std::mutex lock;
    std::vector<Object*> handles;  // in the order they were opened
    std::map<const void*, size_t> views;
};

// Never destroyed: handles may still be closed by other static destructors.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

std::atomic<platform_ClockFn> g_clock{nullptr};

std::string posixName(const char* name) {
    std::string s = "/";
    for (const char* p = name; *p; ++p) s += *p == '\\' ? '_' : *p;
    return s;
}

// Caller holds the registry lock.
Object* findHandle(Registry& r, HANDLE h) {
    for (Object* o : r.handles)
        if (o == h) return o;
    return nullptr;
}

// The semaphore of an event handle, null for any other handle. It is used
// after the lock is released: it stays open until the handle is closed.
sem_t* eventSemaphore(HANDLE h) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    Object* o = findHandle(r, h);
    return o && o->kind == Kind::Event ? o->sem : nullptr;
}

HANDLE addMapping(int fd, std::string name) {
    Object* o = new Object{Kind::Mapping, std::move(name)};
    o->fd = fd;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.handles.push_back(o);
    return o;
}

// An event carries no link to its mapping, yet both names must go together
// when the last holder leaves. Publisher and reader alike open the mapping
// first and the event next, and close the event first, so the event is tied
// to the newest mapping open in this process when it is opened, and the tie
// outlives the event's handle. An event opened with no mapping open is never
// removed here.
HANDLE addEvent(sem_t* sem, std::string name) {
    Object* o = new Object{Kind::Event, std::move(name)};
    o->sem = sem;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto it = r.handles.rbegin(); it != r.handles.rend(); ++it) {
        Object* m = *it;
        if (m->kind != Kind::Mapping) continue;
        bool known = false;
        for (const std::string& e : m->eventNames) known = known || e == o->name;
        if (!known) m->eventNames.push_back(o->name);
        break;
    }
    r.handles.push_back(o);
    return o;
}

// Every open descriptor holds a shared flock; whoever can turn its own into
// an exclusive one is the last holder and removes the names.
void closeMapping(const Object& o) {
    if (flock(o.fd, LOCK_EX | LOCK_NB) == 0) {
        shm_unlink(o.name.c_str());
        for (const std::string& e : o.eventNames) sem_unlink(e.c_str());
    }
    close(o.fd);
}

// Opens the object and joins its holders. A last holder may unlink the name
// between our open and our lock; the descriptor then belongs to a dead
// object, so open the name again (or fail if it is gone).
int openHeld(const std::string& name, int flags) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = shm_open(name.c_str(), flags, 0600);
        if (fd < 0) return -1;
        int rc;
        while ((rc = flock(fd, LOCK_SH)) != 0 && errno == EINTR) {
        }
        struct stat st;
        if (rc == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        int err = errno;
        close(fd);
        if (rc != 0) {
            errno = err;
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

timespec monotonicAfter(DWORD ms) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

// Milliseconds left until the deadline, rounded up, never negative.
int msUntil(const timespec& deadline) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long ns = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000000000LL +
                   (deadline.tv_nsec - now.tv_nsec);
    if (ns <= 0) return 0;
    long long ms = (ns + 999999) / 1000000;
    return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                : static_cast<int>(ms);
}

// A signal consumed; later signals of the same burst count as the same one.
DWORD consumed(sem_t* sem) {
    while (sem_trywait(sem) == 0) {
    }
    return WAIT_OBJECT_0;
}

std::string broadcastDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/telem-broadcast";
    return "/tmp/telem-broadcast-" + std::to_string(getuid());
}

// In a shared /tmp another user could have made the directory first and
// would then read or forge our messages.
bool dirIsPrivate(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool socketAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

constexpr size_t kPacketSize = 20;

void putLE(unsigned char* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t getLE(const unsigned char* in, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, void* /*security*/, DWORD protect, DWORD sizeHigh,
                          DWORD sizeLow, const char* name) {
    // Only named objects in memory are supported, as the publisher makes them.
    if (file != INVALID_HANDLE_VALUE || protect != PAGE_READWRITE || !name) return nullptr;
    uint64_t size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
    if (size == 0 || size > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        return nullptr;
    std::string posix = posixName(name);
    int fd = openHeld(posix, O_CREAT | O_RDWR);
    if (fd < 0) return nullptr;
    Object held{Kind::Mapping, posix};
    held.fd = fd;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        closeMapping(held);
        return nullptr;
    }
    // Never shrink: readers may hold views of the current size.
    if (static_cast<uint64_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
        closeMapping(held);
        return nullptr;
    }
    return addMapping(fd, posix);
}

HANDLE OpenFileMappingA(DWORD access, BOOL /*inheritHandle*/, const char* name) {
    if (!name) return nullptr;
    std::string posix = posixName(name);
    int fd = openHeld(posix, (access & FILE_MAP_WRITE) ? O_RDWR : O_RDONLY);
    if (fd < 0) return nullptr;
    return addMapping(fd, posix);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                     size_t bytes) {
    int prot;
    if (access & FILE_MAP_WRITE)
        prot = PROT_READ | PROT_WRITE;
    else if (access & FILE_MAP_READ)
        prot = PROT_READ;
    else
        return nullptr;
    if (offsetHigh != 0 || offsetLow != 0) return nullptr;

    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    Object* o = findHandle(r, mapping);
    if (!o || o->kind != Kind::Mapping) return nullptr;
    struct stat st;
    if (fstat(o->fd, &st) != 0 || st.st_size <= 0) return nullptr;
    if (static_cast<uint64_t>(st.st_size) > std::numeric_limits<size_t>::max()) return nullptr;
    size_t size = static_cast<size_t>(st.st_size);
    if (bytes > size) return nullptr;
    if (bytes != 0) size = bytes;
    void* view = mmap(nullptr, size, prot, MAP_SHARED, o->fd, 0);
    if (view == MAP_FAILED) return nullptr;
    r.views[view] = size;
    return view;
}

BOOL UnmapViewOfFile(LPCVOID view) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.views.find(view);
    if (it == r.views.end()) return FALSE;
    size_t size = it->second;
    r.views.erase(it);
    return munmap(const_cast<void*>(view), size) == 0 ? TRUE : FALSE;
}

size_t platform_viewSize(LPCVOID view) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.views.find(view);
    return it == r.views.end() ? 0 : it->second;
}

HANDLE CreateEventA(void* /*security*/, BOOL manualReset, BOOL initialState, const char* name) {
    // A semaphore can only model an auto-reset event.
    if (manualReset || !name) return nullptr;
    std::string posix = posixName(name);
    sem_t* sem = sem_open(posix.c_str(), O_CREAT, 0600, initialState ? 1u : 0u);
    if (sem == SEM_FAILED) return nullptr;
    return addEvent(sem, posix);
}

HANDLE OpenEventA(DWORD /*access*/, BOOL /*inheritHandle*/, const char* name) {
    if (!name) return nullptr;
    std::string posix = posixName(name);
    sem_t* sem = sem_open(posix.c_str(), 0);
    if (sem == SEM_FAILED) return nullptr;
    return addEvent(sem, posix);
}

BOOL SetEvent(HANDLE event) {
    sem_t* sem = eventSemaphore(event);
    if (!sem) return FALSE;
    int value = 0;
    if (sem_getvalue(sem, &value) != 0) return FALSE;
    if (value > 0) return TRUE;  // already signalled
    return sem_post(sem) == 0 ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    sem_t* sem = eventSemaphore(handle);
    if (!sem) return WAIT_FAILED;
    if (milliseconds == 0) {
        while (sem_trywait(sem) != 0) {
            if (errno == EAGAIN) return WAIT_TIMEOUT;
            if (errno != EINTR) return WAIT_FAILED;
        }
        return consumed(sem);
    }
    if (milliseconds == INFINITE) {
        while (sem_wait(sem) != 0) {
            if (errno != EINTR) return WAIT_FAILED;
        }
        return consumed(sem);
    }
    // The monotonic clock, so setting the wall clock neither stretches nor
    // cuts the wait.
    timespec deadline = monotonicAfter(milliseconds);
    while (sem_clockwait(sem, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno == ETIMEDOUT) return WAIT_TIMEOUT;
        if (errno != EINTR) return WAIT_FAILED;
    }
    return consumed(sem);
}

BOOL CloseHandle(HANDLE handle) {
    Object* o = nullptr;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        for (auto it = r.handles.begin(); it != r.handles.end(); ++it) {
            if (*it == handle) {
                o = *it;
                r.handles.erase(it);
                break;
            }
        }
    }
    if (!o) return FALSE;
    BOOL ok = TRUE;
    if (o->kind == Kind::Mapping)
        closeMapping(*o);
    else
        ok = sem_close(o->sem) == 0 ? TRUE : FALSE;
    delete o;
    return ok;
}

UINT RegisterWindowMessageA(const char* name) {
    if (!name || !*name) return 0;
    uint32_t hash = 2166136261u;  // 32-bit FNV-1a
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        hash ^= *p;
        hash *= 16777619u;
    }
    return 0xC000u + hash % 0x4000u;
}

BOOL SendNotifyMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window != HWND_BROADCAST) return FALSE;
    std::string dir = broadcastDir();
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) return errno == ENOENT ? TRUE : FALSE;
    if (!dirIsPrivate(st)) return FALSE;

    unsigned char packet[kPacketSize];
    putLE(packet, message, 4);
    putLE(packet + 4, wParam, 8);
    putLE(packet + 12, static_cast<uint64_t>(lParam), 8);

    DIR* d = opendir(dir.c_str());
    if (!d) return FALSE;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        closedir(d);
        return FALSE;
    }
    while (dirent* entry = readdir(d)) {
        if (entry->d_name[0] == '.') continue;
        std::string path = dir + "/" + entry->d_name;
        if (entry->d_type != DT_SOCK) {
            struct stat es;
            if (entry->d_type != DT_UNKNOWN || lstat(path.c_str(), &es) != 0 ||
                !S_ISSOCK(es.st_mode))
                continue;
        }
        sockaddr_un addr;
        if (!socketAddress(path, &addr)) continue;
        ssize_t sent = sendto(fd, packet, sizeof packet, MSG_DONTWAIT | MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        // Left behind by a listener that ended without closing.
        if (sent < 0 && errno == ECONNREFUSED) unlink(path.c_str());
        // A full receiver (EAGAIN) misses this message rather than stall us.
    }
    close(fd);
    closedir(d);
    return TRUE;
}

int platform_listenBroadcast() {
    std::string dir = broadcastDir();
    if (mkdir(dir.c_str(), 0700) == 0)
        chmod(dir.c_str(), 0700);  // whatever the umask
    else if (errno != EEXIST)
        return -1;
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !dirIsPrivate(st)) return -1;

    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    static std::atomic<unsigned> counter{0};
    // A name can be taken by a listener of an earlier process with our pid
    // that never removed its file; take the next one.
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string path =
            dir + "/" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
        sockaddr_un addr;
        if (!socketAddress(path, &addr)) break;
        if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
        if (errno != EADDRINUSE) break;
    }
    close(fd);
    return -1;
}

bool platform_receiveBroadcast(int fd, int timeoutMs, UINT* message, WPARAM* wParam,
                               LPARAM* lParam) {
    if (fd < 0) return false;
    timespec deadline{};
    if (timeoutMs >= 0) deadline = monotonicAfter(static_cast<DWORD>(timeoutMs));
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int rc = poll(&p, 1, timeoutMs >= 0 ? msUntil(deadline) : -1);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (rc == 0) return false;
        // One byte more than a message, so a longer datagram shows.
        unsigned char packet[kPacketSize + 1];
        ssize_t n = recv(fd, packet, sizeof packet, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return false;
        }
        if (static_cast<size_t>(n) != kPacketSize) continue;
        if (message) *message = static_cast<UINT>(getLE(packet, 4));
        if (wParam) *wParam = getLE(packet + 4, 8);
        if (lParam) *lParam = static_cast<LPARAM>(getLE(packet + 12, 8));
        return true;
    }
}

void platform_closeBroadcast(int fd) {
    if (fd < 0) return;
    sockaddr_un addr;
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
        addr.sun_family == AF_UNIX && len > offsetof(sockaddr_un, sun_path) &&
        addr.sun_path[0] != '\0') {
        addr.sun_path[sizeof addr.sun_path - 1] = '\0';
        unlink(addr.sun_path);
    }
    close(fd);
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == INFINITE) {
        for (;;) pause();
    }
    timespec deadline = monotonicAfter(milliseconds);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

__time64_t _time64(__time64_t* out) {
    platform_ClockFn clock = g_clock.load();
    __time64_t now = clock ? clock() : static_cast<__time64_t>(time(nullptr));
    if (out) *out = now;
    return now;
}

double _difftime64(__time64_t later, __time64_t earlier) {
    return static_cast<double>(later) - static_cast<double>(earlier);  // no 64-bit overflow
}

void platform_setClock(platform_ClockFn clock) { g_clock.store(clock); }

void _assert(const char* expression, const char* file, unsigned line) {
#ifndef NDEBUG
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %u\n", expression ? expression : "",
                 file ? file : "", line);
#else
    (void)expression;
    (void)file;
    (void)line;
#endif
}
