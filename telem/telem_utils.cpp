// The shared-memory connection. The simulator writes the memory while we
// read it, and it is another process: every header field is loaded from the
// shared memory once per use into a local, checked there, and every offset
// and length is checked against the size of the mapped view before use.
#include "telem_utils.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform.h"
#include "telem_typed_read.h"

namespace {

HANDLE hDataValidEvent = nullptr;
HANDLE hMemMapFile = nullptr;
const char* pSharedMem = nullptr;
const telem_Header* pHeader = nullptr;
size_t viewSize = 0;
int lastTickCount = INT_MAX;
bool isInitialized = false;
__time64_t lastValidTime = 0;
const double timeout = 30.0;  // seconds without a sample before the connection counts as lost
telem_CopyStats copyStats = {0, 0, 0};

// Loads that always go to the shared memory; the compiler may neither reuse
// an earlier load nor move the sample copy across the acquire loads.
inline int loadShared(const int& field) { return __atomic_load_n(&field, __ATOMIC_RELAXED); }
inline int loadAcquire(const int& field) { return __atomic_load_n(&field, __ATOMIC_ACQUIRE); }

// True when [offset, offset + length) lies inside the view.
inline bool insideView(int64_t offset, int64_t length) {
    return offset >= 0 && length >= 0 && offset + length <= static_cast<int64_t>(viewSize);
}

inline bool headerInsideView() { return viewSize >= sizeof(telem_Header); }

// Entry `index` of an array of `count` variable headers at `offset`, or null
// when it lies outside the array or the view. A misaligned array is refused
// too: its fields could not be read as the record's members.
const telem_VarHeader* varHeaderAt(int offset, int count, int index) {
    if (index < 0 || index >= count || offset % static_cast<int>(alignof(telem_VarHeader)) != 0)
        return nullptr;
    const int64_t at = static_cast<int64_t>(offset) + int64_t{sizeof(telem_VarHeader)} * index;
    if (!insideView(at, sizeof(telem_VarHeader))) return nullptr;
    return reinterpret_cast<const telem_VarHeader*>(pSharedMem + at);
}

// Copies the chosen buffer when it still holds a sample at least as new as
// the one it was chosen for and its tick count reads the same before and
// after the copy. A publisher marks a buffer it rewrites with a tick below
// the one it held, so a copy taken wholly inside a rewrite is refused too.
bool copyBuffer(const telem_VarBuf& buf, int chosenTick, char* data, int dataSize) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int before = loadAcquire(buf.tickCount);
        const int offset = loadShared(buf.sampleOffset);
        const int length = loadShared(pHeader->sampleLength);
        if (length != dataSize || !insideView(offset, length)) return false;
        std::atomic_thread_fence(std::memory_order_acquire);
        std::memcpy(data, pSharedMem + offset, static_cast<size_t>(length));
        std::atomic_thread_fence(std::memory_order_acquire);
        const int after = loadAcquire(buf.tickCount);
        if (after == before && before >= chosenTick) {
            lastTickCount = before;
            lastValidTime = _time64(nullptr);
            ++(attempt == 0 ? copyStats.firstTry : copyStats.secondTry);
            return true;
        }
    }
    ++copyStats.refused;
    return false;
}

// Starts the connection if need be; when that fails, the caller's wait is
// still spent, so a polling loop does not spin.
bool startedOrSlept(int timeOut) {
    if (isInitialized || telem_startup()) return true;
    if (timeOut > 0) Sleep(static_cast<DWORD>(timeOut));
    return false;
}

}  // namespace

bool telem_startup() {
    if (!hMemMapFile) {
        hMemMapFile = OpenFileMappingA(FILE_MAP_READ, FALSE, TELEM_MEMMAPFILENAME);
        lastTickCount = INT_MAX;
    }
    if (hMemMapFile && !pSharedMem) {
        pSharedMem = static_cast<const char*>(MapViewOfFile(hMemMapFile, FILE_MAP_READ, 0, 0, 0));
        pHeader = reinterpret_cast<const telem_Header*>(pSharedMem);
        viewSize = pSharedMem ? platform_viewSize(pSharedMem) : 0;
        lastTickCount = INT_MAX;
    }
    if (pSharedMem && !hDataValidEvent) {
        hDataValidEvent = OpenEventA(SYNCHRONIZE, FALSE, TELEM_DATAVALIDEVENTNAME);
        lastTickCount = INT_MAX;
    }
    isInitialized = hMemMapFile && pSharedMem && hDataValidEvent;
    return isInitialized;
}

