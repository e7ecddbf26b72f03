// The live connection's costs: copying one sample against a plain memcpy of
// the same length, and the time from the simulator's signal to the return
// of the client's wait.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "lap_buffers.h"
#include "publisher.h"
#include "telem_client.h"
#include "telem_utils.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_GetNewData(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    standin::Publisher pub;
    if (!pub.open() || !standin::layoutLapBuffers(pub, length, 1)) {
        state.SkipWithError("cannot publish");
        return;
    }
    telem_shutdown();
    telem_getNewData(nullptr);  // open and synchronise
    std::vector<char> dest(static_cast<size_t>(length));
    int& tick = pub.header()->varBufs[0].tickCount;
    for (auto _ : state) {
        ++tick;  // a newer sample each time, so every call copies
        if (!telem_getNewData(dest.data(), length)) state.SkipWithError("no copy");
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetBytesProcessed(state.iterations() * length);
    telem_shutdown();
}
BENCHMARK(BM_GetNewData)->Arg(4096)->Arg(32768);

void BM_Memcpy(benchmark::State& state) {
    const size_t length = static_cast<size_t>(state.range(0));
    std::vector<char> src(length, 1), dest(length);
    for (auto _ : state) {
        benchmark::DoNotOptimize(src.data());
        std::memcpy(dest.data(), src.data(), length);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(length));
}
BENCHMARK(BM_Memcpy)->Arg(4096)->Arg(32768);

// A writer thread publishes a small sample every 2 ms, noting the time just
// before; the client, blocked in waitForData, notes when it returns.
void BM_WakeUp(benchmark::State& state) {
    standin::Publisher pub;
    if (!pub.open() || !pub.layout({{"Speed"}}, "x:\n", 3)) {
        state.SkipWithError("cannot publish");
        return;
    }
    telemClient* client = telemClient::instance();
    client->shutdown();
    std::vector<char> sample(static_cast<size_t>(pub.sampleLength()));
    std::atomic<long long> signalledAt{0};
    std::atomic<bool> stop{false};
    int tick = 0;
    pub.publish(++tick, sample.data());
    std::thread writer([&] {
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            signalledAt = Clock::now().time_since_epoch().count();
            pub.publish(++tick, sample.data());
        }
    });
    std::vector<double> micros;
    for (auto _ : state) {
        while (!client->waitForData(100)) {
        }
        const long long now = Clock::now().time_since_epoch().count();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::duration(now - signalledAt)).count());
    }
    stop = true;
    writer.join();
    client->shutdown();
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    }
}
BENCHMARK(BM_WakeUp)->Iterations(2000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
