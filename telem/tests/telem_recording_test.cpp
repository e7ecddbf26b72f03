// Recorded files end to end: what the stand-in simulator records is read
// back unchanged by the file reader, and what it replays reaches the live
// client unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

#include "child_process.h"
#include "publisher.h"
#include "recording.h"
#include "synthetic_lap.h"
#include "telem_client.h"
#include "telem_diskclient.h"
#include "telem_file_writer.h"
#include "telem_typed_read.h"
#include "telem_utils.h"
#include "temp_dir.h"

namespace {

// Each test gets its own temporary directory, and the shared client is shut down before and after,
// so no test inherits another's connection.
class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir("telem-recording");
        ASSERT_FALSE(dir.empty());
        telemClient::instance()->shutdown();
    }
    void TearDown() override {
        telemClient::instance()->shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
};

std::uintmax_t fileSize(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // A missing or unreadable file counts as size 0, so the polling loop below simply keeps
    // waiting until the file appears.
    return ec ? 0 : size;
}

TEST_F(RecordingTest, TheReaderGetsEverySampleTheStandInPublished) {
    const struct {
        const char* how;
        bool bySignal;
    } cases[] = {{"--duration 3", false}, {"SIGTERM", true}};
    // One case ends the recording by duration, the other by signal once at least 16384 bytes
    // exist, polling for at most 1000 × 10 ms.
    for (const auto& c : cases) {
        const std::string file = dir + "/lap.telem";
        std::filesystem::remove(file);
        ChildProcess sim;
        if (c.bySignal) {
            ASSERT_TRUE(sim.start({STANDIN_SIM_EXE, "--record", file, "--quiet"}));
            // Ended mid-run, once some samples have reached the file.
            for (int i = 0; i < 1000 && fileSize(file) < 16384; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Even when stopped by signal, the recorder is expected to exit with status 0.
            ASSERT_EQ(sim.stop(), 0) << c.how;
        } else {
            ASSERT_TRUE(sim.start({STANDIN_SIM_EXE, "--record", file, "--duration", "3", "--quiet"}));
            ASSERT_EQ(sim.wait(), 0) << c.how;
        }

        // What the stand-in published for tick k: the model at k / 60 s, in
        // the publisher's layout.
        standin::Publisher pub;
        ASSERT_TRUE(pub.open());
        const standin::SyntheticLap model;
        // The same model and variables are laid out again, so expected holds byte for byte what
        // the simulator published for each tick.
        ASSERT_TRUE(pub.layout(standin::SyntheticLap::variables(), model.sessionInfo(0), 3));
        std::vector<char> expected(static_cast<size_t>(pub.sampleLength()));

        telemDiskClient reader;
        ASSERT_TRUE(reader.openFile(file.c_str())) << c.how;
        int k = 0;
        // For each sample the reader yields, sample k is regenerated at k / 60 s and every element
        // of every variable is compared as a double, along with the index, type and count the
        // reader reports.
        for (; reader.getNextData(); ++k) {
            standin::SyntheticLap::writeSample(pub, model.stateAt(k / 60.0), expected.data());
            for (size_t i = 0; i < pub.vars().size(); ++i) {
                const standin::VarSpec& v = pub.vars()[i];
                const int idx = reader.getVarIdx(v.name.c_str());
                ASSERT_EQ(idx, static_cast<int>(i)) << v.name;
                ASSERT_EQ(reader.getVarType(idx), v.type) << v.name;
                ASSERT_EQ(reader.getVarCount(idx), v.count) << v.name;
                const char* elem0 = expected.data() + pub.varOffset(v.name.c_str());
                for (int e = 0; e < v.count; ++e)
                    ASSERT_EQ(reader.getVarDouble(idx, e), telem_read::asDouble(elem0, v.type, e))
                        << c.how << ": sample " << k << ", " << v.name << "[" << e << "]";
            }
        }
        // Three seconds at 60 ticks gives exactly 3 × 60 = 180 samples; a signalled run only
        // guarantees some progress.
        if (c.bySignal)
            EXPECT_GE(k, 20) << c.how;
        else
            EXPECT_EQ(k, 180) << c.how;

        // Only whole samples: a signal does not leave a partial one behind.
        FILE* f = std::fopen(file.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        telem_file::FileLayout layout;
        ASSERT_TRUE(telem_file::readLayout(f, &layout));
        std::fclose(f);
        EXPECT_EQ(telem_file::tickRateOf(layout.header), 60);
        // The file must end exactly after k whole samples, e.g. sampleOffset + 180 × sampleLength
        // for the duration case; a partly written trailing sample would make it longer.
        EXPECT_EQ(fileSize(file), static_cast<std::uintmax_t>(layout.header.varBufs[0].sampleOffset) +
                                      static_cast<std::uintmax_t>(k) * static_cast<std::uintmax_t>(layout.sampleLength))
            << c.how;

        char value[32];
        // A buffer of 32 bytes with a limit of 31 leaves room for the terminator; a result of 1
        // means the key was found.
        EXPECT_EQ(reader.getSessionStrVal("SessionInfo:CurrentSessionNum:", value, 31), 1);
        EXPECT_STREQ(value, "0");
    }
}

TEST_F(RecordingTest, ReplayPublishesTheRecordedValuesAndStartsOverAtTheEnd) {
    // Variables placed away from where the publisher puts them, so each must
    // be moved; every value tells the sample it belongs to.
    telem_file::FileLayout l = telem_file::makeLayout(
        {{"Index", telem_int}, {"Speed", telem_float}, {"SessionTime", telem_double}, {"Temps", telem_float, 3}},
        "SessionInfo:\n CurrentSessionNum: 2\n", 50, 64);
    // Moving every offset by 8 makes the file's layout differ from the publisher's, so replay must
    // copy each variable to its new place.
    for (telem_VarHeader& vh : l.varHeaders) vh.offset += 8;
    const int samples = 5;
    std::vector<std::vector<char>> data;
    // Every value is derived from k; for k = 3 that is Index 3, Speed 23.5, SessionTime 100.06 and
    // Temps 30, 31, 32, so any mixing of samples shows up.
    for (int k = 0; k < samples; ++k) {
        std::vector<char> s(64, 0);
        ASSERT_TRUE(telem_file::putElement(s, l.varHeaders[0], 0, k));
        ASSERT_TRUE(telem_file::putElement(s, l.varHeaders[1], 0, 20.5f + static_cast<float>(k)));
        ASSERT_TRUE(telem_file::putElement(s, l.varHeaders[2], 0, 100.0 + k / 50.0));
        for (int e = 0; e < 3; ++e)
            ASSERT_TRUE(telem_file::putElement(s, l.varHeaders[3], e, static_cast<float>(10 * k + e)));
        data.push_back(s);
    }
    const std::string file = dir + "/replay.telem";
    ASSERT_TRUE(telem_file::writeFile(file.c_str(), l, data));

    ChildProcess sim;
    ASSERT_TRUE(sim.start({STANDIN_SIM_EXE, "--replay", file, "--quiet"}));
    telemClient* client = telemClient::instance();
    int seen = 0;
    bool wrapped = false;
    int last = -1;
    // The loop waits at most 2000 × 100 ms and stops once 30 samples are seen and the index has
    // gone back, e.g. from 4 to 0.
    for (int i = 0; i < 2000 && (seen < 30 || !wrapped); ++i) {
        if (!client->waitForData(100)) continue;
        const int k = client->getVarInt(client->getVarIdx("Index"));
        ASSERT_GE(k, 0);
        ASSERT_LT(k, samples);
        EXPECT_EQ(client->getVarFloat(client->getVarIdx("Speed")), 20.5f + static_cast<float>(k));
        EXPECT_EQ(client->getVarDouble(client->getVarIdx("SessionTime")), 100.0 + k / 50.0);
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(client->getVarFloat(client->getVarIdx("Temps"), e), static_cast<float>(10 * k + e));
        if (k < last) wrapped = true;
        last = k;
        ++seen;
    }
    EXPECT_GE(seen, 30);
    EXPECT_TRUE(wrapped) << "the replay starts over after its last sample";
    char value[8];
    EXPECT_EQ(client->getSessionStrVal("SessionInfo:CurrentSessionNum:", value, 7), 1);
    EXPECT_STREQ(value, "2");
    EXPECT_EQ(sim.stop(), 0);
}

TEST_F(RecordingTest, ReplayRefusesFilesItCannotPublish) {
    const std::string empty = dir + "/empty.telem";
    // This file has a valid layout but no samples, so replay has nothing to publish, just as with
    // the missing file.
    ASSERT_TRUE(telem_file::writeFile(empty.c_str(), telem_file::makeLayout({{"Speed"}}, "A:\n"), {}));
    for (const std::string& file : {dir + "/missing.telem", empty}) {
        ChildProcess sim;
        ASSERT_TRUE(sim.start({STANDIN_SIM_EXE, "--replay", file, "--quiet"}));
        EXPECT_EQ(sim.wait(), 1) << file;
    }
}

// Where long has 32 bits, ftell cannot give a size of 2 GiB or more.
TEST_F(RecordingTest, ReplayOfA2GiBRecordingCountsEverySampleAndPublishesFromTheStart) {
    const int length = 64;
    const telem_file::FileLayout l = telem_file::makeLayout({{"Index", telem_int}}, "A:\n", 60, length);
    std::vector<std::vector<char>> data;
    for (int k = 1; k <= 2; ++k) {
        std::vector<char> s(length, 0);
        ASSERT_TRUE(telem_file::putElement(s, l.varHeaders[0], 0, k));
        data.push_back(s);
    }
    const std::string file = dir + "/big.telem";
    ASSERT_TRUE(telem_file::writeFile(file.c_str(), l, data));
    // Two recorded samples, then zeros to a whole sample past 2 GiB.
    const long long samples = (1LL << 31) / length + 3;
    const long long firstSample = l.header.varBufs[0].sampleOffset;
    std::error_code ec;
    // resize_file pads with zeros, so only the two written samples carry an Index; the filesystem
    // may refuse a file this large, hence the skip.
    std::filesystem::resize_file(file, static_cast<std::uintmax_t>(firstSample + samples * length), ec);
    if (ec) GTEST_SKIP() << "no 2 GiB file here: " << ec.message();

    standin::Replay replay;
    std::string error;
    ASSERT_TRUE(replay.open(file.c_str(), &error)) << error;
    // The count must be exact, 33554435.
    EXPECT_EQ(replay.sampleCount(), samples);
    standin::Publisher pub;
    ASSERT_TRUE(pub.open());
    ASSERT_TRUE(replay.layout(pub, 1));
    std::vector<char> sample(static_cast<size_t>(pub.sampleLength()));
    // Reading back Index 1 then 2 shows that replay begins at the first sample.
    for (int k = 1; k <= 2; ++k) {
        ASSERT_TRUE(replay.next(sample.data()));
        int index = 0;
        // The value is copied out with memcpy rather than through an int pointer, so the offset
        // needs no alignment.
        std::memcpy(&index, sample.data() + pub.varOffset("Index"), sizeof index);
        EXPECT_EQ(index, k);
    }
}

TEST(CommittedSample, IsARecordingOfTheStandInLap) {
    telemDiskClient reader;
    ASSERT_TRUE(reader.openFile(SOURCE_DIR "/samples/standin-lap.telem"));
    for (const char* name : {"Throttle", "Brake", "SteeringWheelAngle", "Speed", "LFshockDefl", "WindDir",
                             "FuelLevel", "SessionTimeRemain", "VelocityY"})
        EXPECT_GE(reader.getVarIdx(name), 0) << name;
    int samples = 0;
    while (reader.getNextData()) ++samples;
    // 60 samples per second for 60 seconds gives at least 3600 samples.
    EXPECT_GE(samples, 60 * 60) << "at least a minute at 60 Hz";
    char value[32];
    EXPECT_EQ(reader.getSessionStrVal("SessionInfo:Sessions:SessionNum:{0}SessionType:", value, 31), 1);
}

}  // namespace