void telem_shutdown() {
    if (hDataValidEvent) CloseHandle(hDataValidEvent);
    if (pSharedMem) UnmapViewOfFile(pSharedMem);
    if (hMemMapFile) CloseHandle(hMemMapFile);
    hDataValidEvent = nullptr;
    pSharedMem = nullptr;
    pHeader = nullptr;
    hMemMapFile = nullptr;
    viewSize = 0;
    isInitialized = false;
    lastTickCount = INT_MAX;
}

bool telem_getNewData(char* data, int dataSize) {
    if (!isInitialized && !telem_startup()) return false;
    if (!headerInsideView()) return false;

    if (!(loadShared(pHeader->statusFlags) & telem_stConnected)) {
        lastTickCount = INT_MAX;
        return false;
    }

    // Further entries would lie past the header: refuse rather than guess.
    const int bufCount = loadShared(pHeader->sampleBufCount);
    if (bufCount > TELEM_MAX_BUFS) return false;

    // Strictly greater: on a tie the lower index wins.
    int latest = 0;
    int tick = loadAcquire(pHeader->varBufs[0].tickCount);
    for (int i = 1; i < bufCount; ++i) {
        const int t = loadAcquire(pHeader->varBufs[i].tickCount);
        if (tick < t) {
            latest = i;
            tick = t;
        }
    }

    if (tick > lastTickCount) {
        if (data) return copyBuffer(pHeader->varBufs[latest], tick, data, dataSize);
        lastTickCount = tick;
        lastValidTime = _time64(nullptr);
        return true;
    }
    if (tick < lastTickCount) lastTickCount = tick;  // first call after a reset, or a new run
    return false;
}

// The one-argument forms trust the caller's buffer to hold the sample
// length as it stands when the call starts, and never copy more than that.
static int currentSampleLength() { return headerInsideView() ? loadShared(pHeader->sampleLength) : 0; }

bool telem_getNewData(char* data) {
    if (!isInitialized && !telem_startup()) return false;
    return telem_getNewData(data, currentSampleLength());
}

bool telem_waitForDataReady(int timeOut, char* data, int dataSize) {
    if (!startedOrSlept(timeOut)) return false;
    if (telem_getNewData(data, dataSize)) return true;
    // A negative time only tests the event: it never waits without limit.
    WaitForSingleObject(hDataValidEvent, timeOut > 0 ? static_cast<DWORD>(timeOut) : 0);
    return telem_getNewData(data, dataSize);
}

bool telem_waitForDataReady(int timeOut, char* data) {
    if (!startedOrSlept(timeOut)) return false;
    return telem_waitForDataReady(timeOut, data, currentSampleLength());
}

bool telem_isConnected() {
    if (!isInitialized || !headerInsideView()) return false;
    const int elapsed = telem_read::truncToInt(_difftime64(_time64(nullptr), lastValidTime));
    return (loadShared(pHeader->statusFlags) & telem_stConnected) && elapsed < static_cast<int>(timeout);
}

telem_CopyStats telem_getCopyStats() { return copyStats; }

size_t telem_getViewSize() { return isInitialized ? viewSize : 0; }

const telem_Header* telem_getHeader() {
    return isInitialized && headerInsideView() ? pHeader : nullptr;
}

const char* telem_getData(int index) {
    if (!telem_getHeader()) return nullptr;
    const int bufCount = loadShared(pHeader->sampleBufCount);
    if (index < 0 || index >= bufCount || index >= TELEM_MAX_BUFS) return nullptr;
    const int offset = loadShared(pHeader->varBufs[index].sampleOffset);
    const int length = loadShared(pHeader->sampleLength);
    return insideView(offset, length) ? pSharedMem + offset : nullptr;
}

const char* telem_getSessionInfoStr() {
    if (!telem_getHeader()) return nullptr;
    const int offset = loadShared(pHeader->sessionInfoOffset);
    if (!insideView(offset, 1)) return nullptr;
    // The text is scanned up to its NUL: one must lie inside the view.
    const char* text = pSharedMem + offset;
    return std::memchr(text, 0, viewSize - static_cast<size_t>(offset)) ? text : nullptr;
}

