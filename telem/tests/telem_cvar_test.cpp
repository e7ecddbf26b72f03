// The cached variable handle over the live client and an in-process
// simulator: when it searches by name again, and what it reads meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_fixture.h"

using live_fixture::LiveTest;

namespace {

class CVarTest : public LiveTest {
protected:
    telemClient* client = telemClient::instance();
    int tick = 0;

    void flowUntilData() {
        for (int i = 0; i < 10; ++i) {
            sim.publish(++tick);
            if (client->waitForData(0)) return;
        }
        FAIL() << "no data after 10 samples";
    }
    // Lays the simulator out again with `vars` and waits for the client to
    // take a sample of the new layout.
    void relayout(const std::vector<standin::VarSpec>& vars) {
        ASSERT_TRUE(sim.pub.layout(vars, live_fixture::kSessionInfo, 3));
        flowUntilData();
    }
};

TEST(CVarName, KeepsAtMost31Characters) {
    const std::string n31(31, 'a');
    const struct {
        bool null;
        std::string given;
        std::string kept;
    } cases[] = {
        {false, "Speed", "Speed"},  {false, "", ""},          {true, "", ""},
        {false, n31, n31},          {false, n31 + "b", n31}, {false, n31 + "bcdefghij", n31},
    };
    for (const auto& c : cases) {
        telemCVar v(c.null ? nullptr : c.given.c_str());
        EXPECT_EQ(std::string(v.varName), c.kept) << (c.null ? "null" : c.given);
        EXPECT_EQ(v.idx, 0);
        EXPECT_EQ(v.statusID, -1);
    }
}

TEST_F(CVarTest, ReadsZeroAndStaysUnresolvedWhileNotConnected) {
    ASSERT_TRUE(sim.start());
    sim.publish(++tick);
    EXPECT_FALSE(client->waitForData(0)) << "the opening call only synchronises";
    telemCVar speed("Speed");
    EXPECT_FALSE(speed.checkIdx());
    EXPECT_EQ(speed.getType(), 0);
    EXPECT_EQ(speed.getCount(), 0);
    EXPECT_FALSE(speed.getBool());
    EXPECT_EQ(speed.getInt(), 0);
    EXPECT_EQ(speed.getFloat(), 0.0f);
    EXPECT_EQ(speed.getDouble(), 0.0);
    EXPECT_EQ(speed.idx, 0);
    EXPECT_EQ(speed.statusID, -1);
}

TEST_F(CVarTest, ReadsThroughTheClient) {
    ASSERT_TRUE(sim.start());
    flowUntilData();
    telemCVar speed("Speed"), temps("Temps"), raw("Raw"), pit("OnPitRoad");
    EXPECT_EQ(speed.getFloat(), 10.0f + static_cast<float>(tick));
    EXPECT_EQ(speed.getDouble(), 10.0 + tick);
    EXPECT_EQ(speed.getInt(), 10 + tick);
    EXPECT_EQ(speed.getType(), telem_float);
    EXPECT_EQ(temps.getCount(), 4);
    EXPECT_EQ(temps.getFloat(3), 83.0f);
    EXPECT_EQ(raw.getInt(1), -1);
    EXPECT_EQ(pit.getBool(), (tick & 1) != 0);
    EXPECT_EQ(temps.getFloat(4), 0.0f) << "range rules are the client's";
}

TEST_F(CVarTest, SearchesOncePerStatusId) {
    ASSERT_TRUE(sim.start());
    flowUntilData();
    telemCVar speed("Speed");
    ASSERT_TRUE(speed.checkIdx());
    EXPECT_EQ(speed.idx, client->getVarIdx("Speed"));
    EXPECT_EQ(speed.statusID, client->getStatusID());

    // While the status id holds, the cached index is used as it is: point it
    // at another variable and the handle reads that one.
    const int gear = client->getVarIdx("Gear");
    speed.idx = gear;
    sim.publish(++tick);
    ASSERT_TRUE(client->waitForData(0));
    EXPECT_EQ(speed.getInt(), tick % 7);

    // A reconnection raises the status id, and the next read searches again.
    sim.pub.setConnected(false);
    EXPECT_FALSE(client->waitForData(0));
    EXPECT_FALSE(speed.checkIdx());
    EXPECT_EQ(speed.idx, gear) << "nothing changes while not connected";
    sim.pub.setConnected(true);
    flowUntilData();
    EXPECT_EQ(speed.getFloat(), 10.0f + static_cast<float>(tick));
    EXPECT_EQ(speed.idx, client->getVarIdx("Speed"));
    EXPECT_EQ(speed.statusID, client->getStatusID());
}

TEST_F(CVarTest, SearchesAgainAfterTheSampleLengthChanges) {
    ASSERT_TRUE(sim.start());
    flowUntilData();
    telemCVar temps("Temps");
    ASSERT_EQ(temps.getFloat(1), 81.0f);
    const int before = temps.idx;
    const int status = temps.statusID;

    std::vector<standin::VarSpec> vars = live_fixture::vars();
    vars.insert(vars.begin(), {"Pad", telem_char, 64});
    relayout(vars);
    EXPECT_EQ(temps.getFloat(1), 81.0f);
    EXPECT_EQ(temps.idx, before + 1);
    EXPECT_EQ(temps.statusID, status + 1);
}

TEST_F(CVarTest, NamesThatFindNothingStillCheckTrue) {
    const std::string n31(31, 'L');
    std::vector<standin::VarSpec> vars = live_fixture::vars();
    vars.push_back({n31 + "x", telem_int});  // fills all 32 name bytes
    vars.push_back({n31, telem_float});
    ASSERT_TRUE(sim.start());
    relayout(vars);

    telemCVar unpublished("NoSuchVariable"), null(nullptr), full((n31 + "x").c_str()), cut((n31 + "yz").c_str());
    for (telemCVar* v : {&unpublished, &null}) {
        EXPECT_TRUE(v->checkIdx()) << v->varName;
        EXPECT_EQ(v->idx, -1) << v->varName;
        EXPECT_EQ(v->getFloat(), 0.0f);
        EXPECT_EQ(v->getCount(), 0);
    }
    // Both keep the same 31 characters: that names the 31-character variable.
    EXPECT_TRUE(full.checkIdx());
    EXPECT_EQ(full.idx, static_cast<int>(vars.size()) - 1);
    EXPECT_TRUE(cut.checkIdx());
    EXPECT_EQ(cut.idx, static_cast<int>(vars.size()) - 1);
}

}  // namespace
