#include "publisher.h"

#include <cstdint>
#include <cstring>

namespace standin {

namespace {

// The header's int fields are read by other processes while we write them;
// the builtins keep each store whole and ordered where it matters.
void storeRelaxed(int* field, int value) { __atomic_store_n(field, value, __ATOMIC_RELAXED); }
void storeRelease(int* field, int value) { __atomic_store_n(field, value, __ATOMIC_RELEASE); }
int loadRelaxed(const int* field) { return __atomic_load_n(field, __ATOMIC_RELAXED); }

int64_t alignUp(int64_t value, int64_t to) { return (value + to - 1) / to * to; }

bool fitsField(const std::string& text, size_t width) {
    return text.size() <= width && text.find('\0') == std::string::npos;
}

bool validVar(const VarSpec& v) {
    // A name may fill all 32 bytes without a NUL; desc and unit keep theirs.
    return !v.name.empty() && fitsField(v.name, TELEM_MAX_STRING) &&
           fitsField(v.desc, TELEM_MAX_DESC - 1) && fitsField(v.unit, TELEM_MAX_STRING - 1) &&
           v.type >= 0 && v.type < telem_VarTypeCount && v.count >= 1 && v.count <= (1 << 24);
}

}  // namespace

bool Publisher::open(const char* mapName, const char* eventName, size_t size) {
    close();
    if (mapName == nullptr || eventName == nullptr || size < sizeof(telem_Header) ||
        size > 0xFFFFFFFFu)
        return false;

    m_mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                   static_cast<DWORD>(size), mapName);
    if (m_mapping != nullptr)
        m_mem = static_cast<char*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (m_mem != nullptr)
        m_event = CreateEventA(nullptr, FALSE, FALSE, eventName);
    if (m_event == nullptr) {
        close();
        return false;
    }
    // An object kept alive by readers may be smaller than asked for.
    size_t viewSize = platform_viewSize(m_mem);
    m_size = (viewSize != 0 && viewSize < size) ? viewSize : size;
    if (m_size < sizeof(telem_Header)) {
        close();
        return false;
    }
    // Whatever a previous publisher left is not laid out by us yet.
    setConnected(false);
    return true;
}

void Publisher::close() {
    if (m_mem != nullptr)
        setConnected(false);
    if (m_event != nullptr)
        CloseHandle(m_event);
    if (m_mem != nullptr)
        UnmapViewOfFile(m_mem);
    if (m_mapping != nullptr)
        CloseHandle(m_mapping);
    m_event = nullptr;
    m_mem = nullptr;
    m_mapping = nullptr;
    m_size = 0;
    m_vars.clear();
    m_offsets.clear();
    m_sampleLength = 0;
    m_bufCount = 0;
    m_sessionInfoOffset = 0;
    m_writing = -1;
}

bool Publisher::layout(const std::vector<VarSpec>& vars, const std::string& sessionInfo,
                       int bufCount, int sampleLength) {
    if (m_mem == nullptr || bufCount < 1 || bufCount > TELEM_MAX_BUFS || sampleLength < 0 ||
        !fitsField(sessionInfo, kSessionInfoCapacity - 1))
        return false;

    std::vector<int> offsets;
    int64_t needed = 0;
    for (const VarSpec& v : vars) {
        if (!validVar(v))
            return false;
        int width = telem_VarTypeBytes[v.type];
        needed = alignUp(needed, width);
        offsets.push_back(static_cast<int>(needed));
        needed += int64_t(width) * v.count;
        if (needed > int64_t(kMappingSize))
            return false;
    }
    if (sampleLength == 0)
        sampleLength = static_cast<int>(needed);
    else if (sampleLength < needed)
        return false;

    const int64_t varHeaderBytes = int64_t(sizeof(telem_VarHeader)) * int64_t(vars.size());
    const int64_t sessionOffset = alignUp(kVarHeaderOffset + varHeaderBytes, kBufferAlign);
    const int64_t bufStart = alignUp(sessionOffset + kSessionInfoCapacity, kBufferAlign);
    const int64_t stride = alignUp(sampleLength > 0 ? sampleLength : 1, kBufferAlign);
    const int64_t end = bufStart + stride * bufCount;
    if (end > int64_t(m_size))
        return false;

    // Readers may be watching: look disconnected and let no buffer keep its
    // old tick while everything under it is rewritten.
    telem_Header* h = header();
    storeRelease(&h->statusFlags, 0);
    for (telem_VarBuf& b : h->varBufs)
        storeRelaxed(&b.tickCount, kTickBeingWritten);
    __atomic_thread_fence(__ATOMIC_RELEASE);

    std::memset(m_mem + kVarHeaderOffset, 0, size_t(end - kVarHeaderOffset));
    auto* entries = reinterpret_cast<telem_VarHeader*>(m_mem + kVarHeaderOffset);
    for (size_t i = 0; i < vars.size(); ++i) {
        telem_VarHeader& e = entries[i];
        e.type = vars[i].type;
        e.offset = offsets[i];
        e.count = vars[i].count;
        std::memcpy(e.name, vars[i].name.data(), vars[i].name.size());
        std::memcpy(e.desc, vars[i].desc.data(), vars[i].desc.size());
        std::memcpy(e.unit, vars[i].unit.data(), vars[i].unit.size());
    }
    std::memcpy(m_mem + sessionOffset, sessionInfo.data(), sessionInfo.size());

    h->unused0 = TELEM_VER;
    h->unused8 = 0;
    h->unused12 = 0;
    h->sessionInfoLength = kSessionInfoCapacity;
    h->sessionInfoOffset = static_cast<int>(sessionOffset);
    h->varHeaderCount = static_cast<int>(vars.size());
    h->varHeaderOffset = kVarHeaderOffset;
    h->sampleBufCount = bufCount;
    h->sampleLength = sampleLength;
    h->unused40[0] = h->unused40[1] = 0;
    for (int i = 0; i < TELEM_MAX_BUFS; ++i) {
        telem_VarBuf& b = h->varBufs[i];
        m_bufferOffsets[i] = i < bufCount ? static_cast<int>(bufStart + stride * i) : 0;
        storeRelaxed(&b.sampleOffset, m_bufferOffsets[i]);
        b.unused8[0] = b.unused8[1] = 0;
        storeRelaxed(&b.tickCount, 0);
    }

    m_vars = vars;
    m_offsets = offsets;
    m_sampleLength = sampleLength;
    m_bufCount = bufCount;
    m_sessionInfoOffset = static_cast<int>(sessionOffset);
    m_writing = -1;

    // Connected last, so a reader that sees the bit sees the whole layout.
    __atomic_thread_fence(__ATOMIC_RELEASE);
    storeRelease(&h->statusFlags, telem_stConnected);
    return true;
}

