// A small in-process simulator for the connection and client tests: a few
// variables of every stored type, a session text, and direct access to the
// shared memory for the cases where the simulator misbehaves.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform.h"
#include "publisher.h"
#include "telem_client.h"
#include "telem_utils.h"

namespace live_fixture {

inline const char* kSessionInfo =
    "SessionInfo:\n"
    " CurrentSessionNum: 1\n"
    " Sessions:\n"
    " - SessionNum: 0\n"
    "   SessionType: Heat\n"
    " - SessionNum: 1\n"
    "   SessionType: Final\n"
    "Values:\n"
    " Three: abc\n"
    " Five: abcde\n"
    " Seven: abcdefg\n"
    " Empty:\n";

inline std::vector<standin::VarSpec> vars() {
    return {
        {"Speed", telem_float, 1, "", "m/s"},
        {"Gear", telem_int, 1, "", ""},
        {"SessionTime", telem_double, 1, "", "s"},
        {"OnPitRoad", telem_bool, 1, "", ""},
        {"Temps", telem_float, 4, "", "C"},
        {"Raw", telem_char, 2, "", ""},
    };
}

// Publishes samples whose values follow from their tick.
class Sim {
public:
    bool start(int bufCount = 3, int sampleLength = 0) {
        if (!pub.open()) return false;
        return pub.layout(vars(), kSessionInfo, bufCount, sampleLength);
    }
    void publish(int tick) {
        std::vector<char> sample(static_cast<size_t>(pub.sampleLength()), 0);
        put<float>(sample, "Speed", 0, 10.0f + static_cast<float>(tick));
        put<int>(sample, "Gear", 0, tick % 7);
        put<double>(sample, "SessionTime", 0, tick / 60.0);
        put<char>(sample, "OnPitRoad", 0, static_cast<char>(tick & 1));
        for (int i = 0; i < 4; ++i) put<float>(sample, "Temps", i, 80.0f + static_cast<float>(i));
        put<char>(sample, "Raw", 1, static_cast<char>(-1));
        pub.publish(tick, sample.data());
    }
    template <typename T>
    void put(std::vector<char>& sample, const char* name, int index, T value) {
        const int offset = pub.varOffset(name);
        ASSERT_GE(offset, 0) << name;
        std::memcpy(sample.data() + offset + index * static_cast<int>(sizeof(T)), &value, sizeof(T));
    }
    standin::Publisher pub;
};

// Every test starts from a closed connection and a client without a sample.
class LiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        telemClient::instance()->shutdown();
        platform_setClock(nullptr);
    }
    void TearDown() override {
        telemClient::instance()->shutdown();
        platform_setClock(nullptr);
        sim.pub.close();
    }
    // Publishes until the client has taken a sample into its own buffer.
    void flowUntilData() {
        for (int i = 0; i < 10; ++i) {
            sim.publish(++tick);
            if (client->waitForData(0)) return;
        }
        FAIL() << "no data after 10 samples";
    }

    Sim sim;
    telemClient* client = telemClient::instance();
    int tick = 0;  // of the last sample published
};

}  // namespace live_fixture
