// The publishing side of the telemetry interface, as the simulator does it:
// the named mapping and data-valid event, the header, variable headers,
// session-information text and rotating sample buffers. Used by the stand-in
// simulator command and, in-process, by the tests.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"
#include "telem_defines.h"

namespace standin {

struct VarSpec {
    VarSpec() = default;
    // Not an aggregate, so {"Gear", telem_int} leaves the rest defaulted
    // without -Wmissing-field-initializers noise.
    VarSpec(std::string name_, int type_ = telem_float, int count_ = 1, std::string desc_ = {},
            std::string unit_ = {})
        : name(std::move(name_)), type(type_), count(count_), desc(std::move(desc_)),
          unit(std::move(unit_)) {}

    std::string name;
    int type = telem_float;  // telem_VarType code
    int count = 1;
    std::string desc;
    std::string unit;
};

// Fixed mapping size, so a restarted publisher fits in an object that
// readers kept alive.
constexpr size_t kMappingSize = 1u << 20;
// Room reserved for the session-information text (including its NUL).
constexpr int kSessionInfoCapacity = 64 * 1024;
// Where the variable headers start: the header rounded up to one entry.
constexpr int kVarHeaderOffset = 144;
// Sample buffers start on this boundary.
constexpr int kBufferAlign = 64;
// Tick count stored in a buffer's entry while its sample is being rewritten.
constexpr int kTickBeingWritten = -2147483647 - 1;

class Publisher {
public:
    Publisher() = default;
    ~Publisher() { close(); }
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // Opens or creates the mapping and the event under the given names.
    // An open publisher is closed first. False when either cannot be had.
    bool open(const char* mapName = TELEM_MEMMAPFILENAME,
              const char* eventName = TELEM_DATAVALIDEVENTNAME, size_t size = kMappingSize);
    // Clears the connected bit first, then closes the event and the mapping.
    void close();
    bool isOpen() const { return m_mem != nullptr; }

    // Lays out the header, the variable headers (offsets assigned in order,
    // each aligned to its element width), the session text and `bufCount`
    // sample buffers of `sampleLength` bytes (0: just large enough for the
    // variables). Tick counts start at 0, sample buffers zeroed, connected
    // bit set. False, with the memory untouched, when the publisher is not
    // open, an argument is invalid or the layout does not fit the mapping.
    bool layout(const std::vector<VarSpec>& vars, const std::string& sessionInfo, int bufCount,
                int sampleLength = 0);

    // The variables of the current layout, in header order.
    const std::vector<VarSpec>& vars() const { return m_vars; }
    // Index of the first variable of that name, -1 when unknown.
    int varIndex(const char* name) const;
    // Offset within a sample of the variable's element 0, -1 when unknown.
    int varOffset(const char* name) const;
    // The same for vars()[index].
    int varOffsetAt(int index) const { return m_offsets[size_t(index)]; }
    // 0 before a layout.
    int sampleLength() const { return m_sampleLength; }
    int bufCount() const { return m_bufCount; }

    // Writes one sample (sampleLength() bytes) into the oldest buffer:
    // marks the buffer as being written, copies, stores `tick` with release
    // ordering, then signals the event. False (nothing written) before a
    // layout, for a null sample or for the tick kTickBeingWritten.
    bool publish(int tick, const void* sample);

    // publish() in two steps, for writers that fill the buffer in place:
    // beginWrite marks the oldest buffer as being written and returns it
    // (null before a layout); endWrite stores the tick and signals.
    char* beginWrite();
    bool endWrite(int tick);

    // Replaces the session-information text in place (NUL-terminated).
    // False when it does not fit the area or nothing is laid out.
    bool setSessionInfo(const std::string& text);
    void setConnected(bool connected);
    void signal();

    // Raw access for tests that play a misbehaving simulator.
    telem_Header* header() { return reinterpret_cast<telem_Header*>(m_mem); }
    char* memory() { return m_mem; }
    size_t size() const { return m_size; }

private:
    int oldestBuffer() const;

    HANDLE m_mapping = nullptr;
    HANDLE m_event = nullptr;
    char* m_mem = nullptr;
    size_t m_size = 0;
    std::vector<VarSpec> m_vars;
    std::vector<int> m_offsets;
    int m_sampleLength = 0;
    int m_bufCount = 0;
    int m_sessionInfoOffset = 0;
    int m_bufferOffsets[TELEM_MAX_BUFS] = {};
    int m_writing = -1;  // buffer between beginWrite and endWrite
};

}  // namespace standin
