// The process-wide live telemetry client and the cached variable handle.
#pragma once

#include "telem_defines.h"

class telemClient {
public:
    static telemClient* instance();

    bool waitForData(int timeOut = 0);
    void shutdown();
    bool isConnected();
    int getStatusID() { return m_statusID; }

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

    telemClient() = default;
    ~telemClient() { shutdown(); }
    telemClient(const telemClient&) = delete;
    telemClient& operator=(const telemClient&) = delete;

    char* m_data = nullptr;
    int m_nData = 0;
    int m_statusID = 0;
};

// A variable held by name; the index is looked up again only when the
// client's status id changes.
class telemCVar {
public:
    explicit telemCVar(const char* name);

    int getType();
    int getCount();
    bool getBool(int entry = 0);
    int getInt(int entry = 0);
    float getFloat(int entry = 0);
    double getDouble(int entry = 0);

    bool checkIdx();

    char varName[TELEM_MAX_STRING];
    int idx;
    int statusID;
};
