// The cached variable handle: a search by name only when the client's
// status id says its variable headers may have changed.
#include <cstring>

#include "telem_client.h"

telemCVar::telemCVar(const char* name) : idx(0), statusID(-1) {
    // strncpy fills the rest with zeros, so a null name leaves all 32 bytes 0.
    std::strncpy(varName, name ? name : "", TELEM_MAX_STRING);
    varName[TELEM_MAX_STRING - 1] = '\0';
}

bool telemCVar::checkIdx() {
    telemClient* client = telemClient::instance();
    if (!client->isConnected()) return false;
    const int status = client->getStatusID();
    if (statusID != status) {
        const int found = client->getVarIdx(varName);
        // The connection can end before the search looks (the simulator's
        // flag, or the 30-second rule), which then gives 0, not an index.
        if (!client->isConnected()) return false;
        statusID = status;
        idx = found;
    }
    return true;
}

int telemCVar::getType() { return checkIdx() ? telemClient::instance()->getVarType(idx) : 0; }
int telemCVar::getCount() { return checkIdx() ? telemClient::instance()->getVarCount(idx) : 0; }
bool telemCVar::getBool(int entry) { return checkIdx() ? telemClient::instance()->getVarBool(idx, entry) : false; }
int telemCVar::getInt(int entry) { return checkIdx() ? telemClient::instance()->getVarInt(idx, entry) : 0; }
float telemCVar::getFloat(int entry) { return checkIdx() ? telemClient::instance()->getVarFloat(idx, entry) : 0.0f; }
double telemCVar::getDouble(int entry) {
    return checkIdx() ? telemClient::instance()->getVarDouble(idx, entry) : 0.0;
}
