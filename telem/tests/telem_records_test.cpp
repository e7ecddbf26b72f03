// The typed-read rule and the record layout, on hand-made samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "telem_defines.h"
#include "telem_typed_read.h"

namespace {

// A type code beside eight bytes, enough for the widest value read here, a double. The read
// functions see only these bytes.
struct Stored {
    int type;
    unsigned char bytes[8];
};

// Copies the bytes of v to the start of the buffer and leaves the rest zero, so T may be at most
// eight bytes wide. For example, stored<uint8_t>(telem_char, 0x80) sets only bytes[0].
template <typename T>
Stored stored(int type, T v) {
    Stored s{type, {}};
    std::memcpy(s.bytes, &v, sizeof v);
    return s;
}

// Each row gives one stored value and what each of the four reads must return. Integer kinds are
// read as signed and are true when nonzero, so char 0x80 is -128 and true. Floating kinds are true
// only from 1.0 up, and asInt truncates toward zero, so -3.7 gives -3. Float reads round to
// nearest: 2^24+1 lies halfway between 16777216 and 16777218 and goes to 16777216. Type codes 6
// and -1 read as false and zero.
TEST(TypedRead, RuleTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        Stored in;
        bool b;
        int i;
        float f;
        double d;
    } cases[] = {
        {"char 0x80", stored<uint8_t>(telem_char, 0x80), true, -128, -128.0f, -128.0},
        {"bool 0xFF", stored<uint8_t>(telem_bool, 0xFF), true, -1, -1.0f, -1.0},
        {"char 0", stored<uint8_t>(telem_char, 0), false, 0, 0.0f, 0.0},
        {"int 2^24+1", stored<int32_t>(telem_int, (1 << 24) + 1), true, (1 << 24) + 1, 16777216.0f, 16777217.0},
        {"bitfield -7", stored<int32_t>(telem_bitField, -7), true, -7, -7.0f, -7.0},
        {"float 0.999", stored<float>(telem_float, 0.999f), false, 0, 0.999f, static_cast<double>(0.999f)},
        {"float 1.0", stored<float>(telem_float, 1.0f), true, 1, 1.0f, 1.0},
        {"float -2.0", stored<float>(telem_float, -2.0f), false, -2, -2.0f, -2.0},
        {"float -3.7", stored<float>(telem_float, -3.7f), false, -3, -3.7f, static_cast<double>(-3.7f)},
        {"float 0.5", stored<float>(telem_float, 0.5f), false, 0, 0.5f, 0.5},
        {"double 2.9", stored<double>(telem_double, 2.9), true, 2, 2.9f, 2.9},
        {"double 2^24+1", stored<double>(telem_double, 16777217.0), true, 16777217, 16777216.0f, 16777217.0},
        // Halfway cases that truncation or flooring would get wrong: ties go to even.
        {"int 2^24+3", stored<int32_t>(telem_int, (1 << 24) + 3), true, (1 << 24) + 3, 16777220.0f, 16777219.0},
        {"int -(2^24+3)", stored<int32_t>(telem_int, -((1 << 24) + 3)), true, -((1 << 24) + 3), -16777220.0f,
         -16777219.0},
        {"double 2^24+3", stored<double>(telem_double, 16777219.0), true, 16777219, 16777220.0f, 16777219.0},
        {"double -(2^24+3)", stored<double>(telem_double, -16777219.0), false, -16777219, -16777220.0f,
         -16777219.0},
        {"type 6", stored<int32_t>(6, 42), false, 0, 0.0f, 0.0},
        {"type -1", stored<int32_t>(-1, 42), false, 0, 0.0f, 0.0},
    };
    for (const auto& c : cases) {
        // Every row is read at index 0, so only the first bytes of the buffer count.
        const char* p = reinterpret_cast<const char*>(c.in.bytes);
        EXPECT_EQ(telem_read::asBool(p, c.in.type, 0), c.b) << c.what;
        EXPECT_EQ(telem_read::asInt(p, c.in.type, 0), c.i) << c.what;
        EXPECT_EQ(telem_read::asFloat(p, c.in.type, 0), c.f) << c.what;
        EXPECT_EQ(telem_read::asDouble(p, c.in.type, 0), c.d) << c.what;
    }
    // NaN is not at least 1.0; its integer read is defined (0) rather than undefined.
    for (const Stored& n : {stored<float>(telem_float, nan), stored<double>(telem_double, static_cast<double>(nan))}) {
        EXPECT_FALSE(telem_read::asBool(reinterpret_cast<const char*>(n.bytes), n.type, 0));
        EXPECT_EQ(telem_read::asInt(reinterpret_cast<const char*>(n.bytes), n.type, 0), 0);
    }
}

