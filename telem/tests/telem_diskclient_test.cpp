// The recorded-file reader over files made by the tools' writer, hostile
// ones included.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "telem_diskclient.h"
#include "telem_file_writer.h"
#include "temp_dir.h"

// Array allocations are recorded, so a test can tell that a hostile length
// was refused before anything of its size was asked for.
namespace {
// The largest array size asked of operator new[] since a test last set it to zero.
size_t g_largestArray = 0;
}
// Records the size, then allocates with malloc. A size of 0 asks for 1 byte so that success never
// yields null. Failure throws, as operator new[] must.
void* operator new[](size_t size) {
    if (size > g_largestArray) g_largestArray = size;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The nothrow form records the size the same way and gives null on failure.
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    if (size > g_largestArray) g_largestArray = size;
    return std::malloc(size ? size : 1);
}
// Both delete[] forms free with std::free to match the malloc in the new[] forms above.
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using telem_file::FileLayout;

// Session text with values of 3, 5, 7 and 0 characters under Values, for the cutting rules of
// getSessionStrVal.
const char* const kSessionInfo =
    "SessionInfo:\n"
    " Sessions:\n"
    " - SessionNum: 0\n"
    "   SessionType: Race\n"
    "Values:\n"
    " Three: abc\n"
    " Five: abcde\n"
    " Seven: abcdefg\n"
    " Empty:\n";

// Six variables in this order, so their indexes run from 0 (Speed) to 5 (Raw); a later test checks
// that Speed lies at offset 0 and Gear at 4.
FileLayout standardLayout() {
    return telem_file::makeLayout({{"Speed", telem_float, 1, "", "m/s"},
                                   {"Gear", telem_int, 1, "", ""},
                                   {"SessionTime", telem_double, 1, "", "s"},
                                   {"OnPitRoad", telem_bool, 1, "", ""},
                                   {"Temps", telem_float, 4, "", "C"},
                                   {"Raw", telem_char, 2, "", ""}},
                                  kSessionInfo);
}

// Sample k of a standard layout: every value follows from k.
std::vector<char> sampleOf(const FileLayout& l, int k) {
    // Zero-filled, so Raw element 0 and any padding read as 0.
    std::vector<char> s(static_cast<size_t>(l.sampleLength), 0);
    const auto& v = l.varHeaders;
    // Speed is 10+k, Gear k%7, SessionTime k/60, OnPitRoad k&1, Temps element i 80+i+k, and Raw
    // element 1 is -1. For k=3: Speed 13, Gear 3, Temps[3] 86.
    telem_file::putElement(s, v[0], 0, 10.0f + static_cast<float>(k));
    telem_file::putElement(s, v[1], 0, k % 7);
    telem_file::putElement(s, v[2], 0, k / 60.0);
    telem_file::putElement(s, v[3], 0, static_cast<char>(k & 1));
    for (int i = 0; i < 4; ++i) telem_file::putElement(s, v[4], i, 80.0f + static_cast<float>(i + k));
    telem_file::putElement(s, v[5], 1, static_cast<char>(-1));
    return s;
}

// Samples 0 to count-1, in order, each built by sampleOf.
std::vector<std::vector<char>> samples(const FileLayout& l, int count) {
    std::vector<std::vector<char>> out;
    for (int k = 0; k < count; ++k) out.push_back(sampleOf(l, k));
    return out;
}

class DiskClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // makeTempDir gives an empty path when it fails, which stops the test before any file is
        // written.
        dir = makeTempDir("telem-diskclient");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        // Closing first releases the reader's file before the directory is removed.
        reader.closeFile();
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string path(const char* name) const { return dir + "/" + name; }
    // EXPECT rather than ASSERT, so the path is returned even when the writer fails.
    std::string write(const char* name, const FileLayout& l, const std::vector<std::vector<char>>& s) {
        const std::string p = path(name);
        EXPECT_TRUE(telem_file::writeFile(p.c_str(), l, s));
        return p;
    }
    // Writes the bytes exactly as given, for files the tools' writer would not produce.
    std::string writeRaw(const char* name, const std::string& bytes) {
        const std::string p = path(name);
        FILE* f = std::fopen(p.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return p;
    }
    // The reader holds no file: every operation gives its no-file result.
    void expectClosed() {
        EXPECT_FALSE(reader.getNextData());
        EXPECT_EQ(reader.getVarIdx("Speed"), -1);
        EXPECT_EQ(reader.getVarType(0), 0);
        EXPECT_EQ(reader.getVarCount(0), 0);
        EXPECT_FALSE(reader.getVarBool(0));
        EXPECT_EQ(reader.getVarInt(0), 0);
        EXPECT_EQ(reader.getVarFloat(0), 0.0f);
        EXPECT_EQ(reader.getVarDouble(0), 0.0);
        // Set beforehand to show that a failed getSessionStrVal leaves the destination untouched.
        char dest[8] = "keep";
        EXPECT_EQ(reader.getSessionStrVal("Values:Three:", dest, 5), 0);
        EXPECT_STREQ(dest, "keep");
    }

    std::string dir;
    telemDiskClient reader;
};

