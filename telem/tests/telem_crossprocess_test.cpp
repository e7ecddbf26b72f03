// The client in this process, the stand-in simulator command in another:
// connect, read what it publishes, see it go, see it come back.
#include <gtest/gtest.h>

#include "child_process.h"
#include "telem_client.h"
#include "telem_utils.h"

namespace {

telemClient* client = telemClient::instance();

// Waits (bounded) for a sample; waitForData paces the loop itself.
bool dataWithin(int passes) {
    for (int i = 0; i < passes; ++i)
        if (client->waitForData(16)) return true;
    return false;
}

bool lossWithin(int passes) {
    for (int i = 0; i < passes; ++i) {
        client->waitForData(16);
        if (!client->isConnected()) return true;
    }
    return false;
}

TEST(CrossProcess, ConnectReadLoseAndReconnect) {
    client->shutdown();
    ChildProcess sim;
    ASSERT_TRUE(sim.start({STANDIN_SIM_EXE, "--rate", "120", "--quiet"}));
    ASSERT_TRUE(dataWithin(500)) << "no sample from the stand-in";
    EXPECT_TRUE(client->isConnected());
    const int status = client->getStatusID();

    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(dataWithin(100));
        const float throttle = client->getVarFloat(client->getVarIdx("Throttle"));
        const float fuel = client->getVarFloat(client->getVarIdx("FuelLevel"));
        const float humidity = client->getVarFloat(client->getVarIdx("RelativeHumidity"));
        EXPECT_GE(throttle, 0.0f);
        EXPECT_LE(throttle, 1.0f);
        EXPECT_GT(fuel, 0.0f);
        EXPECT_GE(humidity, 0.0f);
        EXPECT_LE(humidity, 1.0f);
    }
    char num[3];
    EXPECT_EQ(client->getSessionStrVal("SessionInfo:CurrentSessionNum:", num, 2), 1);

    EXPECT_EQ(sim.stop(), 0) << "the stand-in ends cleanly on SIGTERM";
    EXPECT_TRUE(lossWithin(50)) << "the cleared connected bit is seen at once";

    // Started again while we still hold the objects: same memory, we recover.
    ASSERT_TRUE(sim.start({STANDIN_SIM_EXE, "--rate", "120", "--quiet"}));
    ASSERT_TRUE(dataWithin(500)) << "no recovery after the restart";
    EXPECT_EQ(client->getStatusID(), status + 1);
    EXPECT_EQ(sim.stop(), 0);
    client->shutdown();
}

}  // namespace
