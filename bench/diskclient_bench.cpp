// The recorded-file reader against a plain fread of the same file in the
// same block size: about 500 MB of the stand-in lap's samples, one
// getVarFloat per sample. The file is made once in $TMPDIR (or /tmp) and
// removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "synthetic_lap.h"
#include "telem_diskclient.h"
#include "telem_file_writer.h"

namespace {

// Target size before the header: 500 << 20 is 524,288,000 bytes. The sample count is this divided
// by the sample length and rounded down, so the sample area never exceeds it.
constexpr long long kTargetBytes = 500LL << 20;

// Filled once by makeRecording before any benchmark runs. firstSample is the file offset of the
// first sample, speedOffset is Speed's byte offset inside one sample, and bytes is the whole file
// size including the area before the first sample.
struct Recording {
    std::string path;
    int sampleLength = 0;
    long long firstSample = 0;
    int speedOffset = 0;
    long long bytes = 0;
};

// A function-local static, so makeRecording, both benchmarks and main's clean-up all see the same
// path and offsets.
Recording& recording() {
    static Recording r;
    return r;
}

bool makeRecording() {
    Recording& r = recording();
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. The pid keeps concurrent runs apart: with no TMPDIR and pid
    // 4242 this is /tmp/telem-diskclient-bench-4242.telem.
    r.path = std::string(tmp && *tmp ? tmp : "/tmp") + "/telem-diskclient-bench-" + std::to_string(getpid()) + ".telem";

    std::vector<telem_file::FileVar> vars;
    for (const standin::VarSpec& v : standin::SyntheticLap::variables())
        vars.push_back({v.name, v.type, v.count, v.desc, v.unit});
    const standin::SyntheticLap model;
    const telem_file::FileLayout layout = telem_file::makeLayout(vars, model.sessionInfo(0));
    r.sampleLength = layout.sampleLength;
    // BM_RawFread seeks straight to this offset, skipping whatever the layout puts before the
    // samples.
    r.firstSample = layout.header.varBufs[0].sampleOffset;

    telem_file::FileWriter writer;
    if (!writer.open(r.path.c_str(), layout)) return false;
    // A second of the lap, repeated: the values do not matter for the speed.
    const int speed = telem_file::varIndex(layout, "Speed");
    r.speedOffset = layout.varHeaders[static_cast<size_t>(speed)].offset;
    std::vector<std::vector<char>> second;
    // Sixty samples, all zero except Speed, which runs from 30 to 89.
    for (int k = 0; k < 60; ++k) {
        std::vector<char> s(static_cast<size_t>(r.sampleLength), 0);
        telem_file::putElement(s, layout.varHeaders[static_cast<size_t>(speed)], 0, 30.0f + static_cast<float>(k));
        second.push_back(s);
    }
    // For example, a 1,000-byte sample gives 524,288 samples, written by cycling through the sixty
    // with k % 60.
    const long long samples = kTargetBytes / r.sampleLength;
    for (long long k = 0; k < samples; ++k)
        if (!writer.writeSample(second[static_cast<size_t>(k % 60)].data())) return false;
    // Both benchmarks report throughput against this figure, so their MB/s values share one
    // denominator.
    r.bytes = r.firstSample + samples * r.sampleLength;
    return writer.close();
}

void BM_DiskClientSamples(benchmark::State& state) {
    const Recording& r = recording();
    telemDiskClient reader;
    long long samples = 0;
    // Each iteration opens, resolves Speed, steps through every sample and closes. The whole pass
    // is what gets timed, opening included.
    for (auto _ : state) {
        if (!reader.openFile(r.path.c_str())) {
            state.SkipWithError("cannot open the recording");
            return;
        }
        const int speed = reader.getVarIdx("Speed");
        float sum = 0;
        while (reader.getNextData()) {
            sum += reader.getVarFloat(speed);
            ++samples;
        }
        benchmark::DoNotOptimize(sum);
        reader.closeFile();
    }
    state.SetBytesProcessed(state.iterations() * r.bytes);
    // samples accumulates over all iterations; kIsRate divides it by the run's time, giving
    // samples per second.
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DiskClientSamples)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The floor: the same blocks read with fread and one float taken from each.
void BM_RawFread(benchmark::State& state) {
    const Recording& r = recording();
    std::vector<char> block(static_cast<size_t>(r.sampleLength));
    long long samples = 0;
    for (auto _ : state) {
        FILE* f = std::fopen(r.path.c_str(), "rb");
        // The cast to long is what fseek takes; the header area is skipped before the first block
        // is read.
        if (!f || std::fseek(f, static_cast<long>(r.firstSample), SEEK_SET) != 0) {
            state.SkipWithError("cannot open the recording");
            if (f) std::fclose(f);
            return;
        }
        float sum = 0;
        // A short final read ends the loop, so a trailing partial block is neither summed nor
        // counted.
        while (std::fread(block.data(), 1, block.size(), f) == block.size()) {
            float v;
            // memcpy rather than a float pointer, because the offset inside the block need not be
            // aligned for float.
            std::memcpy(&v, block.data() + r.speedOffset, sizeof v);
            sum += v;
            ++samples;
        }
        benchmark::DoNotOptimize(sum);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * r.bytes);
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawFread)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize runs first so command-line flags are parsed, but the file is written even if no
    // benchmark gets selected. On failure, whatever was partly written is removed.
    if (!makeRecording()) {
        std::fprintf(stderr, "diskclient_bench: cannot write %s\n", recording().path.c_str());
        std::remove(recording().path.c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(recording().path.c_str());
    return 0;
}