int Publisher::varIndex(const char* name) const {
    if (name == nullptr)
        return -1;
    for (size_t i = 0; i < m_vars.size(); ++i)
        if (m_vars[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int Publisher::varOffset(const char* name) const {
    int i = varIndex(name);
    return i < 0 ? -1 : m_offsets[size_t(i)];
}

int Publisher::oldestBuffer() const {
    // Lowest tick; among equal ticks the highest index, because a reader
    // takes the lowest index among equal newest ticks.
    const telem_Header* h = reinterpret_cast<const telem_Header*>(m_mem);
    int oldest = 0;
    for (int i = 1; i < m_bufCount; ++i)
        if (loadRelaxed(&h->varBufs[i].tickCount) <= loadRelaxed(&h->varBufs[oldest].tickCount))
            oldest = i;
    return oldest;
}

char* Publisher::beginWrite() {
    if (m_mem == nullptr || m_bufCount == 0)
        return nullptr;
    if (m_writing < 0) {
        m_writing = oldestBuffer();
        // The marker differs from every real tick, so a reader that copied
        // this buffer meanwhile sees its tick change and drops the copy; and
        // as the lowest int it never makes the buffer look newest.
        storeRelaxed(&header()->varBufs[m_writing].tickCount, kTickBeingWritten);
        __atomic_thread_fence(__ATOMIC_RELEASE);
    }
    return m_mem + m_bufferOffsets[m_writing];
}

bool Publisher::endWrite(int tick) {
    if (m_writing < 0 || tick == kTickBeingWritten)
        return false;
    storeRelease(&header()->varBufs[m_writing].tickCount, tick);
    m_writing = -1;
    signal();
    return true;
}

bool Publisher::publish(int tick, const void* sample) {
    if (sample == nullptr || tick == kTickBeingWritten)
        return false;
    char* dest = beginWrite();
    if (dest == nullptr)
        return false;
    std::memcpy(dest, sample, size_t(m_sampleLength));
    return endWrite(tick);
}

bool Publisher::setSessionInfo(const std::string& text) {
    if (m_mem == nullptr || m_bufCount == 0 || !fitsField(text, kSessionInfoCapacity - 1))
        return false;
    // The area's last byte stays NUL throughout, so a reader scanning the
    // text while it changes never runs past the area.
    char* area = m_mem + m_sessionInfoOffset;
    std::memcpy(area, text.data(), text.size());
    std::memset(area + text.size(), 0, size_t(kSessionInfoCapacity) - text.size());
    return true;
}

void Publisher::setConnected(bool connected) {
    if (m_mem == nullptr)
        return;
    int* flags = &header()->statusFlags;
    if (connected)
        __atomic_fetch_or(flags, telem_stConnected, __ATOMIC_RELEASE);
    else
        __atomic_fetch_and(flags, ~telem_stConnected, __ATOMIC_RELEASE);
}

void Publisher::signal() {
    if (m_event != nullptr)
        SetEvent(m_event);
}

}  // namespace standin
