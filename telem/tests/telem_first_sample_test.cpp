// In a process that has never taken a sample, the simulator's connected bit
// alone does not make the connection count as connected.
#include <gtest/gtest.h>

#include "live_fixture.h"

namespace {

TEST(FirstSample, NotConnectedBeforeAnySampleWasTaken) {
    live_fixture::Sim sim;
    ASSERT_TRUE(sim.start());
    sim.publish(1);
    ASSERT_TRUE(telem_startup());
    EXPECT_FALSE(telem_isConnected());
    EXPECT_FALSE(telem_getNewData(nullptr));  // synchronises, takes nothing
    EXPECT_FALSE(telem_isConnected());
    sim.publish(2);
    EXPECT_TRUE(telem_getNewData(nullptr));
    EXPECT_TRUE(telem_isConnected());
    telem_shutdown();
}

}  // namespace
