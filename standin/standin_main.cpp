// standin-sim: plays the simulator's side of the telemetry interface, for
// trying the overlay and the client without the simulator.
#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "broadcast_listener.h"
#include "lap_buffers.h"
#include "publisher.h"
#include "recording.h"
#include "synthetic_lap.h"

namespace {

using standin::Publisher;
using standin::SyntheticLap;
using Clock = std::chrono::steady_clock;

// Settings for one run, filled from the command line by parseOptions.
struct Options {
    double rate = 60.0;
    int buffers = 3;
    double duration = 0;  // 0: until signalled
    double sessionPeriod = 60.0;
    double disconnectAfter = -1;  // negative: never
    // Negative means never, as for disconnectAfter.
    double resizeAfter = -1;
    double stopAfter = -1;
    int restartTick = 1;
    bool lapBuffers = false;
    std::string record;      // file to record the published samples to
    std::string replay;      // recorded file to publish instead of the lap
    bool listen = false;     // print received broadcast messages
    std::string listenLog;   // append received broadcast messages here
    bool quiet = false;
    bool help = false;
};

// Accepts only text that is a whole number in range. "60abc" leaves `end` at 'a' and is rejected.
// The negated range test also rejects NaN, since every comparison with NaN is false.
bool parseNumber(const char* text, double lo, double hi, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= lo && v <= hi))
        return false;
    *out = v;
    return true;
}

bool parseInt(const char* text, int lo, int hi, int* out) {
    char* end = nullptr;
    // A value beyond long gives LONG_MAX or LONG_MIN, which then fails the bounds test. So the
    // cast below only ever narrows a value that is already within [lo, hi].
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < lo || v > hi)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Upper bound for every option given in seconds.
constexpr double kMaxSeconds = 1e7;

struct OptionDef {
    const char* name;
    const char* arg;  // null for a flag
    const char* help;
    // Returns false for a bad value. Flags receive a null value and always return true through
    // their assignment. For options that take a file name, an empty name such as "--record=" is
    // refused.
    bool (*apply)(Options&, const char* value);
};

// One row per option; the usage text is made from this table.
const OptionDef kOptions[] = {
    {"--rate", "HZ", "samples per second, 0.1 to 1000 (default 60)",
     [](Options& o, const char* v) { return parseNumber(v, 0.1, 1000, &o.rate); }},
    {"--buffers", "N", "rotating sample buffers, 1 to 4 (default 3)",
     [](Options& o, const char* v) { return parseInt(v, 1, TELEM_MAX_BUFS, &o.buffers); }},
    {"--duration", "SECONDS", "run this long, 0 until interrupted (default 0)",
     [](Options& o, const char* v) { return parseNumber(v, 0, kMaxSeconds, &o.duration); }},
    {"--session-period", "SECONDS", "length of each session before the next starts (default 60)",
     [](Options& o, const char* v) { return parseNumber(v, 1, kMaxSeconds, &o.sessionPeriod); }},
    {"--disconnect-after", "SECONDS", "then clear the connected bit and keep publishing",
     [](Options& o, const char* v) { return parseNumber(v, 0, kMaxSeconds, &o.disconnectAfter); }},
    {"--resize-after", "SECONDS", "then lay out again with a longer sample and keep publishing",
     [](Options& o, const char* v) { return parseNumber(v, 0, kMaxSeconds, &o.resizeAfter); }},
    {"--stop-after", "SECONDS", "then stop publishing but keep the objects open",
     [](Options& o, const char* v) { return parseNumber(v, 0, kMaxSeconds, &o.stopAfter); }},
    {"--restart-tick", "N", "tick count of the first sample, 0 to 1000000000 (default 1)",
     [](Options& o, const char* v) { return parseInt(v, 0, 1000000000, &o.restartTick); }},
    {"--lap-buffers", nullptr, "torn-copy torture: lap the buffers as fast as possible",
     [](Options& o, const char*) { return o.lapBuffers = true; }},
    {"--record", "FILE", "also write every published sample to a recorded telemetry file",
     [](Options& o, const char* v) { return !(o.record = v).empty(); }},
    {"--replay", "FILE", "publish a recorded file at its recorded rate, from the start again after its end",
     [](Options& o, const char* v) { return !(o.replay = v).empty(); }},
    {"--listen", nullptr, "print every broadcast message received",
     [](Options& o, const char*) { return o.listen = true; }},
    {"--listen-log", "FILE", "append a line per broadcast message received to FILE",
     [](Options& o, const char* v) { return !(o.listenLog = v).empty(); }},
    {"--quiet", nullptr, "print nothing at start",
     [](Options& o, const char*) { return o.quiet = true; }},
    {"--help", nullptr, "show this text",
     [](Options& o, const char*) { return o.help = true; }},
};

