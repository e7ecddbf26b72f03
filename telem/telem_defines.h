// The telemetry interface: records the simulator publishes in its shared
// memory (and that recorded files carry), the constants and object names.
// The records are overlaid on raw bytes, so their layout is fixed to the byte.
#pragma once

#include <cstddef>

constexpr int TELEM_VER = 2;
constexpr int TELEM_MAX_BUFS = 4;
constexpr int TELEM_MAX_STRING = 32;
constexpr int TELEM_MAX_DESC = 64;
constexpr int TELEM_UNLIMITED_LAPS = 32767;
constexpr float TELEM_UNLIMITED_TIME = 604800.0f;

#define TELEM_MEMMAPFILENAME "Local\\TELEMMemMapFileName"
#define TELEM_DATAVALIDEVENTNAME "Local\\TELEMDataValidEvent"
#define TELEM_BROADCASTMSGNAME "TELEM_BROADCASTMSG"

// Bit 0 of telem_Header::statusFlags: the simulator is connected.
constexpr int telem_stConnected = 1;

// Stored type of a variable. 0/1 and 2/3 are read alike.
enum telem_VarType {
    telem_char = 0,
    telem_bool = 1,
    telem_int = 2,
    telem_bitField = 3,
    telem_float = 4,
    telem_double = 5,
    telem_VarTypeCount = 6
};

constexpr int telem_VarTypeBytes[telem_VarTypeCount] = {1, 1, 4, 4, 4, 8};

struct telem_VarBuf {
    int tickCount;     // larger is newer, compared as signed
    int sampleOffset;  // from the start of the shared memory (or file)
    int unused8[2];
};

struct telem_Header {
    int unused0;
    int statusFlags;        // telem_stConnected
    int unused8;
    int unused12;
    int sessionInfoLength;  // size of the session-information area
    int sessionInfoOffset;
    int varHeaderCount;
    int varHeaderOffset;    // telem_VarHeader entries follow every 144 bytes
    int sampleBufCount;     // at most TELEM_MAX_BUFS
    int sampleLength;       // bytes in one sample
    int unused40[2];
    telem_VarBuf varBufs[TELEM_MAX_BUFS];
};

struct telem_VarHeader {
    int type;    // telem_VarType code
    int offset;  // of element 0, from the start of a sample
    int count;   // number of elements
    int unused12;
    char name[TELEM_MAX_STRING];  // NUL-terminated unless all 32 bytes are used
    char desc[TELEM_MAX_DESC];    // not read
    char unit[TELEM_MAX_STRING];  // not read
};

// Follows telem_Header in a recorded file; nothing interprets it.
struct telem_DiskSubHeader {
    unsigned char bytes[32];
};

// Message codes of the broadcast window message; 0..12 are sent. Based on
// int, so that any code a caller passes is a value of the type and can be
// tested and dropped without undefined behaviour.
enum telem_BroadcastMsg : int {
    telem_BroadcastCameraToPosition = 0,
    telem_BroadcastCameraToCar,
    telem_BroadcastCameraState,
    telem_BroadcastReplaySpeed,
    telem_BroadcastReplayPosition,
    telem_BroadcastReplaySearch,
    telem_BroadcastReplayState,
    telem_BroadcastReloadTextures,
    telem_BroadcastChat,
    telem_BroadcastPitCommand,
    telem_BroadcastTelemetryCommand,
    telem_BroadcastForceFeedback,
    telem_BroadcastReplaySessionTime,
    telem_BroadcastLast  // 13: not a message, the first code that is dropped
};

static_assert(sizeof(telem_VarBuf) == 16, "telem_VarBuf is 16 bytes");
static_assert(sizeof(telem_Header) == 112, "telem_Header is 112 bytes");
static_assert(sizeof(telem_VarHeader) == 144, "telem_VarHeader is 144 bytes");
static_assert(sizeof(telem_DiskSubHeader) == 32, "telem_DiskSubHeader is 32 bytes");
static_assert(offsetof(telem_Header, statusFlags) == 4, "statusFlags at 4");
static_assert(offsetof(telem_Header, sessionInfoLength) == 16, "sessionInfoLength at 16");
static_assert(offsetof(telem_Header, sessionInfoOffset) == 20, "sessionInfoOffset at 20");
static_assert(offsetof(telem_Header, varHeaderCount) == 24, "varHeaderCount at 24");
static_assert(offsetof(telem_Header, varHeaderOffset) == 28, "varHeaderOffset at 28");
static_assert(offsetof(telem_Header, sampleBufCount) == 32, "sampleBufCount at 32");
static_assert(offsetof(telem_Header, sampleLength) == 36, "sampleLength at 36");
static_assert(offsetof(telem_Header, varBufs) == 48, "varBufs at 48");
static_assert(offsetof(telem_VarBuf, tickCount) == 0, "tickCount at 0");
static_assert(offsetof(telem_VarBuf, sampleOffset) == 4, "sampleOffset at 4");
static_assert(offsetof(telem_VarHeader, type) == 0, "type at 0");
static_assert(offsetof(telem_VarHeader, offset) == 4, "offset at 4");
static_assert(offsetof(telem_VarHeader, count) == 8, "count at 8");
static_assert(offsetof(telem_VarHeader, name) == 16, "name at 16");
static_assert(offsetof(telem_VarHeader, desc) == 48, "desc at 48");
