// The recorded-file reader. A file comes from anywhere, so its header is
// checked against the file's size before anything is allocated: a hostile
// length costs a failed open, not its size in memory.
#include "telem_diskclient.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "platform.h"
#include "telem_typed_read.h"
#include "yaml_parser.h"

namespace {

const char* const kSource = "telem/telem_diskclient";

// True when [offset, offset + length) lies inside a file of `size` bytes.
bool insideFile(int64_t offset, int64_t length, int64_t size) {
    return offset >= 0 && length >= 0 && offset <= size - length;
}

// Size of the open stream, left at its start; -1 when it cannot be seeked.
// Where long has 32 bits, ftell cannot tell a size of 2 GiB or more: such a
// file counts as 2 GiB, a lower bound, so an area that passes the checks
// still lies inside it (every offset and length is an int32).
int64_t streamSize(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
    return end >= 0 ? int64_t{end} : int64_t{INT32_MAX} + 1;
}

// The header's areas: text and variable headers wholly inside the file, the
// samples starting inside it, and one sample no longer than the whole file
// (a recording without samples still opens).
bool headerFits(const telem_Header& h, int64_t size) {
    if (h.sessionInfoLength < 1 || h.varHeaderCount < 0 || h.sampleLength < 1) return false;
    const int64_t varBytes = int64_t{sizeof(telem_VarHeader)} * h.varHeaderCount;
    return insideFile(h.sessionInfoOffset, h.sessionInfoLength, size) &&
           insideFile(h.varHeaderOffset, varBytes, size) && insideFile(h.varBufs[0].sampleOffset, 0, size) &&
           h.sampleLength <= size;
}

// A new array of `count` elements read from `offset`; null when it cannot be
// allocated or the file ends first.
template <class T>
T* readArray(FILE* f, long offset, size_t count) {
    T* array = new (std::nothrow) T[count];
    if (!array) return nullptr;
    std::fseek(f, offset, SEEK_SET);
    if (std::fread(array, sizeof(T), count, f) != count) {
        delete[] array;
        return nullptr;
    }
    return array;
}

}  // namespace

bool telemDiskClient::openFile(const char* path) {
    closeFile();
    if (!path) return false;
    pFile = std::fopen(path, "rb");
    if (!pFile) return false;

    const int64_t size = streamSize(pFile);
    if (size < 0 || std::fread(&header, 1, sizeof header, pFile) != sizeof header ||
        std::fread(&subHeader, 1, sizeof subHeader, pFile) != sizeof subHeader || !headerFits(header, size)) {
        closeFile();
        return false;
    }

    const size_t textBytes = static_cast<size_t>(header.sessionInfoLength);
    pSessionInfoStr = readArray<char>(pFile, header.sessionInfoOffset, textBytes);
    if (!pSessionInfoStr) {
        closeFile();
        return false;
    }
    pSessionInfoStr[textBytes - 1] = '\0';

    pVarHeaders = readArray<telem_VarHeader>(pFile, header.varHeaderOffset, static_cast<size_t>(header.varHeaderCount));
    if (!pVarHeaders) {
        closeFile();
        return false;
    }

    // Zeroed, so reads before the first sample give zeros.
    pSampleBuf = new (std::nothrow) char[static_cast<size_t>(header.sampleLength)]();
    if (!pSampleBuf) {
        closeFile();
        return false;
    }
    std::fseek(pFile, header.varBufs[0].sampleOffset, SEEK_SET);
    return true;
}

void telemDiskClient::closeFile() {
    delete[] pSampleBuf;
    pSampleBuf = nullptr;
    delete[] pVarHeaders;
    pVarHeaders = nullptr;
    delete[] pSessionInfoStr;
    pSessionInfoStr = nullptr;
    if (pFile) std::fclose(pFile);
    pFile = nullptr;
}

bool telemDiskClient::getNextData() {
    if (!pFile) return false;
    const size_t length = static_cast<size_t>(header.sampleLength);
    return std::fread(pSampleBuf, 1, length, pFile) == length;
}

int telemDiskClient::getVarIdx(const char* name) {
    if (!pFile || !name) return -1;
    for (int i = 0; i < header.varHeaderCount; ++i)
        if (std::strncmp(name, pVarHeaders[i].name, TELEM_MAX_STRING) == 0) return i;
    return -1;
}

int telemDiskClient::getVarType(int idx) {
    if (!pFile) return 0;
    if (idx >= 0 && idx < header.varHeaderCount) return pVarHeaders[idx].type;
    _assert("false", kSource, 147);
    return 0;
}

int telemDiskClient::getVarCount(int idx) {
    if (!pFile) return 0;
    if (idx >= 0 && idx < header.varHeaderCount) return pVarHeaders[idx].count;
    _assert("false", kSource, 163);
    return 0;
}

template <typename T>
T telemDiskClient::readVar(int idx, int entry, unsigned badEntryLine, unsigned noHeaderLine,
                           T (*read)(const char*, int, int)) {
    if (!pFile) return T{};
    if (idx < 0 || idx >= header.varHeaderCount) {
        _assert("false", kSource, noHeaderLine);
        return T{};
    }
    const telem_VarHeader& vh = pVarHeaders[idx];
    if (entry < 0 || entry >= vh.count) {
        _assert("false", kSource, badEntryLine);
        return T{};
    }
    // The file's headers are not checked against the sample at open.
    if (!telem_read::elementInside(vh.offset, vh.type, entry, header.sampleLength)) return T{};
    return read(pSampleBuf + vh.offset, vh.type, entry);
}

bool telemDiskClient::getVarBool(int idx, int entry) { return readVar<bool>(idx, entry, 208, 214, telem_read::asBool); }
int telemDiskClient::getVarInt(int idx, int entry) { return readVar<int>(idx, entry, 257, 263, telem_read::asInt); }
float telemDiskClient::getVarFloat(int idx, int entry) {
    return readVar<float>(idx, entry, 306, 312, telem_read::asFloat);
}
double telemDiskClient::getVarDouble(int idx, int entry) {
    return readVar<double>(idx, entry, 355, 361, telem_read::asDouble);
}

int telemDiskClient::getSessionStrVal(const char* path, char* val, int maxLen) {
    if (!pFile || !path || !val || maxLen <= 0) return 0;
    const char* value = nullptr;
    int length = 0;
    if (!parseYaml(pSessionInfoStr, path, &value, &length)) return 0;
    return copySessionValue(value, length, val, maxLen);
}