// Options that only shape the synthetic lap.
const char* const kLapOnly[] = {"--rate", "--session-period", "--disconnect-after",
                                "--resize-after", "--stop-after"};

std::string usage() {
    std::string u = "usage: standin-sim [options]\n"
                    "Publishes a synthetic car's telemetry as the simulator does.\n\n";
    for (const OptionDef& d : kOptions) {
        std::string left = std::string("  ") + d.name + (d.arg ? std::string(" ") + d.arg : "");
        // Pads the left column to at least 30 characters, with at least two spaces after it. "
        // --session-period SECONDS" is 26 characters and is padded to 30.
        left.resize(std::max<size_t>(left.size() + 2, 30), ' ');
        u += left + d.help + "\n";
    }
    return u;
}

// Accepts "--name value" and "--name=value". False with a message on error.
bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
    // Names seen so far, for the conflict checks after the loop. An option given twice is applied
    // again, so the last value wins.
    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        const char* value = nullptr;
        std::string inlineValue;
        // Splits at the first '=': "--rate=30" becomes name "--rate" and value "30". "--quiet="
        // then fails below, because a flag takes no value.
        const size_t eq = name.find('=');
        if (eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionDef* def = nullptr;
        for (const OptionDef& d : kOptions)
            if (name == d.name)
                def = &d;
        if (def == nullptr) {
            error = "unknown option " + name;
            return false;
        }
        if (def->arg != nullptr) {
            if (eq != std::string::npos)
                value = inlineValue.c_str();
            else if (i + 1 < argc)
                value = argv[++i];
            else {
                error = name + " needs a value (" + def->arg + ")";
                return false;
            }
        } else if (eq != std::string::npos) {
            error = name + " takes no value";
            return false;
        }
        // Reached with a non-null value, because every flag's apply returns true.
        if (!def->apply(o, value)) {
            error = "bad value for " + name + ": " + value;
            return false;
        }
        given.insert(name);
    }
    // Lap-buffers and replay runs do not use the synthetic lap, so any lap-only option given with
    // either is refused.
    for (const char* mode : {"--lap-buffers", "--replay"}) {
        if (!given.count(mode))
            continue;
        for (const char* name : kLapOnly)
            if (given.count(name)) {
                error = std::string(name) + " cannot be combined with " + mode;
                return false;
            }
    }
    // --replay is not among the lap-only options, so this pairing needs its own check.
    if (o.lapBuffers && (given.count("--record") || given.count("--replay"))) {
        error = "--lap-buffers cannot be combined with --record or --replay";
        return false;
    }
    // A recording has one layout and a whole number of samples per second.
    if (given.count("--record") && (given.count("--resize-after") || o.rate != double(int(o.rate)))) {
        error = "--record needs a whole --rate and cannot be combined with --resize-after";
        return false;
    }
    return true;
}

// Set by the signal handler, and by main once the run ends. Polled by the publishing loops,
// sleepUntil and the listener thread.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler stores into g_stop");

extern "C" void onSignal(int) { g_stop.store(true); }

