// A single forward pass, a line at a time; no tree, no copy.
#include "yaml_parser.h"

#include <climits>
#include <cstring>

namespace {

// Ordered so that "ends a key" is >= Colon and "ends a value" is >= LineEnd.
enum ByteClass : unsigned char { Other, Space, Dash, Colon, LineEnd, End };

struct ClassTable {
    unsigned char of[256];
    constexpr ClassTable() : of() {
        of[static_cast<unsigned char>(' ')] = Space;
        of[static_cast<unsigned char>('-')] = Dash;
        of[static_cast<unsigned char>(':')] = Colon;
        of[static_cast<unsigned char>('\n')] = LineEnd;
        of[static_cast<unsigned char>('\r')] = LineEnd;
        of[0] = End;
    }
};
constexpr ClassTable kClasses;

inline ByteClass classOf(char b) { return ByteClass(kClasses.of[static_cast<unsigned char>(b)]); }

// The text ends at its NUL or, for a bounded scan, at `end`, whichever
// comes first: a text in memory that another process writes may lose its
// NUL while we read it.
template <bool Bounded>
inline ByteClass classAt(const char* p, const char* end) {
    return Bounded && p == end ? End : classOf(*p);
}

// Keys and values are most of the text and only a few classes end them, so
// their runs are taken in one tight loop. `k` holds the class of *p on
// entry and that of the byte the run ends at on return: each byte is read
// once, so a byte rewritten meanwhile cannot end a run and then be judged
// as something else.
template <bool Bounded>
inline const char* skipBelow(const char* p, const char* end, ByteClass stop, ByteClass& k) {
    while (k < stop) k = classAt<Bounded>(++p, end);
    return p;
}

// Path bytes taken by a line that matches the component at `pos`, else 0.
// Key and value lie inside the text, which its publisher may rewrite while
// we compare: a key byte seen as a letter may read as NUL now. So the path's
// own NUL ends the comparison, and nothing past it is ever read.
int matchLength(const char* pos, const char* key, int keyLen, const char* value, int valueLen) {
    if (keyLen == 0) return 0;
    for (int i = 0; i < keyLen; ++i)
        if (key[i] != pos[i] || pos[i] == '\0') return 0;
    if (pos[keyLen] != '{') return keyLen;

    const char* sel = pos + keyLen + 1;
    const char* close = std::strchr(sel, '}');
    if (!close) return 0;
    const int selLen = static_cast<int>(close - sel);
    if (valueLen != selLen || (selLen > 0 && std::memcmp(value, sel, selLen) != 0)) return 0;
    return keyLen + selLen + 2;
}

template <bool Bounded>
bool scan(const char* data, const char* textEnd, const char* path, const char** val, int* len) {
    if (!data || !path || !val || !len) return false;
    *val = nullptr;
    *len = 0;

    const char* pos = path;
    int matchedDepth = 0;

    // One line a turn: its indentation, key, colon and value, each taken as a
    // run; the line is judged at its end. A line with neither indentation nor
    // key (an empty one, or the LF of a CR LF) is not judged.
    for (const char* p = data;; ++p) {
        int depth = 0;
        ByteClass k = classAt<Bounded>(p, textEnd);
        for (; k >= Space && k <= Colon; k = classAt<Bounded>(++p, textEnd))
            depth += k != Colon;  // a colon in front of a key is skipped
        const char* keyStart = p;
        p = skipBelow<Bounded>(p, textEnd, Colon, k);
        int keyLen = static_cast<int>(p - keyStart);
        const char* valueStart = p;
        int valueLen = 0;
        if (k == Colon) {
            ++keyLen;
            for (k = classAt<Bounded>(++p, textEnd); k == Space; k = classAt<Bounded>(++p, textEnd)) {
            }
            valueStart = p;
            p = skipBelow<Bounded>(p, textEnd, LineEnd, k);
            valueLen = static_cast<int>(p - valueStart);
        }
        // A line not ended by a line end is never judged.
        if (k == End) return false;
        if (depth == 0 && keyLen == 0) continue;

        if (depth < matchedDepth) return false;
        if (const int used = matchLength(pos, keyStart, keyLen, valueStart, valueLen)) {
            pos += used;
            matchedDepth = depth;
            if (*pos == '\0') {
                // An empty value has no first byte: hand out its line end,
                // which keeps the pointer inside the text.
                *val = valueLen > 0 ? valueStart : p;
                *len = valueLen;
                return true;
            }
        }
    }
}

}  // namespace

bool parseYaml(const char* data, const char* path, const char** val, int* len) {
    return scan<false>(data, nullptr, path, val, len);
}

bool parseYaml(const char* data, const char* end, const char* path, const char** val, int* len) {
    if (!end || end < data) return false;
    // Key and value lengths are ints: a view of 2 GiB or more is scanned
    // no further than INT_MAX bytes, so no run can overflow them.
    if (end - data > INT_MAX) end = data + INT_MAX;
    return scan<true>(data, end, path, val, len);
}

int copySessionValue(const char* value, int length, char* dest, int maxLen) {
    const int n = length < maxLen ? length : maxLen;
    std::memcpy(dest, value, static_cast<size_t>(n));
    dest[n] = '\0';
    return length <= maxLen ? 1 : -length;
}
