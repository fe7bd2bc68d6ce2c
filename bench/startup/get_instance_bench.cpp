// Varnok::getInstance after its first call, against a plain function call
// returning a pointer and against one that takes a lock, from one thread and
// from one per core. A call that took a lock would cost like the latter and
// grow with the threads.
#include "include/Varnok.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <thread>

namespace {

int plainTarget;

[[gnu::noinline]] int* plainCall()
{
    return &plainTarget;
}

void BM_PlainFunctionCall(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(plainCall());
        benchmark::ClobberMemory();
    }
}

std::mutex plainLock;

[[gnu::noinline]] int* lockedCall()
{
    const std::lock_guard<std::mutex> hold(plainLock);
    return &plainTarget;
}

void BM_LockedFunctionCall(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(lockedCall());
        benchmark::ClobberMemory();
    }
}

void BM_GetInstance(benchmark::State& state)
{
    Varnok::getInstance(); // the first call, out of the timing
    for (auto _ : state) {
        benchmark::DoNotOptimize(Varnok::getInstance());
        benchmark::ClobberMemory();
    }
}

const int cores = static_cast<int>(std::thread::hardware_concurrency());

BENCHMARK(BM_PlainFunctionCall)->Threads(1)->Threads(cores);
BENCHMARK(BM_LockedFunctionCall)->Threads(1)->Threads(cores);
BENCHMARK(BM_GetInstance)->Threads(1)->Threads(cores);

} // namespace

BENCHMARK_MAIN();