// Sleeps in short steps, so a signal ends the wait soon.
void sleepUntil(Clock::time_point due) {
    // Returns at once if `due` has already passed, and early once g_stop is set. Each nap is at
    // most 50 ms.
    while (!g_stop.load()) {
        const Clock::time_point now = Clock::now();
        if (now >= due)
            return;
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, std::chrono::milliseconds(50)));
    }
}

// Starts the recording of what `pub`, laid out, is about to publish.
bool startRecording(standin::Recorder& recorder, Publisher& pub, const Options& o, int tickRate) {
    // Recording is optional; with no file named there is nothing to start.
    if (o.record.empty())
        return true;
    if (recorder.open(o.record.c_str(), pub, tickRate))
        return true;
    std::fprintf(stderr, "standin-sim: cannot write %s: %s\n", o.record.c_str(), std::strerror(errno));
    return false;
}

// Publishes and records one sample; false when the recording failed.
bool publishSample(Publisher& pub, standin::Recorder& recorder, const Options& o, int tick, const char* sample) {
    // The sample is published before it is recorded, so a failed write does not withdraw what
    // readers already saw.
    pub.publish(tick, sample);
    if (o.record.empty() || recorder.record(sample))
        return true;
    std::fprintf(stderr, "standin-sim: writing %s failed\n", o.record.c_str());
    return false;
}

// Flushes the recording; on a signal too, since the loops end on g_stop.
int finishRecording(standin::Recorder& recorder, const Options& o, int rc) {
    if (o.record.empty())
        return rc;
    // A failed close turns the run's result into 1, even when the run itself succeeded.
    if (!recorder.close()) {
        std::fprintf(stderr, "standin-sim: writing %s failed\n", o.record.c_str());
        return 1;
    }
    if (!o.quiet)
        std::printf("standin-sim: recorded %lld samples to %s\n", recorder.samples(), o.record.c_str());
    return rc;
}

// What a run's fill function did with the sample of the moment.
enum class Fill { Publish, Skip, Fail };

// Starts the recording, then publishes a sample `rate` times a second, as
// `fill(t, sample)` makes it for `t` seconds after the start, until the
// duration is over, a signal comes or `fill` fails (having said why).
// Time runs on the schedule, not on when each wake-up happened: no drift.
int publishOnSchedule(Publisher& pub, const Options& o, double rate,
                      const std::function<Fill(double t, std::vector<char>& sample)>& fill) {
    // The recorder lives for one run. The recorded rate is the integer part of `rate`.
    standin::Recorder recorder;
    if (!startRecording(recorder, pub, o, int(rate)))
        return 1;

    // Sized once here. A fill that re-lays the publisher out must resize this vector itself, which
    // it receives by reference.
    std::vector<char> sample(size_t(pub.sampleLength()), 0);
    const Clock::time_point start = Clock::now();
    int tick = o.restartTick;
    for (long long k = 0; !g_stop.load(); ++k) {
        // Each time is computed from k rather than by adding 1/rate again and again, so rounding
        // does not build up. At 60 Hz, k = 90 gives t = 1.5 s.
        const double t = double(k) / rate;
        // A duration of 0 runs until a signal arrives.
        if (o.duration > 0 && t >= o.duration)
            break;
        // Sleeps until an absolute time. When the loop falls behind, sleepUntil returns at once
        // and samples go out back to back until the schedule is caught up.
        sleepUntil(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t)));
        if (g_stop.load())
            break;
        const Fill filled = fill(t, sample);
        if (filled == Fill::Fail)
            return finishRecording(recorder, o, 1);
        if (filled == Fill::Skip)
            continue;
        if (!publishSample(pub, recorder, o, tick, sample.data()))
            return finishRecording(recorder, o, 1);
        // Ends the run rather than let the tick count pass INT_MAX.
        if (tick == INT_MAX)
            break;
        ++tick;
    }
    return finishRecording(recorder, o, 0);
}

