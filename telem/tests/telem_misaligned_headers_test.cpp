// A simulator whose variable-header offset is not a multiple of the
// record's alignment: the entries cannot be read as records, so the client
// finds no variable there (the sanitizer build catches a misaligned read).
#include <gtest/gtest.h>

#include "live_fixture.h"

using live_fixture::LiveTest;

namespace {

TEST_F(LiveTest, MisalignedVariableHeadersAreRefused) {
    ASSERT_TRUE(sim.start());
    flowUntilData();
    ASSERT_TRUE(client->isConnected());
    const int speed = client->getVarIdx("Speed");
    ASSERT_GE(speed, 0);

    telem_Header* h = sim.pub.header();
    for (int shift : {1, 2, 3}) {
        h->varHeaderOffset = standin::kVarHeaderOffset + shift;
        EXPECT_EQ(client->getVarIdx("Speed"), -1) << shift;
        EXPECT_EQ(telem_varNameToOffset("Speed"), -1) << shift;
        EXPECT_EQ(telem_getVarHeaderEntry(speed), nullptr) << shift;
        EXPECT_EQ(telem_getVarHeaderPtr(), nullptr) << shift;
        EXPECT_EQ(client->getVarType(speed), 0) << shift;
        EXPECT_EQ(client->getVarFloat(speed), 0.0f) << shift;
    }
    h->varHeaderOffset = standin::kVarHeaderOffset;
    EXPECT_EQ(client->getVarIdx("Speed"), speed);
}

}  // namespace
