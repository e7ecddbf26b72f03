// Writes recorded telemetry files, and reads back the part before the
// samples for replay. Tests use it to make their fixtures, hostile ones
// included: every field of a layout can be changed before it is written.
//
// File order as written here: header (112 bytes), sub-header (32), variable
// headers (144 each), session text (with its NUL), samples back to back.
// Bytes 8-11 of the header, which readers of the interface ignore, hold the
// recording's tick rate in samples per second.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "telem_defines.h"

namespace telem_file {

constexpr int kDefaultTickRate = 60;

struct FileVar {
    FileVar(std::string name_, int type_ = telem_float, int count_ = 1, std::string desc_ = "",
            std::string unit_ = "")
        : name(std::move(name_)), type(type_), count(count_), desc(std::move(desc_)), unit(std::move(unit_)) {}
    std::string name;
    int type;
    int count;
    std::string desc;
    std::string unit;
};

// Everything before the first sample, written verbatim in file order; the
// header's offsets and lengths are what makeLayout computed unless a caller
// changed them.
struct FileLayout {
    telem_Header header = {};
    telem_DiskSubHeader subHeader = {};
    std::vector<telem_VarHeader> varHeaders;
    std::string sessionInfo;  // the whole text area, its NUL included
    int sampleLength = 0;     // bytes writeSample takes, whatever the header says
};

// A consistent layout: variables placed in order, each aligned to its
// element width; `sampleLength` 0 means just large enough for them.
FileLayout makeLayout(const std::vector<FileVar>& vars, const std::string& sessionInfo,
                      int tickRate = kDefaultTickRate, int sampleLength = 0);
// The same around variable headers placed already (e.g. a publisher's).
FileLayout makeLayout(const std::vector<telem_VarHeader>& varHeaders, const std::string& sessionInfo,
                      int tickRate, int sampleLength);

// The header's tick rate, kDefaultTickRate when it holds none.
int tickRateOf(const telem_Header& header);

// Stores element `index` of variable `vh` in `sample`; false when it would
// not fit the sample or T is not the variable's stored width.
template <typename T>
bool putElement(std::vector<char>& sample, const telem_VarHeader& vh, int index, T value) {
    const int width = vh.type >= 0 && vh.type < telem_VarTypeCount ? telem_VarTypeBytes[vh.type] : 0;
    const long long at = static_cast<long long>(vh.offset) + static_cast<long long>(index) * width;
    if (width != static_cast<int>(sizeof(T)) || vh.offset < 0 || index < 0 ||
        at + width > static_cast<long long>(sample.size()))
        return false;
    std::memcpy(sample.data() + at, &value, sizeof(T));
    return true;
}

// Index of the first variable header of that name, -1 when none.
int varIndex(const FileLayout& layout, const char* name);

class FileWriter {
public:
    FileWriter() = default;
    ~FileWriter() { close(); }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Creates (or truncates) the file and writes everything before the
    // first sample.
    bool open(const char* path, const FileLayout& layout);
    // One sample of the layout's sampleLength bytes.
    bool writeSample(const void* sample);
    // Any bytes, e.g. a tail shorter than a sample.
    bool writeBytes(const void* data, size_t size);
    bool flush();
    // False when anything written since open was lost.
    bool close();
    bool isOpen() const { return m_file != nullptr; }
    long long samplesWritten() const { return m_samples; }

private:
    FILE* m_file = nullptr;
    int m_sampleLength = 0;
    long long m_samples = 0;
    bool m_failed = false;
};

// The whole file at once.
bool writeFile(const char* path, const FileLayout& layout, const std::vector<std::vector<char>>& samples);

// Reads the part before the samples of an open file and leaves the stream at
// the first sample; the file's size in *fileSize when that is not null. The
// same checks as the client's reader: every area lies inside the file.
// False, with *out unspecified, otherwise.
bool readLayout(FILE* file, FileLayout* out, int64_t* fileSize = nullptr);

}  // namespace telem_file
