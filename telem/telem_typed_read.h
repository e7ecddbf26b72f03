// The one rule by which a stored element is read as bool, int, float or
// double. Both the live client and the file reader apply it after their own
// guards. Elements are copied out with memcpy: a sample has no alignment.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "telem_defines.h"

namespace telem_read {

// A double beyond the float range reads as the nearest float, infinity:
// what IEEE 754 conversion gives.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "IEEE 754 float and double");

inline bool validType(int type) { return type >= 0 && type < telem_VarTypeCount; }

// Width in bytes of one element of the type code, 0 for an unknown code.
inline int typeWidth(int type) { return validType(type) ? telem_VarTypeBytes[type] : 0; }

template <typename T>
inline T load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Truncates toward zero; NaN and values outside int32 saturate (NaN to 0)
// rather than invoking undefined behaviour.
inline int truncToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// elem0 points at element 0 of the variable inside a sample.
inline bool asBool(const char* elem0, int type, int i) {
    switch (type) {
    case telem_char: case telem_bool: return load<int8_t>(elem0 + i) != 0;
    case telem_int: case telem_bitField: return load<int32_t>(elem0 + 4 * i) != 0;
    case telem_float: return load<float>(elem0 + 4 * i) >= 1.0f;
    case telem_double: return load<double>(elem0 + 8 * i) >= 1.0;
    default: return false;
    }
}

inline int asInt(const char* elem0, int type, int i) {
    switch (type) {
    case telem_char: case telem_bool: return load<int8_t>(elem0 + i);
    case telem_int: case telem_bitField: return load<int32_t>(elem0 + 4 * i);
    case telem_float: return truncToInt(load<float>(elem0 + 4 * i));
    case telem_double: return truncToInt(load<double>(elem0 + 8 * i));
    default: return 0;
    }
}

inline float asFloat(const char* elem0, int type, int i) {
    switch (type) {
    case telem_char: case telem_bool: return static_cast<float>(load<int8_t>(elem0 + i));
    case telem_int: case telem_bitField: return static_cast<float>(load<int32_t>(elem0 + 4 * i));
    case telem_float: return load<float>(elem0 + 4 * i);
    case telem_double: return static_cast<float>(load<double>(elem0 + 8 * i));
    default: return 0.0f;
    }
}

inline double asDouble(const char* elem0, int type, int i) {
    switch (type) {
    case telem_char: case telem_bool: return load<int8_t>(elem0 + i);
    case telem_int: case telem_bitField: return load<int32_t>(elem0 + 4 * i);
    case telem_float: return load<float>(elem0 + 4 * i);
    case telem_double: return load<double>(elem0 + 8 * i);
    default: return 0.0;
    }
}

// True when element `index` of a variable of `type` whose element 0 is at
// `offset` lies inside a sample of `sampleLength` bytes; false for an
// unknown type. In 64 bits, so hostile headers cannot overflow it.
inline bool elementInside(int offset, int type, int index, int sampleLength) {
    const int w = typeWidth(type);
    if (w == 0 || offset < 0 || index < 0) return false;
    const int64_t end = static_cast<int64_t>(offset) + static_cast<int64_t>(index) * w + w;
    return end <= sampleLength;
}

}  // namespace telem_read