const telem_VarHeader* telem_getVarHeaderPtr() {
    if (!telem_getHeader()) return nullptr;
    const int offset = loadShared(pHeader->varHeaderOffset);
    const int count = loadShared(pHeader->varHeaderCount);
    if (count < 0 || offset % static_cast<int>(alignof(telem_VarHeader)) != 0 ||
        !insideView(offset, int64_t{sizeof(telem_VarHeader)} * count))
        return nullptr;
    return reinterpret_cast<const telem_VarHeader*>(pSharedMem + offset);
}

const telem_VarHeader* telem_getVarHeaderEntry(int index) {
    if (!telem_getHeader()) return nullptr;
    return varHeaderAt(loadShared(pHeader->varHeaderOffset), loadShared(pHeader->varHeaderCount), index);
}

namespace {

// Index of the first variable header whose name matches, or -1; the entry
// itself in *found, so no header field is loaded a second time.
int findVar(const char* name, const telem_VarHeader** found) {
    if (!name || !telem_getHeader()) return -1;
    const int offset = loadShared(pHeader->varHeaderOffset);
    const int count = loadShared(pHeader->varHeaderCount);
    for (int i = 0; i < count; ++i) {
        const telem_VarHeader* entry = varHeaderAt(offset, count, i);
        if (!entry) break;  // this and every later entry lie past the view
        // Bounded by the entry's width and the caller's NUL, whatever the
        // simulator writes into the name meanwhile.
        if (std::strncmp(name, entry->name, TELEM_MAX_STRING) == 0) {
            *found = entry;
            return i;
        }
    }
    return -1;
}

}  // namespace

int telem_varNameToIndex(const char* name) {
    const telem_VarHeader* entry = nullptr;
    return findVar(name, &entry);
}

int telem_varNameToOffset(const char* name) {
    const telem_VarHeader* entry = nullptr;
    return findVar(name, &entry) < 0 ? -1 : loadShared(entry->offset);
}

// ---------------------------------------------------------------------------
// Broadcast messages to the simulator.

namespace {

// The 32-bit pattern as a signed value, without relying on how a narrowing
// conversion of an out-of-range value is defined.
int32_t asSigned32(uint32_t v) {
    return v < 0x80000000u ? static_cast<int32_t>(v) : static_cast<int32_t>(static_cast<int64_t>(v) - 0x100000000LL);
}

}  // namespace

unsigned int telem_getBroadcastMsgID() {
    // A failed registration (0) is kept too: it is never retried.
    static unsigned int msgId = RegisterWindowMessageA(TELEM_BROADCASTMSGNAME);
    return msgId;
}

void telem_broadcastMsg(telem_BroadcastMsg msg, int var1, int var2) {
    static unsigned int msgId = telem_getBroadcastMsgID();
    const int code = msg;
    if (msgId == 0 || code < 0 || code >= telem_BroadcastLast) return;
    // The code in bits 0-15 and var1's low half above it, widened as a
    // signed 32-bit value.
    const uint32_t low = static_cast<uint32_t>(code) | (static_cast<uint32_t>(var1) << 16);
    const WPARAM wParam = static_cast<WPARAM>(static_cast<int64_t>(asSigned32(low)));
    const LPARAM lParam = static_cast<LPARAM>(var2);
    SendNotifyMessageA(HWND_BROADCAST, msgId, wParam, lParam);
}

void telem_broadcastMsg(telem_BroadcastMsg msg, int var1, int var2, int var3) {
    const uint32_t packed = (static_cast<uint32_t>(var2) & 0xFFFFu) | (static_cast<uint32_t>(var3) << 16);
    telem_broadcastMsg(msg, var1, asSigned32(packed));
}

void telem_broadcastMsg(telem_BroadcastMsg msg, int var1, float var2) {
    // 16.16 fixed point, truncated toward zero; saturates, NaN sends 0.
    telem_broadcastMsg(msg, var1, telem_read::truncToInt(var2 * 65536.0f));
}

int telem_padCarNum(int num, int zero) {
    const int digits = num >= 100 ? 3 : num >= 10 ? 2 : 1;
    if (zero == 0) return num;
    // In 64 bits, then wrapped to 32 as two's-complement int arithmetic
    // does: no overflow, and the same result wherever it fits.
    const int64_t padded = int64_t{num} + 1000 * (int64_t{digits} + zero);
    return asSigned32(static_cast<uint32_t>(padded));
}