// Element i of a type sits at base + i * width. A double at index 2 starts 16 bytes after offset
// 100, at 116, and a char at index 2 sits at 102, so the two writes do not overlap. The char at
// index 1, offset 101, was never written and reads zero.
TEST(TypedRead, ElementsFollowEachOtherAtTheirWidth) {
    char sample[128] = {};
    const double d = 6.25;
    std::memcpy(sample + 100 + 2 * 8, &d, sizeof d);  // element 2 of a double at offset 100
    sample[102] = 9;                                  // element 2 of a char at offset 100
    EXPECT_EQ(telem_read::asDouble(sample + 100, telem_double, 2), 6.25);
    EXPECT_EQ(telem_read::asInt(sample + 100, telem_char, 2), 9);
    EXPECT_EQ(telem_read::asInt(sample + 100, telem_char, 1), 0);
}

// An element is inside only when it lies wholly within the sample. A double at offset 100, index 2
// spans 116 to 123, so it needs a sample length of 124, and 123 is refused. Negative offsets,
// negative indexes and unknown type codes are refused too.
TEST(TypedRead, ElementInsideTheSample) {
    const struct {
        int offset, type, index, sampleLength;
        bool inside;
    } cases[] = {
        {100, telem_double, 2, 124, true},   {100, telem_double, 2, 123, false},
        {0, telem_char, 0, 1, true},         {-4, telem_float, 1, 64, false},
        {0, telem_float, -1, 64, false},     {0, 7, 0, 64, false},
        {0x7ffffff0, telem_double, 0x7fffffff, 64, false},  // would overflow in 32 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(telem_read::elementInside(c.offset, c.type, c.index, c.sampleLength), c.inside)
            << c.offset << " " << c.type << " " << c.index;
}

// Writes chosen fields at fixed byte offsets into a zeroed buffer, then copies the buffer over a
// telem_Header, so each field's declared offset and width are checked against the raw bytes.
// Copying rather than casting reads the fields without alignment or aliasing issues.
TEST(Records, LayoutMatchesTheBytes) {
    unsigned char bytes[112 + 3 * 144] = {};
    auto putInt = [&](size_t at, int32_t v) { std::memcpy(bytes + at, &v, 4); };
    putInt(4, 1);      // statusFlags
    putInt(28, 144);   // varHeaderOffset
    putInt(36, 4096);  // sampleLength
    putInt(96, 77);    // tick count of buffer entry 3: the header's last 16 bytes
    putInt(100, 900);
    telem_Header h;
    std::memcpy(&h, bytes, sizeof h);
    EXPECT_EQ(h.statusFlags, 1);
    EXPECT_EQ(h.varHeaderOffset, 144);
    EXPECT_EQ(h.sampleLength, 4096);
    EXPECT_EQ(h.varBufs[3].tickCount, 77);
    EXPECT_EQ(h.varBufs[3].sampleOffset, 900);
    // The width table is indexed by type code. A double takes eight bytes, as the element test
    // above assumes.
    EXPECT_EQ(telem_VarTypeBytes[telem_double], 8);
    EXPECT_STREQ(TELEM_MEMMAPFILENAME, "Local\\TELEMMemMapFileName");
    // Only the length of this name is checked, not its text.
    EXPECT_EQ(std::strlen(TELEM_DATAVALIDEVENTNAME), 25u);
}

}  // namespace
