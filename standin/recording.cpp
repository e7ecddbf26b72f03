/*
 * Records what the publisher lays out, or plays a recorded file back into it. Recorder::open
 * copies the publisher's variable headers and session text out of its shared memory and hands
 * them, with the tick rate and sample length, to the file writer. Replay::open reads the file's
 * layout and counts its whole samples. Replay::layout must come next: it lays the publisher out
 * with the file's variables and builds a list mapping each variable from its recorded offset to
 * the offset the publisher chose. Replay::next then reads one recorded sample per call and
 * scatters it through that list.
 */
#include "recording.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace standin {

namespace {

// Stops at the first NUL or at `width` bytes, whichever comes first, so a field filled to its full
// width with no terminator is not read past its end.
std::string fieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// Points into the publisher's memory at the offset its header gives, so it shows the layout
// current at the time of the call.
const telem_VarHeader* publishedHeaders(Publisher& pub) {
    return reinterpret_cast<const telem_VarHeader*>(pub.memory() + pub.header()->varHeaderOffset);
}

}  // namespace

bool Recorder::open(const char* path, Publisher& pub, int tickRate) {
    // A publisher that is not open, or not laid out yet (sample length zero or less), has no
    // layout to record.
    if (!pub.isOpen() || pub.sampleLength() <= 0) return false;
    const telem_Header* h = pub.header();
    const telem_VarHeader* vars = publishedHeaders(pub);
    const std::vector<telem_VarHeader> headers(vars, vars + h->varHeaderCount);
    const std::string text =
        fieldText(pub.memory() + h->sessionInfoOffset, static_cast<size_t>(h->sessionInfoLength));
    return m_writer.open(path, telem_file::makeLayout(headers, text, tickRate, pub.sampleLength()));
}

bool Replay::open(const char* path, std::string* error) {
    close();
    m_file = std::fopen(path, "rb");
    if (!m_file) {
        *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    int64_t size = 0;
    if (!telem_file::readLayout(m_file, &m_layout, &size)) {
        *error = std::string(path) + " is not a recorded telemetry file, or its header does not fit it";
        close();
        return false;
    }
    m_firstSample = m_layout.header.varBufs[0].sampleOffset;
    // For example, a 10000-byte file whose first sample starts at 1000, with 300-byte samples,
    // holds 9000 / 300 = 30 samples. A trailing partial sample is dropped by the integer division.
    m_sampleCount = size > m_firstSample ? (size - m_firstSample) / m_layout.sampleLength : 0;
    // The seek also leaves the file at the first sample, where next() starts reading.
    if (m_sampleCount == 0 || std::fseek(m_file, m_firstSample, SEEK_SET) != 0) {
        *error = std::string(path) + " holds no whole sample";
        close();
        return false;
    }
    m_buf.assign(static_cast<size_t>(m_layout.sampleLength), 0);
    return true;
}

void Replay::close() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    m_copies.clear();
    m_sampleCount = 0;
}

bool Replay::layout(Publisher& pub, int bufCount) {
    if (!m_file) return false;
    std::vector<VarSpec> vars;
    for (const telem_VarHeader& vh : m_layout.varHeaders)
        vars.push_back({fieldText(vh.name, sizeof vh.name), vh.type, vh.count,
                        fieldText(vh.desc, sizeof vh.desc - 1), fieldText(vh.unit, sizeof vh.unit - 1)});
    if (!pub.layout(vars, m_layout.sessionInfo.c_str(), bufCount)) return false;

    // The publisher places the variables itself; each is moved from its
    // recorded place, and one the file's sample cannot hold is left at zero.
    const telem_VarHeader* placed = publishedHeaders(pub);
    m_copies.clear();
    for (size_t i = 0; i < vars.size(); ++i) {
        const telem_VarHeader& vh = m_layout.varHeaders[i];
        // The product is 64-bit so a large count cannot overflow. A 64-element float is 4 × 64 =
        // 256 bytes, and it is copied only if offset + 256 fits in the recorded sample. The i-th
        // recorded header is paired with the i-th published header.
        const int64_t bytes = int64_t{telem_VarTypeBytes[vh.type]} * vh.count;
        if (vh.offset >= 0 && vh.offset + bytes <= m_layout.sampleLength)
            m_copies.push_back({vh.offset, placed[i].offset, static_cast<int>(bytes)});
    }
    return true;
}

bool Replay::next(char* sample) {
    if (!m_file) return false;
    // A short read, at the end of the file or on an error, rewinds to the first sample and tries
    // once more. This is what loops the replay. Only a second short read fails.
    if (std::fread(m_buf.data(), 1, m_buf.size(), m_file) != m_buf.size()) {
        if (std::fseek(m_file, m_firstSample, SEEK_SET) != 0 ||
            std::fread(m_buf.data(), 1, m_buf.size(), m_file) != m_buf.size())
            return false;
    }
    // Bytes that no copy covers keep whatever the caller's buffer held.
    for (const Copy& c : m_copies) std::memcpy(sample + c.to, m_buf.data() + c.from, static_cast<size_t>(c.bytes));
    return true;
}

}  // namespace standin