TEST_F(DiskClientTest, StepsThroughWholeSamplesAndStopsAtTheEnd) {
    const FileLayout l = standardLayout();
    const struct {
        int whole;
        int tail;  // bytes of one more sample
    } cases[] = {{0, 0}, {1, 0}, {3, 0}, {3, 5}, {0, 7}, {2, l.sampleLength - 1}};
    for (const auto& c : cases) {
        std::vector<std::vector<char>> s = samples(l, c.whole + 1);
        s.back().resize(static_cast<size_t>(c.tail));
        const std::string p = write("steps.telem", l, s);
        ASSERT_TRUE(reader.openFile(p.c_str())) << c.whole << "+" << c.tail;
        const int speed = reader.getVarIdx("Speed");
        const int temps = reader.getVarIdx("Temps");
        const int sessionTime = reader.getVarIdx("SessionTime");
        for (int k = 0; k < c.whole; ++k) {
            ASSERT_TRUE(reader.getNextData()) << k;
            EXPECT_EQ(reader.getVarFloat(speed), 10.0f + static_cast<float>(k));
            EXPECT_EQ(reader.getVarInt(reader.getVarIdx("Gear")), k % 7);
            EXPECT_EQ(reader.getVarDouble(sessionTime), k / 60.0);
            EXPECT_EQ(reader.getVarBool(reader.getVarIdx("OnPitRoad")), (k & 1) != 0);
            // Temps element 3 of sample k is 80 + 3 + k.
            EXPECT_EQ(reader.getVarFloat(temps, 3), 83.0f + static_cast<float>(k));
            EXPECT_EQ(reader.getVarInt(reader.getVarIdx("Raw"), 1), -1);
        }
        // Repeated calls past the end keep failing and do not disturb the reader.
        for (int again = 0; again < 3; ++again) EXPECT_FALSE(reader.getNextData()) << c.whole << "+" << c.tail;
        // Past the end the lookups go on working.
        EXPECT_EQ(reader.getVarCount(temps), 4);
        char dest[8];
        EXPECT_EQ(reader.getSessionStrVal("Values:Three:", dest, 5), 1);
    }
}

// No getNextData has been called yet, so every value reads from a sample buffer that is still all
// zeros.
TEST_F(DiskClientTest, ReadsBeforeTheFirstSampleAreZero) {
    const FileLayout l = standardLayout();
    ASSERT_TRUE(reader.openFile(write("first.telem", l, samples(l, 2)).c_str()));
    EXPECT_EQ(reader.getVarFloat(reader.getVarIdx("Speed")), 0.0f);
    EXPECT_EQ(reader.getVarDouble(reader.getVarIdx("SessionTime")), 0.0);
    EXPECT_EQ(reader.getVarInt(reader.getVarIdx("Raw"), 1), 0);
}

// Sample 1 is cut to its 4 Speed bytes. getNextData fails on it, yet Speed reads 11 from those
// bytes. Gear and Temps keep sample 0's values (0 and 80).
TEST_F(DiskClientTest, AShortTailOverwritesOnlyTheStartOfTheBuffer) {
    const FileLayout l = standardLayout();
    ASSERT_EQ(l.varHeaders[0].offset, 0);
    ASSERT_EQ(l.varHeaders[1].offset, 4);
    std::vector<std::vector<char>> s = samples(l, 2);
    s[1].resize(4);  // Speed of sample 1, nothing of its Gear
    ASSERT_TRUE(reader.openFile(write("tail.telem", l, s).c_str()));
    ASSERT_TRUE(reader.getNextData());
    EXPECT_FALSE(reader.getNextData());
    EXPECT_EQ(reader.getVarFloat(reader.getVarIdx("Speed")), 11.0f);
    EXPECT_EQ(reader.getVarInt(reader.getVarIdx("Gear")), 0);
    EXPECT_EQ(reader.getVarFloat(reader.getVarIdx("Temps"), 0), 80.0f);
}

