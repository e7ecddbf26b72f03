/*
 * Tests parseYaml, which looks up a colon-separated key path, with optional {value} selectors, in
 * indented key-value text and returns a pointer to the value's bytes inside the text plus its
 * length. lookup runs one query on copies of text and path and turns the pointer into an offset.
 * expectFound and expectNotFound assert on that result, and checkCases drives tables of them. Rule
 * tests cover line ends, depth, values, keys, selectors and null arguments. A differential test
 * holds parseYaml against referenceParse, a byte-at-a-time state machine, and checks the bounded
 * overload against a terminated copy of each prefix.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "exact_copy.h"
#include "yaml_parser.h"

namespace {

// Line ends and tabs written out, so that failure messages stay readable.
std::string shown(const std::string& s) {
    // Wraps s in quotes and writes CR, LF and tab as backslash escapes, leaving other bytes alone:
    // the bytes a, LF, b come out as a backslash-n b inside quotes.
    std::string out = "\"";
    for (char c : s) out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : std::string(1, c);
    return out + "\"";
}

// The outcome of one lookup. offset is -1 when the value pointer came back null and -2 when it
// points outside the text. value and after are filled only when the whole value lies within the
// text.
struct Lookup {
    bool found = false;
    std::ptrdiff_t offset = -1;  // value pointer - text, -1 for null
    int len = -1;
    std::string value;
    char after = 0;  // the text byte right after the value
};

// Text and path get buffers of their own, so the returned pointer can be checked against the
// bounds of this copy.
Lookup lookup(const std::string& text, const std::string& path) {
    auto t = exactCopy(text);
    auto p = exactCopy(path);
    static const char unset[] = "unset";
    const char* val = unset;  // both outputs must be overwritten
    // Like the preset pointer, a negative length, so an output left untouched shows up in r.len.
    int len = -7;
    Lookup r;
    r.found = parseYaml(t.get(), p.get(), &val, &len);
    r.len = len;
    if (val) {
        r.offset = val - t.get();
        // The value must start within the text and end no later than its last byte. Only then are
        // its bytes and the byte after it read, so a stray pointer or length is recorded as -2
        // instead of being read.
        if (r.offset >= 0 && r.offset <= static_cast<std::ptrdiff_t>(text.size()) && len >= 0 &&
            r.offset + len <= static_cast<std::ptrdiff_t>(text.size())) {
            r.value.assign(val, static_cast<size_t>(len));
            r.after = val[len];
        } else {
            r.offset = -2;  // outside the text
        }
    }
    return r;
}

// A hit must point into the text, have exactly the expected bytes and length, and stop right at a
// line end, since a value runs to the end of its line.
void expectFound(const std::string& text, const std::string& path, const std::string& value) {
    const Lookup r = lookup(text, path);
    ASSERT_TRUE(r.found);
    ASSERT_GE(r.offset, 0) << "value pointer outside the text";
    EXPECT_EQ(r.len, static_cast<int>(value.size()));
    EXPECT_EQ(r.value, value);
    EXPECT_TRUE(r.after == '\n' || r.after == '\r') << "value must end at its line end";
}

// A miss still overwrites both outputs: the pointer becomes null and the length zero, as
// referenceParse does right after its null checks.
void expectNotFound(const std::string& text, const std::string& path) {
    const Lookup r = lookup(text, path);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.offset, -1) << "value output must be null";
    EXPECT_EQ(r.len, 0);
}

// Resumes each search after the inserted text, so a replacement containing from is not replaced
// again. Turning LF into CR LF at index i leaves that LF, now at i + 1, unvisited, and the loop
// ends.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t i = 0; (i = s.find(from, i)) != std::string::npos; i += to.size()) s.replace(i, from.size(), to);
    return s;
}

// value is only compared when found is true.
struct Case {
    const char* text;
    const char* path;
    bool found;
    const char* value;
};

void checkCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Each failure names the row's text and path, with line ends escaped.
        SCOPED_TRACE(testing::Message() << "text " << shown(c.text) << " path " << shown(c.path));
        if (c.found)
            expectFound(c.text, c.path, c.value);
        else
            expectNotFound(c.text, c.path);
    }
}

// ---------------------------------------------------------------------------

const char* const kExample =
    "SessionInfo:\n"
    " CurrentSessionNum: 1\n"
    " Sessions:\n"
    " - SessionNum: 0\n"
    "   SessionType: Heat\n"
    " - SessionNum: 1\n"
    "   Laps: 20\n"
    "   SessionType: Final\n"
    "Extra:\n"
    " Count: 3\n";

// needsLastLineEnd marks rows whose only match is on the final line, which is lost once that
// line's end is cut.
struct ExampleRow {
    const char* path;
    bool found;
    const char* value;
    bool needsLastLineEnd;  // the match is on the last line
};

// After SessionNum 0 matches at depth 3, Laps: 20 is still found: later lines at equal or greater
// depth stay in the search, so a selector does not confine the rest of the path to its own list
// item. After SessionNum 1, the line Extra: at depth 0 ends the search, so its Count: is missed.
// SessionInfo without its colon is shorter than the key SessionInfo: and never matches.
const ExampleRow kExampleRows[] = {
    {"SessionInfo:CurrentSessionNum:", true, "1", false},
    {"SessionInfo:Sessions:SessionNum:{1}SessionType:", true, "Final", false},
    {"SessionInfo:Sessions:SessionNum:{0}SessionType:", true, "Heat", false},
    {"SessionInfo:Sessions:SessionNum:{2}SessionType:", false, "", false},
    {"SessionInfo:Missing:", false, "", false},
    {"SessionInfo:Sessions:SessionNum:{0}Laps:", true, "20", false},
    {"SessionInfo:Sessions:SessionNum:{1}Count:", false, "", false},
    {"Count:", true, "3", true},
    {"Extra:Count:", true, "3", true},
    {"SessionInfo:Sessions:SessionNum:{1}", true, "1", false},
    {"SessionInfo:Sessions:", true, "", false},
    {"SessionInfo", false, "", false},
};

// Every row against the example with LF and with CR LF line ends; without
// the last line end, a match on the last line must not be found.
void checkExampleRows(bool cutLastLineEnd) {
    for (const char* eol : {"\n", "\r\n"}) {
        std::string text = replaceAll(kExample, "\n", eol);
        // Removes only the final line end, both bytes of it for CR LF, so the line Count: 3 is
        // never followed by a line-end byte.
        if (cutLastLineEnd) text.resize(text.size() - std::strlen(eol));
        for (const ExampleRow& row : kExampleRows) {
            SCOPED_TRACE(testing::Message() << "path " << row.path << (eol[0] == '\r' ? " (CR LF)" : " (LF)"));
            // Cutting the last line end affects only rows that need it; every other row must give
            // the same answer either way.
            if (row.found && !(cutLastLineEnd && row.needsLastLineEnd))
                expectFound(text, row.path, row.value);
            else
                expectNotFound(text, row.path);
        }
    }
}

TEST(ParseYamlExample, EveryRowWithLfAndCrLf) { checkExampleRows(false); }

TEST(ParseYamlExample, LastLineWithoutLineEndIsNeverEvaluated) { checkExampleRows(true); }

// The value is reported as a pointer into the text itself: its offset equals the one place Final
// occurs in the text.
TEST(ParseYamlExample, ValuePointsAtItsBytesInsideTheText) {
    const std::string text = kExample;
    const Lookup r = lookup(text, "SessionInfo:Sessions:SessionNum:{1}SessionType:");
    ASSERT_TRUE(r.found);
    EXPECT_EQ(static_cast<size_t>(r.offset), text.find("Final"));
}

// ---------------------------------------------------------------------------

TEST(ParseYamlLine, ValueStartsAfterTheKeysColonAndSpaces) {
    // The key ends at its first colon, and the value starts at the first non-space after it, even
    // when that byte is a colon. A colon before the key is skipped. Quotes, hashes and braces have
    // no meaning, so they stay in the value.
    checkCases({
        {"Key: -5\n", "Key:", true, "-5"},
        {"Key::abc\n", "Key:", true, ":abc"},
        {"Key: a: b\n", "Key:", true, "a: b"},
        {"Key:   x\n", "Key:", true, "x"},
        {":Key: 1\n", "Key:", true, "1"},
        {"Key: \"quoted\" # not a comment\n", "Key:", true, "\"quoted\" # not a comment"},
        {"Key: {a, b}\n", "Key:", true, "{a, b}"},
    });
}

// A line is evaluated only when a CR or LF byte reaches its end. CR LF and LF CR pairs work
// because the second byte closes an empty line, which is skipped. Key: v alone is never evaluated,
// while Key: v followed by a lone CR is.
TEST(ParseYamlLine, EachKindOfLineEndEndsALine) {
    checkCases({
        {"Outer:\n Inner: v\n", "Outer:Inner:", true, "v"},
        {"Outer:\r Inner: v\r", "Outer:Inner:", true, "v"},
        {"Outer:\r\n Inner: v\r\n", "Outer:Inner:", true, "v"},
        {"Outer:\n\r Inner: v\n\r", "Outer:Inner:", true, "v"},
        // Without its own line end the last line is never looked at.
        {"Outer:\n Inner: v", "Outer:Inner:", false, ""},
        {"Key: v", "Key:", false, ""},
        {"Key: v\r", "Key:", true, "v"},
        {"", "Key:", false, ""},
        {"\n\r\n", "Key:", false, ""},
    });
}

// A line end met at the start of a line skips the empty line without holding its depth of zero
// against the block, so blank lines of any line-end kind leave Block: matched.
TEST(ParseYamlLine, EmptyLinesInsideABlockDoNotEndTheSearch) {
    checkCases({
        {"  Block:\n\n  A: 1\n\r\n\n\n  B: 2\n", "Block:B:", true, "2"},
        {"  Block:\r\n\r\n\r\n  B: 2\r\n", "Block:B:", true, "2"},
        {"  Block:\r\r  B: 2\r", "Block:B:", true, "2"},
    });
}

// ---------------------------------------------------------------------------

TEST(ParseYamlDepth, EveryEvaluatedLineIsHeldAgainstTheMatchedDepth) {
    // Once a component matches at some depth, any evaluated line shallower than that ends the
    // whole lookup. Depth counts the spaces and dashes before the key: " - A: 1" has depth 3, so "
    // B: 2" at depth 2 ends it, and a line of one space has depth 1 against the matched 2. Each
    // line is compared once, so A:A: needs a second A: line.
    checkCases({
        // A line of spaces alone is evaluated like any other.
        {"  SessionInfo:\n \n  Key: 1\n", "SessionInfo:Key:", false, ""},
        {"  SessionInfo:\n  \n  Key: 1\n", "SessionInfo:Key:", true, "1"},
        {"  SessionInfo:\n-\n  Key: 1\n", "SessionInfo:Key:", false, ""},
        {"  SessionInfo:\n - \n  Key: 1\n", "SessionInfo:Key:", true, "1"},
        // The list dash counts toward the depth; a shallower sibling ends it.
        {"List:\n - A: 1\n   B: 2\n", "List:A:{1}B:", true, "2"},
        {"List:\n - A: 1\n  B: 2\n", "List:A:{1}B:", false, ""},
        // A colon in front of a key is skipped and adds no depth.
        {" Outer:\n:Inner: 1\n", "Outer:Inner:", false, ""},
        {"  Outer:\n  :Inner: 1\n", "Outer:Inner:", true, "1"},
        // A tab is a key byte, not indentation.
        {"  Outer:\n\tInner: 1\n", "Outer:\tInner:", false, ""},
        {" Outer:\n \tInner: 1\n", "Outer:\tInner:", true, "1"},
        {" Outer:\n \tInner: 1\n", "Outer:Inner:", false, ""},
        // Deeper lines take part; a later line at depth 0 ends nothing after
        // a match at depth 0.
        {"A:\n  x: 1\nB: 2\nC: 3\n", "A:C:", true, "3"},
        // Each further component must match on a later line.
        {"A: 1\n", "A:A:", false, ""},
        {"A: 1\nA: 2\n", "A:A:", true, "2"},
    });
}

// ---------------------------------------------------------------------------

TEST(ParseYamlValue, TrailingSpacesBelongToTheValue) {
    // The value 1 followed by a space is two bytes, so the selector {1} differs in length and only
    // {1 } selects the item.
    const char* text =
        "Sessions:\n"
        " - SessionNum: 1 \n"
        "   SessionType: Race\n";
    checkCases({
        {text, "Sessions:SessionNum:", true, "1 "},
        {text, "Sessions:SessionNum:{1}SessionType:", false, ""},
        {text, "Sessions:SessionNum:{1 }SessionType:", true, "Race"},
    });
}

// An empty value is reported as a pointer to the completing line's first line-end byte, with
// length zero. In "A: stale", LF, "Key:", LF, the first line takes nine bytes and Key: four, so
// the pointer sits at 13. In the last row " - N:" ends at 8, and the empty selector {} matches its
// empty value.
TEST(ParseYamlValue, KeyWithoutValueCompletesWithLengthZeroAtItsLineEnd) {
    struct EmptyCase {
        const char* text;
        const char* path;
        size_t lineEnd;  // where the completing line ends
    };
    const EmptyCase cases[] = {
        {"Key:\n", "Key:", 4},
        {"Key:   \n", "Key:", 7},
        {"Key:\r\n", "Key:", 4},
        // An earlier line's value must not leak into the result.
        {"A: stale\nKey:\n", "Key:", 13},
        {"Key: x\nKey:\n", "Key:Key:", 11},
        {"L:\n - N:\n   T: x\n", "L:N:{}", 8},
    };
    for (const EmptyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << shown(c.text) << " path " << shown(c.path));
        const Lookup r = lookup(c.text, c.path);
        ASSERT_TRUE(r.found);
        EXPECT_EQ(r.len, 0);
        EXPECT_EQ(r.offset, static_cast<std::ptrdiff_t>(c.lineEnd));
    }
}

// ---------------------------------------------------------------------------

TEST(ParseYamlKey, KeysAreComparedWithAllTheirBytes) {
    // The key is every byte from the first non-indent byte through the first colon, or to the line
    // end when there is none, and it must equal the next bytes of the path. So a key may match
    // part of a component: the line Se consumes Se of Session:, and the next line's key ssion:
    // completes it. A key longer than the rest of the path never matches.
    checkCases({
        // A line without a colon is one key of all its bytes.
        {"Se\nssion: 2\n", "Session:", true, "2"},
        {"Session\n", "Session", true, ""},
        // A space before the colon is part of the key.
        {"Key : 1\n", "Key :", true, "1"},
        {"Key : 1\n", "Key:", false, ""},
        {"Key: 1\n", "Key :", false, ""},
        // A path that ends inside the key does not match it.
        {"SessionInfo:\n", "Session", false, ""},
        {"SessionInfo: 1\n", "S", false, ""},
        // Nor does a key that is only the path's beginning.
        {"Sess: 1\n", "SessionInfo:", false, ""},
    });
}

// A key ends in a colon unless its line has none, so a path without colons can only be consumed by
// colon-less lines. There are none here, and an empty path leaves no room for any key.
TEST(ParseYamlPath, EmptyPathOrComponentsWithoutColonsFindNothing) {
    const char* text = "SessionInfo:\n Sessions:\n - SessionNum: 0\n";
    checkCases({
        {text, "", false, ""},
        {"\n", "", false, ""},
        {text, "SessionInfo", false, ""},
        {text, "SessionInfoSessions", false, ""},
        {text, "SessionInfo:Sessions", false, ""},
    });
}

// A selector after a path component is compared, over its whole length, with the value on that
// key's line, and the path resumes after the first closing brace. In the last row the selector is
// a, matched by N: a, and the rest, b}T:, is matched as an ordinary key on the next line.
TEST(ParseYamlPath, Selectors) {
    const char* list =
        "List:\n"
        " - Name:\n"
        "   Type: A\n"
        " - Name: 10\n"
        "   Type: B\n"
        " - Name: 1\n"
        "   Type: C\n";
    checkCases({
        {list, "List:Name:{}Type:", true, "A"},
        {list, "List:Name:{10}Type:", true, "B"},
        // Lengths must agree, not just a common beginning.
        {list, "List:Name:{1}Type:", true, "C"},
        {list, "List:Name:{100}Type:", false, ""},
        // A path that ends with a selector yields the selected line's value.
        {list, "List:Name:{10}", true, "10"},
        {list, "List:Name:{}", true, ""},
        // A selector without its closing brace matches no line.
        {list, "List:Name:{10", false, ""},
        {list, "List:Name:{10Type:", false, ""},
        {list, "List:Name:{", false, ""},
        // The selector ends at the first closing brace.
        {"L:\n - N: a}b\n   T: x\n", "L:N:{a}b}T:", false, ""},
        {"L:\n - N: a\n   b}T: y\n", "L:N:{a}b}T:", true, "y"},
    });
}

// ---------------------------------------------------------------------------

TEST(ParseYamlArguments, AnyNullArgumentReturnsFalseAndWritesNothing) {
    const char* text = "Key: 1\n";
    const char* path = "Key:";
    const char* const sentinel = "sentinel";
    // Nulls each of the four arguments in turn. The sentinel and -7 must survive, so the outputs
    // stay unwritten whenever any argument is null.
    for (int nulled = 0; nulled < 4; ++nulled) {
        SCOPED_TRACE(nulled);
        const char* val = sentinel;
        int len = -7;
        const bool r = parseYaml(nulled == 0 ? nullptr : text, nulled == 1 ? nullptr : path,
                                 nulled == 2 ? nullptr : &val, nulled == 3 ? nullptr : &len);
        EXPECT_FALSE(r);
        EXPECT_EQ(val, sentinel);
        EXPECT_EQ(len, -7);
    }
}

// ---------------------------------------------------------------------------
// Differential test: the fast scanner against a byte-at-a-time transcription
// of the state table.

bool referenceParse(const char* data, const char* path, const char** val, int* len) {
    // Outputs are reset only after all four arguments are known to be non-null, as the
    // null-argument test requires.
    if (!data || !path || !val || !len) return false;
    *val = nullptr;
    *len = 0;
    // LineStart means no byte of the line has changed the state yet. Colons leave it there, so a
    // line of only colons is skipped like an empty one, while a space or dash moves to Indent and
    // makes the line count.
    enum { LineStart, Indent, InKey, AfterColon, InValue } state = Indent;
    int depth = 0, keyLen = 0, valueLen = 0, matchedDepth = 0;
    const char *keyStart = nullptr, *valueStart = nullptr, *pos = path;

    for (const char* p = data; *p != '\0'; ++p) {
        const char b = *p;
        const bool space = b == ' ', dash = b == '-', colon = b == ':';
        // A line is judged only at its line-end byte, so a last line without one never reaches
        // this point.
        if (b == '\n' || b == '\r') {
            if (state == LineStart) continue;
            // A shallower line ends the whole lookup, not just this candidate. matchedDepth starts
            // at 0, so this cannot fire before the first match.
            if (depth < matchedDepth) return false;
            const size_t rest = std::strlen(pos);
            // The key, colon included, must be no longer than what remains of the path and must
            // equal its next bytes. keyLen is zero on a line with no key byte, and such a line
            // never matches.
            if (keyLen > 0 && static_cast<size_t>(keyLen) <= rest && std::memcmp(keyStart, pos, keyLen) == 0) {
                bool match = true;
                size_t advance = static_cast<size_t>(keyLen);
                // With a selector next, advance covers the key, both braces and the selector: key
                // N: with path N:{10}T: gives close 2 and advance 6, leaving pos at T:. Without a
                // closing brace, match is false and advance goes unused.
                if (pos[keyLen] == '{') {
                    const std::string afterBrace(pos + keyLen + 1);
                    const size_t close = afterBrace.find('}');
                    // Before the first value in the text, valueStart is null; valueLen is then
                    // zero, so an empty string is compared.
                    match = close != std::string::npos &&
                            std::string(valueStart ? valueStart : "", static_cast<size_t>(valueLen)) ==
                                afterBrace.substr(0, close);
                    advance += close + 2;
                }
                if (match) {
                    pos += advance;
                    // Later lines are held against the depth of this latest match, whether it is
                    // shallower or deeper than the one before.
                    matchedDepth = depth;
                    if (*pos == '\0') {
                        *val = valueLen > 0 ? valueStart : p;
                        *len = valueLen;
                        return true;
                    }
                }
            }
            // Only the lengths are reset. keyStart and valueStart keep old pointers, but each use
            // is bounded by its length.
            depth = keyLen = valueLen = 0;
            state = LineStart;
            continue;
        }
        switch (state) {
        case LineStart:
        case Indent:
            // Before a key, spaces and dashes each add one depth, and a colon is skipped without
            // adding any. Every other byte, tab included, starts the key.
            if (space || dash) {
                state = Indent;
                ++depth;
            } else if (!colon) {
                state = InKey;
                keyStart = p;
                keyLen = 1;
            }
            break;
        case InKey:
            // The colon that ends the key is counted, so keys are compared with their colon, and
            // path components must carry one.
            ++keyLen;
            if (colon) state = AfterColon;
            break;
        case AfterColon:
            // Spaces after the colon are skipped. The first other byte, even a colon or dash,
            // starts the value, which then runs to the line end with trailing spaces included.
            if (!space) {
                state = InValue;
                valueStart = p;
                valueLen = 1;
            }
            break;
        case InValue:
            ++valueLen;
            break;
        }
    }
    // Reaching the terminator means the path never completed, however much of it matched.
    return false;
}

// Every byte the scanner treats specially, plus a tab and two letters. There is no NUL, so a
// random text is never cut short by its own bytes.
const char kAlphabet[] = {' ', '-', ':', '\n', '\r', 'a', 'b', '{', '}', '\t'};

// The length is uniform from 0 to maxLen inclusive, so empty texts and paths also occur.
std::string randomBytes(std::mt19937& rng, int maxLen) {
    std::string s(std::uniform_int_distribution<int>(0, maxLen)(rng), ' ');
    for (char& c : s) c = kAlphabet[rng() % sizeof kAlphabet];
    return s;
}

template <size_t N>
const char* pick(std::mt19937& rng, const char* const (&choices)[N]) {
    return choices[rng() % N];
}

// path is built from the keys of randomly chosen lines, in text order, sometimes followed by that
// line's value as a selector, so many generated paths can complete.
struct Document {
    std::string text;
    std::string path;  // keys (and values as selectors) of some of its lines, in order
};

// Lines shaped like the real thing, so that paths actually match.
Document randomDocument(std::mt19937& rng) {
    // Repeated entries weight the common keys and values. The empty line end lets a line run into
    // the next one, and the doubled LF adds empty lines.
    static const char* const indents[] = {"", " ", "  ", " - ", "   ", "-", "\t", ":", " :"};
    static const char* const keys[] = {"a:", "b:", "a:", "b:", "ab:", "a :", "a", "b", "}:", "", "a b:", ":"};
    static const char* const gaps[] = {"", " ", "  ", "::"};
    static const char* const values[] = {"", "a", "b", "a", "b", "ab", "a ", "-a", ":b", "a: b", "}", "a}"};
    static const char* const eols[] = {"\n", "\n", "\r\n", "\r", "\n\n", ""};
    Document d;
    for (int lines = static_cast<int>(rng() % 16); lines > 0; --lines) {
        const char* key = pick(rng, keys);
        const char* gap = pick(rng, gaps);
        const char* value = pick(rng, values);
        d.text = d.text + pick(rng, indents) + key + gap + value + pick(rng, eols);
        // One line in three adds its key to the path, and one in three of those also adds its
        // value as a selector. The gap is left out of the selector, so a gap of two colons makes
        // the selector differ from the line's real value.
        if (rng() % 3 == 0) {
            d.path += key;
            if (rng() % 3 == 0) d.path = d.path + "{" + value + "}";
        }
    }
    return d;
}

std::string randomPath(std::mt19937& rng) {
    static const char* const keys[] = {"a:", "b:", "ab:", "a:", "b:", "a :", "a", ":", "\t", "}:"};
    static const char* const selectors[] = {"{a}", "{b}", "{}", "{ab}", "{a }", "{-a}", "{:b}", "{a: b}",
                                            "{a}}", "{a", "{", "}"};
    // One path in ten is random bytes. The rest are one to three keys, each possibly followed by a
    // selector, including unclosed and doubled braces.
    if (rng() % 10 == 0) return randomBytes(rng, 8);
    std::string p;
    for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) {
        p += pick(rng, keys);
        if (rng() % 4 == 0) p += pick(rng, selectors);
    }
    return p;
}

TEST(ParseYamlDifferential, MatchesTheByteWiseScanner) {
    // A fixed seed makes every run draw the same trials, so a failure's trace reproduces.
    std::mt19937 rng(20240518);
    const int trials = 200000;
    int found = 0, foundDeep = 0, foundSelected = 0;
    for (int i = 0; i < trials; ++i) {
        std::string text, path;
        // Every fourth trial is all random bytes. Of the rest, trials with i % 4 == 2 search a
        // document for its own path, and odd trials search it for a random path.
        if (i % 4 == 0) {
            text = randomBytes(rng, 60);
            path = randomPath(rng);
        } else {
            Document d = randomDocument(rng);
            text = d.text;
            path = i % 2 == 0 ? d.path : randomPath(rng);
        }
        auto t = exactCopy(text);
        auto p = exactCopy(path);

        const char* refVal = nullptr;
        int refLen = -1;
        const bool refOk = referenceParse(t.get(), p.get(), &refVal, &refLen);
        const char* val = "unset";
        int len = -1;
        const bool ok = parseYaml(t.get(), p.get(), &val, &len);

        SCOPED_TRACE(testing::Message() << "text " << shown(text) << " path " << shown(path));
        ASSERT_EQ(ok, refOk);
        // Pointers are compared directly: both calls see the same copy, so parseYaml must point at
        // the very same byte as the reference.
        ASSERT_EQ(val, refVal);
        ASSERT_EQ(len, refLen);

        // A bounded scan of any prefix, with no NUL anywhere, reads exactly
        // as the whole scan of that prefix as a text of its own.
        const size_t cut = std::uniform_int_distribution<size_t>(0, text.size())(rng);
        // raw holds exactly the cut bytes with no terminator, so only the end pointer bounds the
        // scan; one byte is allocated when the cut is empty. Offsets, not pointers, are compared
        // because prefix and raw are different buffers.
        std::unique_ptr<char[]> raw(new char[cut == 0 ? 1 : cut]);
        std::memcpy(raw.get(), text.data(), cut);
        auto prefix = exactCopy(text.substr(0, cut));
        const char* prefixVal = nullptr;
        int prefixLen = -1;
        const bool prefixOk = parseYaml(prefix.get(), p.get(), &prefixVal, &prefixLen);
        const char* boundedVal = "unset";
        int boundedLen = -1;
        ASSERT_EQ(parseYaml(raw.get(), raw.get() + cut, p.get(), &boundedVal, &boundedLen), prefixOk);
        ASSERT_EQ(boundedVal ? boundedVal - raw.get() : -1, prefixVal ? prefixVal - prefix.get() : -1);
        ASSERT_EQ(boundedLen, prefixLen);

        found += ok;
        // find and rfind differ only when the path holds at least two colons, so this counts hits
        // on paths of more than one component.
        foundDeep += ok && path.find(':') != path.rfind(':');
        foundSelected += ok && path.find('{') != std::string::npos;
    }
    // Guards the generators: a comparison of nothing but misses proves little.
    EXPECT_GT(found, trials / 20);
    EXPECT_GT(foundDeep, trials / 200);
    EXPECT_GT(foundSelected, trials / 200);
}

}  // namespace