int runLap(Publisher& pub, const Options& o) {
    // The lap model takes its session length from --session-period. The first layout uses the
    // session that is current at t = 0.
    const SyntheticLap model(o.sessionPeriod);
    std::vector<standin::VarSpec> vars = SyntheticLap::variables();
    int session = model.sessionNumAt(0);
    if (!pub.layout(vars, model.sessionInfo(session), o.buffers)) {
        std::fprintf(stderr, "standin-sim: the layout does not fit the shared memory\n");
        return 1;
    }
    if (!o.quiet) {
        std::printf("standin-sim: publishing %zu variables (%d-byte samples, %d buffers) at %g Hz as %s\n",
                    vars.size(), pub.sampleLength(), o.buffers, o.rate, TELEM_MEMMAPFILENAME);
        std::fflush(stdout);
    }

    bool resized = false;
    bool disconnected = false;
    return publishOnSchedule(pub, o, o.rate, [&](double t, std::vector<char>& sample) {
        // This happens once. The sample grows by the 256-byte pad, and every variable's offset
        // moves with it.
        if (o.resizeAfter >= 0 && !resized && t >= o.resizeAfter) {
            // Padding in front moves every variable as well as lengthening the sample.
            vars.insert(vars.begin(), {"StandinPad", telem_char, 256, "Room added by a re-layout", ""});
            if (!pub.layout(vars, model.sessionInfo(session), o.buffers)) {
                std::fprintf(stderr, "standin-sim: the new layout does not fit the shared memory\n");
                return Fill::Fail;
            }
            sample.assign(size_t(pub.sampleLength()), 0);
            resized = true;
            // Keeps an earlier disconnect in force after the new layout.
            if (disconnected)
                pub.setConnected(false);
        }
        if (o.disconnectAfter >= 0 && !disconnected && t >= o.disconnectAfter) {
            pub.setConnected(false);
            disconnected = true;
        }
        // From the stop time onward every tick is skipped, so the tick count stays frozen while
        // the objects stay open.
        if (o.stopAfter >= 0 && t >= o.stopAfter)
            return Fill::Skip;
        const int now = model.sessionNumAt(t);
        // New session text is pushed only when the session number changes, not on every tick.
        if (now != session) {
            session = now;
            pub.setSessionInfo(model.sessionInfo(session));
        }
        SyntheticLap::writeSample(pub, model.stateAt(t), sample.data());
        return Fill::Publish;
    });
}

int runReplay(Publisher& pub, const Options& o) {
    standin::Replay replay;
    std::string error;
    if (!replay.open(o.replay.c_str(), &error)) {
        std::fprintf(stderr, "standin-sim: %s\n", error.c_str());
        return 1;
    }
    if (!replay.layout(pub, o.buffers)) {
        std::fprintf(stderr, "standin-sim: the variables or session text of %s cannot be published\n",
                     o.replay.c_str());
        return 1;
    }
    // The rate comes from the file. --rate is refused with --replay, so o.rate plays no part here.
    const int rate = replay.tickRate();
    if (!o.quiet) {
        std::printf("standin-sim: replaying %lld samples of %s (%d-byte samples, %d buffers) at %d Hz as %s\n",
                    replay.sampleCount(), o.replay.c_str(), pub.sampleLength(), o.buffers, rate,
                    TELEM_MEMMAPFILENAME);
        std::fflush(stdout);
    }
    // The time argument is ignored, and recorded samples go out in order, one per tick.
    return publishOnSchedule(pub, o, rate, [&](double, std::vector<char>& sample) {
        if (replay.next(sample.data()))
            return Fill::Publish;
        std::fprintf(stderr, "standin-sim: reading %s failed\n", o.replay.c_str());
        return Fill::Fail;
    });
}