TEST_F(DiskClientTest, FilesShorterThanBothHeadersDoNotOpen) {
    const FileLayout l = standardLayout();
    const std::string whole = write("whole.telem", l, samples(l, 1));
    FILE* f = std::fopen(whole.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The first 200 bytes of a real file; the cases cut them to 0, 1, 111, 112 and 143 bytes, none
    // of which is long enough to open.
    std::string bytes(200, '\0');
    ASSERT_EQ(std::fread(&bytes[0], 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    for (size_t size : {0, 1, 111, 112, 143}) {
        // A good file is opened first each time, so the failed open is also seen to close it.
        ASSERT_TRUE(reader.openFile(whole.c_str()));
        EXPECT_FALSE(reader.openFile(writeRaw("short.telem", bytes.substr(0, size)).c_str())) << size;
        expectClosed();
    }

    // A header whose areas all fit in 143 bytes (a 1-byte text, no variables,
    // 1-byte samples, all at offset 0): only the sub-header's short read is
    // left to fail this one.
    telem_Header h = {};
    // Lengths of 1 with all offsets 0 let every area check pass, which leaves only the short read
    // of the sub-header to fail.
    h.sessionInfoLength = 1;
    h.sampleLength = 1;
    std::string fits(143, '\0');
    std::memcpy(&fits[0], &h, sizeof h);
    ASSERT_TRUE(reader.openFile(whole.c_str()));
    EXPECT_FALSE(reader.openFile(writeRaw("short.telem", fits).c_str()));
    expectClosed();
}

// Where long has 32 bits, ftell cannot give a size of 2 GiB or more.
TEST_F(DiskClientTest, ARecordingOf2GiBOrMoreOpens) {
    const FileLayout l = standardLayout();
    const std::string p = write("big.telem", l, samples(l, 2));
    std::error_code ec;
    // The file grows to 2 GiB + 5 bytes, and everything past the two samples reads as zeros. The
    // open must not depend on a 32-bit size.
    std::filesystem::resize_file(p, (std::uintmax_t{1} << 31) + 5, ec);  // sparse where it can be
    if (ec) GTEST_SKIP() << "no 2 GiB file here: " << ec.message();
    ASSERT_TRUE(reader.openFile(p.c_str()));
    ASSERT_TRUE(reader.getNextData());
    ASSERT_TRUE(reader.getNextData());
    EXPECT_EQ(reader.getVarFloat(reader.getVarIdx("Speed")), 11.0f);
}

// Opening again restarts at sample 0, a different file replaces the variables, and a failed open
// leaves the reader closed.
TEST_F(DiskClientTest, OpeningAgainClosesTheFirstFileAndRestarts) {
    const FileLayout a = standardLayout();
    const std::string pathA = write("a.telem", a, samples(a, 3));
    const FileLayout b = telem_file::makeLayout({{"Rpm", telem_float}}, "Other:\n x: 1\n");
    // File b holds one 4-byte sample, which is just its single float.
    const std::string pathB = write("b.telem", b, {std::vector<char>(4, 0)});

    ASSERT_TRUE(reader.openFile(pathA.c_str()));
    ASSERT_TRUE(reader.getNextData());
    ASSERT_TRUE(reader.getNextData());
    ASSERT_TRUE(reader.openFile(pathA.c_str()));
    ASSERT_TRUE(reader.getNextData());
    EXPECT_EQ(reader.getVarFloat(reader.getVarIdx("Speed")), 10.0f) << "reading starts again at sample 0";

    ASSERT_TRUE(reader.openFile(pathB.c_str()));
    EXPECT_EQ(reader.getVarIdx("Speed"), -1);
    EXPECT_EQ(reader.getVarIdx("Rpm"), 0);

    ASSERT_TRUE(reader.openFile(pathA.c_str()));
    EXPECT_FALSE(reader.openFile(path("missing.telem").c_str()));
    expectClosed();
    EXPECT_FALSE(reader.openFile(nullptr));
}

// A new reader, a closed one and one closed twice all give the no-file results.
TEST_F(DiskClientTest, NoFileResults) {
    expectClosed();  // newly made
    const FileLayout l = standardLayout();
    ASSERT_TRUE(reader.openFile(write("x.telem", l, samples(l, 1)).c_str()));
    reader.closeFile();
    expectClosed();
    reader.closeFile();  // closing a closed reader does nothing
    expectClosed();
}

TEST_F(DiskClientTest, ATextThatFillsItsAreaLosesItsLastByte) {
    // Without a NUL the last byte is replaced by one: here the line end of
    // the last line, which is then never evaluated.
    FileLayout l = telem_file::makeLayout({{"Speed", telem_float}}, "A:\n B: xy\n C: z\n");
    // Dropping the final NUL makes the text fill its area. The length and the sample offset each
    // shrink by one so the layout still fits together.
    l.sessionInfo.pop_back();
    l.header.sessionInfoLength = static_cast<int>(l.sessionInfo.size());
    l.header.varBufs[0].sampleOffset -= 1;
    ASSERT_TRUE(reader.openFile(write("nonul.telem", l, samples(l, 0)).c_str()));
    char dest[8];
    EXPECT_EQ(reader.getSessionStrVal("A:B:", dest, 5), 1);
    EXPECT_STREQ(dest, "xy");
    EXPECT_EQ(reader.getSessionStrVal("A:C:", dest, 5), 0);
}

TEST_F(DiskClientTest, NameLookups) {
    // A layout with no variables and an 8-byte sample: every lookup fails, even of "", yet the
    // sample is still read.
    FileLayout none = telem_file::makeLayout(std::vector<telem_file::FileVar>{}, kSessionInfo, 60, 8);
    ASSERT_TRUE(reader.openFile(write("none.telem", none, {std::vector<char>(8, 1)}).c_str()));
    EXPECT_EQ(reader.getVarIdx("Speed"), -1);
    EXPECT_EQ(reader.getVarIdx(""), -1);
    EXPECT_TRUE(reader.getNextData());

    const std::string full(32, 'N');
    // Speed appears at index 0 and at 2; a name that fills all 32 bytes sits at 3.
    FileLayout dup = telem_file::makeLayout(
        {{"Speed", telem_float}, {"Gear", telem_int}, {"Speed", telem_int}, {full, telem_int}}, kSessionInfo);
    ASSERT_TRUE(reader.openFile(write("dup.telem", dup, {}).c_str()));
    EXPECT_EQ(reader.getVarIdx("Speed"), 0) << "the lower index wins";
    EXPECT_EQ(reader.getVarIdx("Gear"), 1);
    EXPECT_EQ(reader.getVarIdx("speed"), -1);
    EXPECT_EQ(reader.getVarIdx("Spee"), -1);
    EXPECT_EQ(reader.getVarIdx(nullptr), -1);
    EXPECT_EQ(reader.getVarIdx(full.c_str()), 3) << "a name filling all 32 bytes";
    EXPECT_EQ(reader.getVarIdx((full + "tail").c_str()), 3) << "compared on 32 characters";
}

TEST_F(DiskClientTest, SessionValuesAreCutToTheLimit) {
    const FileLayout l = standardLayout();
    ASSERT_TRUE(reader.openFile(write("text.telem", l, {}).c_str()));
    // Result 1 means the value fit. A negative result is minus the full length when the value was
    // cut: Seven has 7 characters, so it gives -7 and "abcde". Result 0 means nothing was written,
    // whether the value was missing, the path null or the limit 0 or less.
    const struct {
        const char* path;
        int limit;
        int result;
        const char* text;  // null: the destination is left as it was
    } cases[] = {
        {"Values:Three:", 5, 1, "abc"},
        {"Values:Five:", 5, 1, "abcde"},
        {"Values:Seven:", 5, -7, "abcde"},
        {"Values:Empty:", 5, 1, ""},
        {"SessionInfo:Sessions:SessionNum:{0}SessionType:", 18, 1, "Race"},
        {"Values:Three:", 0, 0, nullptr},
        {"Values:Three:", -1, 0, nullptr},
        {"Values:Missing:", 5, 0, nullptr},
        {nullptr, 5, 0, nullptr},
    };
    for (const auto& c : cases) {
        char dest[32];
        // The '#' filling shows which bytes were written.
        std::memset(dest, '#', sizeof dest);
        EXPECT_EQ(reader.getSessionStrVal(c.path, dest, c.limit), c.result) << (c.path ? c.path : "null");
        if (c.text) {
            EXPECT_STREQ(dest, c.text) << c.path;
        } else {
            EXPECT_EQ(dest[0], '#');
        }
        // At most limit characters plus a NUL are written. With a limit of 5, "abcde" and its NUL
        // fill indexes 0 to 5, and index 6 stays '#'.
        EXPECT_EQ(dest[c.limit > 0 ? c.limit + 1 : 1], '#') << "nothing past index limit";
    }
    EXPECT_EQ(reader.getSessionStrVal("Values:Three:", nullptr, 5), 0);
}

TEST_F(DiskClientTest, UnreadableVariablesGiveTheNoFileResult) {
    FileLayout l = standardLayout();
    const int sampleLength = l.sampleLength;
    // Each variable is spoiled in one way: a type that does not exist, an offset partly or wholly
    // outside the sample, or a count that reaches past the sample.
    l.varHeaders[0].type = 6;                      // Speed: no such type
    l.varHeaders[1].type = -1;                     // Gear
    l.varHeaders[2].offset = sampleLength - 4;     // SessionTime: half outside
    l.varHeaders[3].offset = -1;                   // OnPitRoad
    l.varHeaders[4].count = 1000;                  // Temps: elements past the sample
    l.varHeaders[5].offset = INT_MAX;              // Raw
    // Every sample byte is 0x7f, so any read that went through would give a value other than zero.
    std::vector<std::vector<char>> s(1, std::vector<char>(static_cast<size_t>(sampleLength), '\x7f'));
    ASSERT_TRUE(reader.openFile(write("bad.telem", l, s).c_str()));
    ASSERT_TRUE(reader.getNextData());
    EXPECT_EQ(reader.getVarType(0), 6) << "returned as stored";
    EXPECT_EQ(reader.getVarType(1), -1);
    for (int idx = 0; idx < 6; ++idx) {
        // For Temps, element 999 is the last of its spoiled count and lies far past the sample.
        const int last = idx == 4 ? 999 : 0;
        EXPECT_FALSE(reader.getVarBool(idx, last)) << idx;
        EXPECT_EQ(reader.getVarInt(idx, last), 0) << idx;
        EXPECT_EQ(reader.getVarFloat(idx, last), 0.0f) << idx;
        EXPECT_EQ(reader.getVarDouble(idx, last), 0.0) << idx;
    }
    // Temps element 0 lies inside the sample, so it reads the 0x7f bytes instead of zero.
    EXPECT_NE(reader.getVarInt(4, 0), 0) << "the elements inside the sample still read";
}

TEST_F(DiskClientTest, OutOfRangeArgumentsReportAndGiveTheNoFileResult) {
    const FileLayout l = standardLayout();
    ASSERT_TRUE(reader.openFile(write("range.telem", l, samples(l, 2)).c_str()));
    ASSERT_TRUE(reader.getNextData());
    ASSERT_TRUE(reader.getNextData());
    const int temps = reader.getVarIdx("Temps");
    const int count = static_cast<int>(l.varHeaders.size());
    // Each case gives a bad index or element. The call must give its no-file result, and in builds
    // without NDEBUG it must print an assertion report naming the expected line.
    const struct {
        const char* what;
        bool (*zero)(telemDiskClient&, int idx, int entry);  // the call gave its no-file result
        int idx;
        int entry;
        int line;
    } cases[] = {
        {"type", [](telemDiskClient& r, int i, int) { return r.getVarType(i) == 0; }, -1, 0, 147},
        {"type", [](telemDiskClient& r, int i, int) { return r.getVarType(i) == 0; }, count, 0, 147},
        {"count", [](telemDiskClient& r, int i, int) { return r.getVarCount(i) == 0; }, -1, 0, 163},
        {"bool index", [](telemDiskClient& r, int i, int e) { return !r.getVarBool(i, e); }, -1, -1, 214},
        {"bool entry", [](telemDiskClient& r, int i, int e) { return !r.getVarBool(i, e); }, temps, 4, 208},
        {"int index", [](telemDiskClient& r, int i, int e) { return r.getVarInt(i, e) == 0; }, count, 0, 263},
        {"int entry", [](telemDiskClient& r, int i, int e) { return r.getVarInt(i, e) == 0; }, temps, -1, 257},
        {"float index", [](telemDiskClient& r, int i, int e) { return r.getVarFloat(i, e) == 0; }, -1, 9, 312},
        {"float entry", [](telemDiskClient& r, int i, int e) { return r.getVarFloat(i, e) == 0; }, temps, 4, 306},
        {"double index", [](telemDiskClient& r, int i, int e) { return r.getVarDouble(i, e) == 0; }, -1, 0, 361},
        {"double entry", [](telemDiskClient& r, int i, int e) { return r.getVarDouble(i, e) == 0; }, temps, 4, 355},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(c.zero(reader, c.idx, c.entry)) << c.what;
        const std::string report = testing::internal::GetCapturedStderr();
#ifndef NDEBUG
        // Debug builds print one assertion line per call, in this exact form; builds with NDEBUG
        // print nothing.
        EXPECT_EQ(report, "Assertion failed: false, file telem/telem_diskclient, line " + std::to_string(c.line) + "\n")
            << c.what;
#else
        EXPECT_EQ(report, "") << c.what;
#endif
    }
    // Temps element 3 is the last in range; after two samples (k=1) it is 80 + 3 + 1 = 84.
    EXPECT_EQ(reader.getVarFloat(temps, 3), 84.0f) << "the last element is in range";
}

TEST_F(DiskClientTest, HostileHeadersFailTheOpenBeforeAnyAllocation) {
    const FileLayout good = standardLayout();
    const std::string goodPath = write("good.telem", good, samples(good, 2));
    // The size of the good file: both headers, the variable headers, the session text and two
    // samples.
    const int fileSize = static_cast<int>(sizeof(telem_Header) + sizeof(telem_DiskSubHeader) +
                                          good.varHeaders.size() * sizeof(telem_VarHeader) +
                                          good.sessionInfo.size()) +
                         2 * good.sampleLength;
    // Each case spoils one header field so that some area is empty, negative, overflowing or
    // reaches past the file. "text past the end" moves the text's offset so it ends one byte
    // beyond the file.
    const struct {
        const char* what;
        void (*spoil)(telem_Header&, int fileSize);
    } cases[] = {
        {"text length 0", [](telem_Header& h, int) { h.sessionInfoLength = 0; }},
        {"text length -1", [](telem_Header& h, int) { h.sessionInfoLength = -1; }},
        {"text length 2 GB", [](telem_Header& h, int) { h.sessionInfoLength = INT_MAX; }},
        {"text past the end", [](telem_Header& h, int size) { h.sessionInfoOffset = size - h.sessionInfoLength + 1; }},
        {"text offset -1", [](telem_Header& h, int) { h.sessionInfoOffset = -1; }},
        {"text offset 2 GB", [](telem_Header& h, int) { h.sessionInfoOffset = INT_MAX; }},
        {"variable count -1", [](telem_Header& h, int) { h.varHeaderCount = -1; }},
        {"variable count 2 G", [](telem_Header& h, int) { h.varHeaderCount = INT_MAX; }},
        {"variables past the end", [](telem_Header& h, int size) { h.varHeaderCount = size / 144 + 1; }},
        {"variable offset -144", [](telem_Header& h, int) { h.varHeaderOffset = -144; }},
        {"variable offset min", [](telem_Header& h, int) { h.varHeaderOffset = INT_MIN; }},
        {"sample length 0", [](telem_Header& h, int) { h.sampleLength = 0; }},
        {"sample length -1", [](telem_Header& h, int) { h.sampleLength = -1; }},
        {"sample length 2 GB", [](telem_Header& h, int) { h.sampleLength = INT_MAX; }},
        {"sample longer than the file", [](telem_Header& h, int size) { h.sampleLength = size + 1; }},
        {"sample offset -1", [](telem_Header& h, int) { h.varBufs[0].sampleOffset = -1; }},
        {"sample offset min", [](telem_Header& h, int) { h.varBufs[0].sampleOffset = INT_MIN; }},
        {"samples after the end", [](telem_Header& h, int size) { h.varBufs[0].sampleOffset = size + 1; }},
    };
    for (const auto& c : cases) {
        FileLayout l = good;
        c.spoil(l.header, fileSize);
        const std::string p = write("hostile.telem", l, samples(l, 2));
        ASSERT_TRUE(reader.openFile(goodPath.c_str()));
        // Reset after the good open, so that only allocations made by the hostile open are
        // counted.
        g_largestArray = 0;
        EXPECT_FALSE(reader.openFile(p.c_str())) << c.what;
        // No array of any size may have been asked for before the hostile header was refused.
        EXPECT_EQ(g_largestArray, 0u) << c.what;
        expectClosed();
    }

    // At the limits the same file opens: every area ends exactly at the end.
    FileLayout edge = good;
    // The samples begin exactly at the end of the file, and one sample is as long as the whole
    // file. The open succeeds, but no whole sample follows the offset, so getNextData fails.
    edge.header.sampleLength = fileSize;
    edge.header.varBufs[0].sampleOffset = fileSize;
    ASSERT_TRUE(reader.openFile(write("edge.telem", edge, samples(good, 2)).c_str()));
    EXPECT_FALSE(reader.getNextData());
}

}  // namespace
