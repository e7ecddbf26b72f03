// parseYaml over a session-information text of realistic size and shape,
// against a memchr count of its line ends as the floor of any line scanner.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "yaml_parser.h"

namespace {

// Formats into a 256-byte buffer, so vsnprintf cuts any longer line to 255 characters. The line is
// then appended after `indent` spaces and followed by a newline.
void addLine(std::string& s, int indent, const char* fmt, ...) {
    char buf[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    s.append(static_cast<size_t>(indent), ' ');
    s += buf;
    s += '\n';
}

// Sets both the number of result entries in each session and the number of drivers in the list.
constexpr int kCars = 40;

// Emits 6 header lines, 12 lines for each of the kCars positions and 4 fastest-lap lines: 490
// lines per session with 40 cars.
void addSession(std::string& s, int num, const char* type, const char* laps) {
    // The list item's dash sits at indent 1 and its keys at indent 3, lined up under the text
    // after "- ".
    addLine(s, 1, "- SessionNum: %d", num);
    addLine(s, 3, "SessionLaps: %s", laps);
    // Session 2, for example, gets 1800 * 3 = 5400.0000 sec.
    addLine(s, 3, "SessionTime: %d.0000 sec", 1800 * (num + 1));
    addLine(s, 3, "SessionType: %s", type);
    addLine(s, 3, "SessionTrackRubberState: moderate usage");
    addLine(s, 3, "ResultsPositions:");
    for (int pos = 1; pos <= kCars; ++pos) {
        // Because 7 and 40 share no factor, positions 1 to 40 give 40 different cars. For session
        // 2, position 1 is car 9 and position 40 is car 282 % 40 = 2.
        const int car = (pos * 7 + num) % kCars;
        addLine(s, 3, "- Position: %d", pos);
        addLine(s, 5, "ClassPosition: %d", pos - 1);
        addLine(s, 5, "CarIdx: %d", car);
        // Integer division: positions 1 to 9 get lap 20, and position 40 gets lap 16.
        addLine(s, 5, "Lap: %d", 20 - pos / 10);
        addLine(s, 5, "Time: %.4f", 1500.0 + pos * 1.37);
        addLine(s, 5, "FastestLap: %d", 3 + pos % 15);
        addLine(s, 5, "FastestTime: %.4f", 47.0 + pos * 0.031);
        addLine(s, 5, "LastTime: %.4f", 47.5 + pos * 0.029);
        addLine(s, 5, "LapsLed: %d", pos == 1 ? 12 : 0);
        addLine(s, 5, "LapsComplete: %d", 20 - pos / 10);
        addLine(s, 5, "Incidents: %d", pos % 5);
        addLine(s, 5, "ReasonOutStr: Running");
    }
    addLine(s, 3, "ResultsFastestLap:");
    addLine(s, 3, "- CarIdx: 7");
    addLine(s, 5, "FastestLap: 9");
    addLine(s, 5, "FastestTime: 46.9817");
}

// About 50 KB, shaped like the simulator's text: a weekend block, four
// sessions with full results, then the driver list.
std::string sessionText() {
    std::string s;
    addLine(s, 0, "---");
    addLine(s, 0, "WeekendInfo:");
    addLine(s, 1, "TrackName: ridgeline_raceway");
    addLine(s, 1, "TrackDisplayName: Ridgeline Raceway");
    addLine(s, 1, "TrackConfigName: Grand Prix");
    addLine(s, 1, "TrackLength: 4.0212 km");
    addLine(s, 1, "TrackCity: Northfield");
    addLine(s, 1, "TrackCountry: Nowhere");
    addLine(s, 1, "TrackAltitude: 211.35 m");
    addLine(s, 1, "TrackNumTurns: 14");
    addLine(s, 1, "TrackWeatherType: Constant");
    addLine(s, 1, "TrackSurfaceTemp: 31.24 C");
    addLine(s, 1, "TrackAirTemp: 22.80 C");
    addLine(s, 1, "TrackWindVel: 1.73 m/s");
    addLine(s, 1, "SeriesID: 0");
    addLine(s, 1, "SessionID: 0");
    addLine(s, 1, "Official: 0");
    addLine(s, 1, "WeekendOptions:");
    addLine(s, 2, "NumStarters: %d", kCars);
    addLine(s, 2, "StartingGrid: 2x2 inline pole on left");
    addLine(s, 2, "QualifyScoring: best lap");
    addLine(s, 2, "CourseCautions: full");
    addLine(s, 2, "StandingStart: 0");
    addLine(s, 2, "Restarts: double file back");
    addLine(s, 2, "TimeOfDay: 2:00 pm");
    addLine(s, 2, "Date: 2024-05-18");
    addLine(s, 2, "FastRepairsLimit: 1");
    addLine(s, 0, "SessionInfo:");
    // Session 2 is the third addSession call ("Race", "20 laps"), the one the SessionType
    // benchmark's {2} path selects.
    addLine(s, 1, "CurrentSessionNum: 2");
    addLine(s, 1, "Sessions:");
    addSession(s, 0, "Practice", "unlimited");
    addSession(s, 1, "Lone Qualify", "2 laps");
    addSession(s, 2, "Race", "20 laps");
    addSession(s, 3, "Race", "30 laps");
    addLine(s, 0, "DriverInfo:");
    addLine(s, 1, "DriverCarIdx: 3");
    addLine(s, 1, "DriverHeadPosX: -0.512");
    addLine(s, 1, "Drivers:");
    // Twelve lines per driver, all keys at indent 3 under the "- CarIdx" item.
    for (int car = 0; car < kCars; ++car) {
        addLine(s, 1, "- CarIdx: %d", car);
        addLine(s, 3, "UserName: Driver Number %02d", car);
        addLine(s, 3, "AbbrevName: Driver, N");
        addLine(s, 3, "Initials: DN");
        addLine(s, 3, "UserID: %d", 100000 + car * 37);
        addLine(s, 3, "CarNumber: \"%d\"", car + 1);
        addLine(s, 3, "CarScreenName: Open Wheel %d", 2000 + car % 3);
        addLine(s, 3, "CarClassID: 1");
        addLine(s, 3, "CarClassEstLapTime: 46.8210");
        addLine(s, 3, "IRating: %d", 1350 + car * 31);
        addLine(s, 3, "LicString: B 3.41");
        addLine(s, 3, "CarDesignStr: 1,ff0000,00ff00,0000ff");
    }
    addLine(s, 0, "...");
    return s;
}

// Built on first use and shared, so every benchmark scans the identical text and none of them
// times the building.
const std::string& text() {
    static const std::string s = sessionText();
    return s;
}

// Checks once, outside the timed loop, that parseYaml finds or misses the path as expected. This
// keeps a changed text or parser from silently timing a different outcome. The return value and
// both outputs go through DoNotOptimize, so no call can be dropped.
void lookup(benchmark::State& state, const char* path, bool expectFound) {
    const std::string& s = text();
    const char* val;
    int len;
    if (parseYaml(s.c_str(), path, &val, &len) != expectFound) {
        state.SkipWithError("the text does not have the shape this benchmark needs");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseYaml(s.c_str(), path, &val, &len));
        benchmark::DoNotOptimize(val);
        benchmark::DoNotOptimize(len);
    }
    // Reports the text's size next to the timings, for comparing runs made on texts of different
    // length.
    state.counters["text_bytes"] = static_cast<double>(s.size());
}

// A first component at depth 0 and a second nowhere: the whole text is read.
void BM_ParseYamlMissingPath(benchmark::State& state) {
    lookup(state, "SessionInfo:Missing:", false);
    // Bytes per second only makes sense here because the miss reads the whole text each time.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text().size()));
}
BENCHMARK(BM_ParseYamlMissingPath);

// The overlay's per-frame lookup; it stops part way, so lookups per second.
void BM_ParseYamlSessionType(benchmark::State& state) {
    lookup(state, "SessionInfo:Sessions:SessionNum:{2}SessionType:", true);
    // The hit stops part way through the text, so this counts lookups rather than bytes.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseYamlSessionType);

void BM_MemchrLineCount(benchmark::State& state) {
    const std::string& s = text();
    const char* const end = s.data() + s.size();
    for (auto _ : state) {
        int lines = 0;
        for (const char* p = s.data();; ++p) {
            // Searches only from p to end. After each hit, the loop's ++p moves past that newline,
            // so no newline is counted twice. A null result ends the scan.
            p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (!p) break;
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_MemchrLineCount);

}  // namespace

BENCHMARK_MAIN();