// One line per message: its number, the raw parameters, and the code and
// values as the sender packed them (code and first value in WPARAM).
void printMessage(FILE* out, UINT message, WPARAM wParam, LPARAM lParam) {
    // The low 16 bits of wParam are the code, and the next 16 are the first value as a signed
    // 16-bit number. wParam 0xFFFE0007 gives code 7 and var1 −2. lParam is printed whole as var2.
    const unsigned code = unsigned(wParam & 0xFFFF);
    const int var1 = int16_t(uint16_t(wParam >> 16));
    std::fprintf(out, "msg=0x%04x wParam=0x%016llx lParam=0x%016llx code=%u var1=%d var2=%lld\n", message,
                 (unsigned long long)wParam, (unsigned long long)lParam, code, var1, (long long)lParam);
    std::fflush(out);
}

void listenLoop(int fd, bool print, FILE* log) {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    while (!g_stop.load()) {
        // The wait is bounded, so g_stop is checked between tries even when no message comes.
        if (!platform_receiveBroadcast(fd, 100, &message, &wParam, &lParam))
            continue;
        if (print)
            printMessage(stdout, message, wParam, lParam);
        if (log)
            printMessage(log, message, wParam, lParam);
    }
}

int runLapBuffers(Publisher& pub, const Options& o) {
    standin::LapRun run;
    run.bufCount = o.buffers;
    run.firstTick = o.restartTick;
    run.seconds = o.duration;
    if (!o.quiet) {
        std::printf("standin-sim: lapping %d buffers of %d-byte tick-stamped samples as fast as possible as %s\n",
                    run.bufCount, run.sampleLength, TELEM_MEMMAPFILENAME);
        std::fflush(stdout);
    }
    // A negative result means the layout did not fit. The call returns when g_stop is set or when
    // run.seconds is over.
    if (standin::lapBuffers(pub, run, &g_stop) < 0) {
        std::fprintf(stderr, "standin-sim: the layout does not fit the shared memory\n");
        return 1;
    }
    return 0;
}

}  // namespace

// Exit codes: 2 for a bad command line, 0 for --help, and otherwise the run's result, where 1
// means a failure.
int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!parseOptions(argc, argv, o, error)) {
        std::fprintf(stderr, "standin-sim: %s\n\n%s", error.c_str(), usage().c_str());
        return 2;
    }
    if (o.help) {
        std::printf("%s", usage().c_str());
        return 0;
    }
    // Handlers are installed before the listener and the publisher start, so an interrupt during
    // either ends it through g_stop.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    // The log is opened once the socket is bound, so its existence tells
    // a waiting sender that messages from now on are received.
    int listenFd = -1;
    FILE* listenLog = nullptr;
    std::thread listener;
    if (o.listen || !o.listenLog.empty()) {
        listenFd = platform_listenBroadcast();
        if (listenFd >= 0 && !o.listenLog.empty())
            listenLog = std::fopen(o.listenLog.c_str(), "a");
        // Either failure ends the program before anything is published.
        if (listenFd < 0 || (!o.listenLog.empty() && listenLog == nullptr)) {
            std::fprintf(stderr, "standin-sim: cannot listen for broadcast messages%s%s\n",
                         o.listenLog.empty() ? "" : " into ", o.listenLog.c_str());
            platform_closeBroadcast(listenFd);
            return 1;
        }
        // The thread uses listenFd and listenLog until it is joined. Main closes them only after
        // that.
        listener = std::thread(listenLoop, listenFd, o.listen, listenLog);
    }

    Publisher pub;
    int rc = 1;
    if (!pub.open())
        std::fprintf(stderr, "standin-sim: cannot create the shared memory %s or the event %s\n",
                     TELEM_MEMMAPFILENAME, TELEM_DATAVALIDEVENTNAME);
    else
        rc = o.lapBuffers ? runLapBuffers(pub, o) : !o.replay.empty() ? runReplay(pub, o) : runLap(pub, o);
    pub.close();

    // Needed when the run ended on its duration or on a failure rather than a signal, since
    // otherwise the listener would keep looping.
    g_stop.store(true);
    if (listener.joinable())
        listener.join();
    if (listenLog)
        std::fclose(listenLog);
    platform_closeBroadcast(listenFd);
    return rc;
}
