// The live client: its own copy of the newest sample, so that all values
// read after one wait come from the same sample while the simulator writes on.
#include "telem_client.h"

#include <cstring>
#include <new>

#include "platform.h"
#include "telem_typed_read.h"
#include "telem_utils.h"
#include "yaml_parser.h"

namespace {

const char* const kSource = "telem/telem_client";

// The variable-header fields a read uses, each loaded once: the simulator
// may rewrite its headers between two loads.
struct VarFields {
    int type;
    int offset;
    int count;
};

VarFields fieldsOf(const telem_VarHeader* vh) {
    return {__atomic_load_n(&vh->type, __ATOMIC_RELAXED), __atomic_load_n(&vh->offset, __ATOMIC_RELAXED),
            __atomic_load_n(&vh->count, __ATOMIC_RELAXED)};
}

int headerSampleLength(const telem_Header* header) {
    return __atomic_load_n(&header->sampleLength, __ATOMIC_RELAXED);
}

}  // namespace

telemClient* telemClient::instance() {
    static telemClient INSTANCE;
    return &INSTANCE;
}

bool telemClient::waitForData(int timeOut) {
    const telem_Header* header = telem_getHeader();
    char* target = (m_data && header && m_nData == headerSampleLength(header)) ? m_data : nullptr;

    if (telem_waitForDataReady(timeOut, target, target ? m_nData : 0) && (header = telem_getHeader())) {
        const int length = headerSampleLength(header);
        if (target && m_nData == length) return true;

        delete[] m_data;
        m_data = nullptr;
        // A length no sample can have is refused without allocating.
        if (length <= 0 || static_cast<size_t>(length) > telem_getViewSize()) return false;
        m_data = new (std::nothrow) char[static_cast<size_t>(length)]();  // zeroed until the first copy
        if (!m_data) return false;
        m_nData = length;
        ++m_statusID;
        return telem_getNewData(m_data, m_nData);
    }

    if (!isConnected()) {
        delete[] m_data;
        m_data = nullptr;
    }
    return false;
}

void telemClient::shutdown() {
    telem_shutdown();
    delete[] m_data;
    m_data = nullptr;
}

bool telemClient::isConnected() { return m_data && telem_isConnected(); }

int telemClient::getVarIdx(const char* name) { return isConnected() ? telem_varNameToIndex(name) : 0; }

int telemClient::getVarType(int idx) {
    if (!isConnected()) return 0;
    if (const telem_VarHeader* vh = telem_getVarHeaderEntry(idx)) return fieldsOf(vh).type;
    _assert("false", kSource, 116);
    return 0;
}

int telemClient::getVarCount(int idx) {
    if (!isConnected()) return 0;
    if (const telem_VarHeader* vh = telem_getVarHeaderEntry(idx)) return fieldsOf(vh).count;
    _assert("false", kSource, 135);
    return 0;
}

template <typename T>
T telemClient::readVar(int idx, int entry, unsigned badEntryLine, unsigned noHeaderLine,
                       T (*read)(const char*, int, int)) {
    if (!isConnected()) return T{};
    const telem_VarHeader* vh = telem_getVarHeaderEntry(idx);
    if (!vh) {
        _assert("false", kSource, noHeaderLine);
        return T{};
    }
    const VarFields f = fieldsOf(vh);
    if (entry < 0 || entry >= f.count) {
        _assert("false", kSource, badEntryLine);
        return T{};
    }
    // The headers are the simulator's current ones; after a change of the
    // sample length they can point past our copy until the next wait.
    if (!telem_read::elementInside(f.offset, f.type, entry, m_nData)) return T{};
    return read(m_data + f.offset, f.type, entry);
}

bool telemClient::getVarBool(int idx, int entry) { return readVar<bool>(idx, entry, 182, 188, telem_read::asBool); }
int telemClient::getVarInt(int idx, int entry) { return readVar<int>(idx, entry, 232, 238, telem_read::asInt); }
float telemClient::getVarFloat(int idx, int entry) {
    return readVar<float>(idx, entry, 282, 288, telem_read::asFloat);
}
double telemClient::getVarDouble(int idx, int entry) {
    return readVar<double>(idx, entry, 332, 338, telem_read::asDouble);
}

int telemClient::getSessionStrVal(const char* path, char* val, int maxLen) {
    if (!isConnected() || !path || !val || maxLen <= 0) return 0;
    const char* text = telem_getSessionInfoStr();
    if (!text) return 0;
    // The simulator may overwrite the text's NUL while we scan it: the scan
    // ends at the end of the view at the latest.
    const char* viewEnd = reinterpret_cast<const char*>(telem_getHeader()) + telem_getViewSize();
    const char* value = nullptr;
    int length = 0;
    if (!parseYaml(text, viewEnd, path, &value, &length)) return 0;
    return copySessionValue(value, length, val, maxLen);
}
