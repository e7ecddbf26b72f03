/*
 * Builds the part of a telemetry file that comes before its samples, writes it and its samples
 * out, and reads it back. makeLayout places the variables and then lays the header, sub-header,
 * variable headers, session text and samples back to back, deriving each offset from the area
 * before it. FileWriter must be opened before any sample is written; a failed write sets a flag
 * that stays set until the next open, so open, writeBytes, flush and close all report earlier
 * losses. readLayout rejects any header whose areas do not lie inside the file.
 */
#include "telem_file_writer.h"

#include <cstdint>

namespace telem_file {

namespace {

// Zeroing the whole field first pads short names with NULs; a name of `room` bytes or more fills
// the field with no NUL.
void copyName(char* to, size_t room, const std::string& from) {
    std::memset(to, 0, room);
    std::memcpy(to, from.data(), from.size() < room ? from.size() : room);
}

bool insideFile(int64_t offset, int64_t length, int64_t size) {
    // Written as offset <= size - length so that no sum can overflow; length 0 allows an offset
    // equal to size, i.e. an empty area at the file's end.
    return offset >= 0 && length >= 0 && offset <= size - length;
}

// The stream's size, or -1; the stream is left at its end. In 64 bits:
// where long has 32 bits (Windows), ftell cannot tell 2 GiB or more.
int64_t streamSize(FILE* f) {
#ifdef _WIN32
    if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
    return _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    return ftello(f);
#endif
}

}  // namespace

FileLayout makeLayout(const std::vector<FileVar>& vars, const std::string& sessionInfo, int tickRate,
                      int sampleLength) {
    std::vector<telem_VarHeader> headers;
    int end = 0;
    for (const FileVar& v : vars) {
        // An unknown type is placed as one byte wide.
        const int width = v.type >= 0 && v.type < telem_VarTypeCount ? telem_VarTypeBytes[v.type] : 1;
        telem_VarHeader vh = {};
        vh.type = v.type;
        // Rounds the running end up to the width, e.g. end 5 and width 4 give (5 + 3) / 4 * 4 = 8.
        vh.offset = (end + width - 1) / width * width;
        vh.count = v.count;
        copyName(vh.name, sizeof vh.name, v.name);
        copyName(vh.desc, sizeof vh.desc, v.desc);
        copyName(vh.unit, sizeof vh.unit, v.unit);
        // A count of zero or less takes no room.
        end = vh.offset + width * (v.count > 0 ? v.count : 0);
        headers.push_back(vh);
    }
    return makeLayout(headers, sessionInfo, tickRate, sampleLength > 0 ? sampleLength : end);
}

FileLayout makeLayout(const std::vector<telem_VarHeader>& varHeaders, const std::string& sessionInfo,
                      int tickRate, int sampleLength) {
    FileLayout layout;
    layout.varHeaders = varHeaders;
    layout.sampleLength = sampleLength;
    layout.sessionInfo = sessionInfo;
    // The stored text and its length include the terminating NUL.
    layout.sessionInfo.push_back('\0');

    telem_Header& h = layout.header;
    h.unused0 = TELEM_VER;
    h.statusFlags = telem_stConnected;
    h.unused8 = tickRate;
    h.varHeaderCount = static_cast<int>(varHeaders.size());
    // Example: with two variables the session text starts at 112 + 32 + 2 * 144 = 432.
    h.varHeaderOffset = static_cast<int>(sizeof(telem_Header) + sizeof(telem_DiskSubHeader));
    h.sessionInfoOffset = h.varHeaderOffset + static_cast<int>(sizeof(telem_VarHeader) * varHeaders.size());
    h.sessionInfoLength = static_cast<int>(layout.sessionInfo.size());
    h.sampleBufCount = 1;
    h.sampleLength = sampleLength;
    h.varBufs[0].sampleOffset = h.sessionInfoOffset + h.sessionInfoLength;
    return layout;
}

// A zero or negative stored rate means none was recorded.
int tickRateOf(const telem_Header& header) { return header.unused8 > 0 ? header.unused8 : kDefaultTickRate; }

int varIndex(const FileLayout& layout, const char* name) {
    for (size_t i = 0; name && i < layout.varHeaders.size(); ++i)
        if (std::strncmp(name, layout.varHeaders[i].name, TELEM_MAX_STRING) == 0) return static_cast<int>(i);
    return -1;
}

bool FileWriter::open(const char* path, const FileLayout& layout) {
    // Any previous file is closed first, and the failure flag is reset only after the new file
    // opens.
    close();
    m_file = std::fopen(path, "wb");
    if (!m_file) return false;
    m_sampleLength = layout.sampleLength;
    m_samples = 0;
    m_failed = false;
    writeBytes(&layout.header, sizeof layout.header);
    writeBytes(&layout.subHeader, sizeof layout.subHeader);
    writeBytes(layout.varHeaders.data(), layout.varHeaders.size() * sizeof(telem_VarHeader));
    writeBytes(layout.sessionInfo.data(), layout.sessionInfo.size());
    return !m_failed;
}

bool FileWriter::writeSample(const void* sample) {
    // The count grows only when this and every earlier write succeeded.
    if (!writeBytes(sample, static_cast<size_t>(m_sampleLength))) return false;
    ++m_samples;
    return true;
}

bool FileWriter::writeBytes(const void* data, size_t size) {
    if (!m_file) return false;
    if (size > 0 && std::fwrite(data, 1, size, m_file) != size) m_failed = true;
    return !m_failed;
}

bool FileWriter::flush() {
    if (!m_file) return false;
    if (std::fflush(m_file) != 0) m_failed = true;
    return !m_failed;
}

bool FileWriter::close() {
    if (!m_file) return false;
    // The file is closed and released even after a failure.
    const bool ok = std::fclose(m_file) == 0 && !m_failed;
    m_file = nullptr;
    return ok;
}

bool writeFile(const char* path, const FileLayout& layout, const std::vector<std::vector<char>>& samples) {
    FileWriter writer;
    if (!writer.open(path, layout)) return false;
    for (const std::vector<char>& s : samples)
        if (!writer.writeBytes(s.data(), s.size())) return false;
    return writer.close();
}

bool readLayout(FILE* file, FileLayout* out, int64_t* fileSize) {
    if (!file || !out) return false;
    const int64_t size = streamSize(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
    if (fileSize) *fileSize = size;
    telem_Header& h = out->header;
    if (std::fread(&h, sizeof h, 1, file) != 1 || std::fread(&out->subHeader, sizeof out->subHeader, 1, file) != 1)
        return false;
    // Computed in 64 bits so that a large count from the file cannot overflow.
    const int64_t varBytes = int64_t{sizeof(telem_VarHeader)} * h.varHeaderCount;
    if (h.sessionInfoLength < 1 || h.varHeaderCount < 0 || h.sampleLength < 1 || h.sampleLength > size ||
        !insideFile(h.sessionInfoOffset, h.sessionInfoLength, size) || !insideFile(h.varHeaderOffset, varBytes, size) ||
        !insideFile(h.varBufs[0].sampleOffset, 0, size))
        return false;

    out->sessionInfo.assign(static_cast<size_t>(h.sessionInfoLength), '\0');
    std::fseek(file, h.sessionInfoOffset, SEEK_SET);
    if (std::fread(&out->sessionInfo[0], 1, out->sessionInfo.size(), file) != out->sessionInfo.size()) return false;
    // Forces a terminating NUL whatever the file holds in that byte.
    out->sessionInfo.back() = '\0';

    out->varHeaders.resize(static_cast<size_t>(h.varHeaderCount));
    std::fseek(file, h.varHeaderOffset, SEEK_SET);
    if (!out->varHeaders.empty() &&
        std::fread(out->varHeaders.data(), sizeof(telem_VarHeader), out->varHeaders.size(), file) !=
            out->varHeaders.size())
        return false;
    out->sampleLength = h.sampleLength;
    return std::fseek(file, h.varBufs[0].sampleOffset, SEEK_SET) == 0;
}

}  // namespace telem_file
