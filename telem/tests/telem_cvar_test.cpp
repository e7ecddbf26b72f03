// The cached variable handle over the live client and an in-process
// simulator: when it searches by name again, and what it reads meanwhile.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "live_fixture.h"

using live_fixture::LiveTest;

namespace {

class CVarTest : public LiveTest {
protected:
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
        // Made over bytes that are not zero, so every byte of the name that
        // the constructor leaves alone shows.
        alignas(telemCVar) unsigned char storage[sizeof(telemCVar)];
        volatile unsigned char* raw = storage;
        for (size_t i = 0; i < sizeof storage; ++i) raw[i] = 0xA5;
        const telemCVar& v = *new (storage) telemCVar(c.null ? nullptr : c.given.c_str());

        char expected[TELEM_MAX_STRING] = {};
        std::memcpy(expected, c.kept.data(), c.kept.size());
        EXPECT_EQ(std::string(v.varName), c.kept) << (c.null ? "null" : c.given);
        EXPECT_EQ(std::memcmp(v.varName, expected, sizeof expected), 0) << (c.null ? "null" : c.given);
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

// Each reader on a variable that is not at index 0, where an unresolved
// handle would read, with values that only the right reader gives.
TEST_F(CVarTest, EachReaderReadsItsOwnVariable) {
    ASSERT_TRUE(sim.start());
    flowUntilData();
    const double sessionTime = tick / 60.0;
    ASSERT_NE(static_cast<double>(static_cast<float>(sessionTime)), sessionTime) << "a float would hold it";
    const struct {
        const char* name;
        double (*read)(telemCVar&);
        double expected;
    } cases[] = {
        {"Gear", [](telemCVar& v) -> double { return v.getType(); }, telem_int},
        {"Temps", [](telemCVar& v) -> double { return v.getCount(); }, 4},
        {"Raw", [](telemCVar& v) -> double { return v.getBool(0); }, false},  // stored 0
        {"Raw", [](telemCVar& v) -> double { return v.getBool(1); }, true},   // stored -1
        {"Temps", [](telemCVar& v) -> double { return v.getBool(0); }, true},  // 80: true, though even
        {"Gear", [](telemCVar& v) -> double { return v.getInt(); }, static_cast<double>(tick % 7)},
        {"Temps", [](telemCVar& v) -> double { return v.getFloat(2); }, 82.0},
        {"SessionTime", [](telemCVar& v) { return v.getDouble(); }, sessionTime},
    };
    for (const auto& c : cases) {
        telemCVar v(c.name);
        ASSERT_NE(client->getVarIdx(c.name), 0) << c.name;
        EXPECT_EQ(c.read(v), c.expected) << c.name;
        EXPECT_EQ(v.idx, client->getVarIdx(c.name)) << c.name;
    }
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

TEST_F(CVarTest, ANullNameFindsAVariableWithAnEmptyName) {
    std::vector<standin::VarSpec> vars = live_fixture::vars();
    vars.push_back({"Unnamed", telem_int});
    ASSERT_TRUE(sim.start());
    relayout(vars);
    // The stand-in publishes no empty name: clear it in place.
    const int unnamed = static_cast<int>(vars.size()) - 1;
    auto* headers = reinterpret_cast<telem_VarHeader*>(sim.pub.memory() + sim.pub.header()->varHeaderOffset);
    std::memset(headers[unnamed].name, 0, sizeof headers[unnamed].name);

    telemCVar null(nullptr);
    EXPECT_TRUE(null.checkIdx());
    EXPECT_EQ(null.idx, unnamed);
    EXPECT_EQ(null.getType(), telem_int);
}

// The connection ends between the check's own test and the search, which
// then gives 0: the handle must not take that as Gear's index.
TEST_F(CVarTest, AConnectionLostDuringTheSearchChangesNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "the runtime's _time64 cannot be replaced on Windows";
#endif
    static constexpr __time64_t kLastSample = 1'000'000;
    static int readings = 0;
    platform_setClock([] { return kLastSample; });
    ASSERT_TRUE(sim.start());
    ASSERT_NE(sim.pub.varIndex("Gear"), 0);
    flowUntilData();

    // First reading: 29 s since the last sample, still connected; every later
    // one: 30 s, no longer.
    readings = 0;
    platform_setClock([] { return kLastSample + (readings++ == 0 ? 29 : 30); });
    telemCVar gear("Gear");
    EXPECT_FALSE(gear.checkIdx());
    EXPECT_GE(readings, 2) << "the search read the clock as well";
    EXPECT_EQ(gear.idx, 0);
    EXPECT_EQ(gear.statusID, -1);

    platform_setClock([] { return kLastSample; });
    EXPECT_TRUE(gear.checkIdx());
    EXPECT_EQ(gear.idx, sim.pub.varIndex("Gear"));
    EXPECT_EQ(gear.statusID, client->getStatusID());
    EXPECT_EQ(gear.getInt(), tick % 7);
}

}  // namespace
