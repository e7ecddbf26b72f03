// The live client over any shared-memory image. The process publishes under
// the real object names (the client opens no others), copies the input over
// the start of the mapping, moves the buffers' tick counts on so that
// samples are taken, and reads in every way the client and the connection
// offer. Run it where no simulator or test uses the names, e.g. with a
// private /dev/shm (fuzz/run.sh does so).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "publisher.h"
#include "telem_client.h"
#include "telem_defines.h"
#include "telem_utils.h"

namespace {

standin::Publisher& publisher() {
    static standin::Publisher pub;
    if (!pub.isOpen() && !pub.open()) __builtin_trap();
    return pub;
}

// The next sample for every buffer, in the image the client reads.
void advanceTicks(char* mem) {
    for (int i = 0; i < TELEM_MAX_BUFS; ++i) {
        char* tick = mem + 48 + 16 * i;
        uint32_t t;
        std::memcpy(&t, tick, 4);
        t += 1;
        std::memcpy(tick, &t, 4);
    }
}

const char* const kPaths[] = {
    "SessionInfo:CurrentSessionNum:",
    "SessionInfo:Sessions:SessionNum:{1}SessionType:",
    "A:",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    standin::Publisher& pub = publisher();
    char* mem = pub.memory();
    const size_t n = size < pub.size() ? size : pub.size();
    std::memset(mem, 0, pub.size());
    std::memcpy(mem, data, n);

    telemClient* client = telemClient::instance();
    volatile double sink = 0;
    sink = sink + telem_startup();
    for (int round = 0; round < 4; ++round) {
        sink = sink + client->waitForData(0);
        advanceTicks(mem);
    }
    sink = sink + telem_isConnected() + telem_getNewData(nullptr);

    int count = 0;
    if (const telem_Header* h = telem_getHeader()) {
        count = __atomic_load_n(&h->varHeaderCount, __ATOMIC_RELAXED);
        if (count < 0) count = 0;
        if (count > 64) count = 64;
    }
    for (int idx = -1; idx <= count; ++idx) {
        const int entries = client->getVarCount(idx);
        sink = sink + client->getVarType(idx);
        for (int entry : {-1, 0, entries == INT32_MIN ? 0 : entries - 1, entries})
            sink = sink + client->getVarBool(idx, entry) + client->getVarInt(idx, entry) +
                   client->getVarFloat(idx, entry) + client->getVarDouble(idx, entry);
        if (const telem_VarHeader* vh = telem_getVarHeaderEntry(idx)) {
            char name[TELEM_MAX_STRING + 1] = {};
            // As bytes: a hostile offset may leave the entry misaligned.
            std::memcpy(name, reinterpret_cast<const char*>(vh) + offsetof(telem_VarHeader, name), TELEM_MAX_STRING);
            sink = sink + double(client->getVarIdx(name)) + double(telem_varNameToOffset(name));
        }
        sink = sink + (telem_getData(idx) != nullptr);
    }
    char value[17];
    for (const char* path : kPaths)
        for (int limit : {0, 1, 16}) sink = sink + client->getSessionStrVal(path, value, limit);
    sink = sink + (telem_getVarHeaderPtr() != nullptr) + (telem_getSessionInfoStr() != nullptr);

    client->shutdown();
    return 0;
}
