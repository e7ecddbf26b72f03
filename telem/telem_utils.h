// The shared-memory connection to the simulator (one per process, one
// thread), and the broadcast messages sent to it.
#pragma once

#include "telem_defines.h"

bool telem_startup();
void telem_shutdown();

// Copies the newest consistent sample into `data` (which holds at least the
// header's sampleLength bytes) when there is one newer than the last taken.
bool telem_getNewData(char* data);
// As telem_getNewData, but waits up to timeOut ms on the data-valid event.
bool telem_waitForDataReady(int timeOut, char* data);
bool telem_isConnected();

// As above, for a destination of exactly `dataSize` bytes: a copy is made
// only while the header's sampleLength equals that size, so a publisher
// that changes the length at any moment cannot make the copy overrun it.
bool telem_getNewData(char* data, int dataSize);
bool telem_waitForDataReady(int timeOut, char* data, int dataSize);

const telem_Header* telem_getHeader();
const char* telem_getData(int index);
const char* telem_getSessionInfoStr();
const telem_VarHeader* telem_getVarHeaderPtr();
const telem_VarHeader* telem_getVarHeaderEntry(int index);

// Size in bytes of the mapped view, 0 while it is not open. No offset or
// length the simulator publishes can be valid beyond it.
size_t telem_getViewSize();

// How sample copies have fared since the process started: accepted on the
// first try, accepted on the second, refused after both were torn.
struct telem_CopyStats {
    long long firstTry;
    long long secondTry;
    long long refused;
};
telem_CopyStats telem_getCopyStats();

int telem_varNameToIndex(const char* name);
int telem_varNameToOffset(const char* name);

unsigned int telem_getBroadcastMsgID();
void telem_broadcastMsg(telem_BroadcastMsg msg, int var1, int var2);
void telem_broadcastMsg(telem_BroadcastMsg msg, int var1, int var2, int var3);
void telem_broadcastMsg(telem_BroadcastMsg msg, int var1, float var2);
int telem_padCarNum(int num, int zero);
