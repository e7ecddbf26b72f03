// Reads a recorded telemetry file: the header, sub-header, session text and
// variable headers once at open, then one sample per getNextData.
#pragma once

#include <cstdio>

#include "telem_defines.h"

class telemDiskClient {
public:
    telemDiskClient() = default;
    ~telemDiskClient() { closeFile(); }
    telemDiskClient(const telemDiskClient&) = delete;
    telemDiskClient& operator=(const telemDiskClient&) = delete;

    // Closes any open file first. True when the file is open and positioned
    // at its first sample.
    bool openFile(const char* path);
    void closeFile();

    // True when a whole sample was read; false at the end of the file.
    bool getNextData();

    int getVarIdx(const char* name);
    int getVarType(int idx);
    int getVarCount(int idx);

    bool getVarBool(int idx, int entry = 0);
    int getVarInt(int idx, int entry = 0);
    float getVarFloat(int idx, int entry = 0);
    double getVarDouble(int idx, int entry = 0);

    // 1 when the value fit, minus its length when it was cut to maxLen,
    // 0 when nothing was found; `val` needs room for maxLen + 1 bytes.
    int getSessionStrVal(const char* path, char* val, int maxLen);

private:
    template <typename T>
    T readVar(int idx, int entry, unsigned badEntryLine, unsigned noHeaderLine,
              T (*read)(const char*, int, int));

    FILE* pFile = nullptr;
    telem_Header header = {};
    telem_DiskSubHeader subHeader = {};
    char* pSessionInfoStr = nullptr;
    telem_VarHeader* pVarHeaders = nullptr;
    char* pSampleBuf = nullptr;
};
