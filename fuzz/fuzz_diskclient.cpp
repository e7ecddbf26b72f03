// telemDiskClient on any file: the input is written to a file in /dev/shm
// (the reader opens a path), which is then opened, stepped through and read
// in every way the reader offers.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "telem_defines.h"
#include "telem_diskclient.h"

namespace {

const std::string& filePath() {
    static const std::string path = "/dev/shm/telem-fuzz-diskclient-" + std::to_string(getpid()) + ".telem";
    return path;
}

int readInt(const uint8_t* data, size_t size, size_t at) {
    int32_t v = 0;
    if (at + 4 <= size) std::memcpy(&v, data + at, 4);
    return v;
}

const char* const kPaths[] = {
    "SessionInfo:CurrentSessionNum:",
    "SessionInfo:Sessions:SessionNum:{1}SessionType:",
    "WeekendInfo:TrackName:",
    "A:",
    "",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(filePath().c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    telemDiskClient reader;
    if (reader.openFile(filePath().c_str())) {
        // The variable count as the header has it, within reason.
        int count = readInt(data, size, 24);
        if (count < 0) count = 0;
        if (count > 64) count = 64;
        volatile double sink = 0;
        for (int sample = 0; sample < 8; ++sample) {
            const bool whole = reader.getNextData();
            for (int idx = -1; idx <= count; ++idx) {
                const int entries = reader.getVarCount(idx);
                sink = sink + reader.getVarType(idx);
                for (int entry : {-1, 0, entries == INT32_MIN ? 0 : entries - 1, entries}) {
                    sink = sink + reader.getVarBool(idx, entry) + reader.getVarInt(idx, entry) +
                           reader.getVarFloat(idx, entry) + reader.getVarDouble(idx, entry);
                }
            }
            if (!whole) break;
        }
        char value[17];
        for (const char* path : kPaths)
            for (int limit : {0, 1, 16}) sink = sink + reader.getSessionStrVal(path, value, limit);
        sink = sink + reader.getVarIdx("Speed") + reader.getVarIdx("");
        // Opening again restarts from a clean state.
        if (reader.openFile(filePath().c_str())) sink = sink + reader.getNextData();
    }
    reader.closeFile();
    std::remove(filePath().c_str());
    return 0;
}
