// What a device wait costs the processor: a serial reply that never comes, waited for over the
// 5 s reply time-out by the line's own wait (poll), against the peer, a loop that asks the line
// for a byte without sleeping until the time is up. The CPU column is the cost; the real time
// is the time-out in both.
#include <benchmark/benchmark.h>

#include "devices/SerialPort.h"
#include "core/timerT.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct SilentLine {
    int master = -1, slave = -1;
    SerialPort port;
    SilentLine()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            port.openPort(name);
    }
    ~SilentLine()
    {
        port.close();
        ::close(master);
        ::close(slave);
    }
};

} // namespace

static void BM_ReplyWaitPoll(benchmark::State& state)
{
    SilentLine line;
    for (auto _ : state) {
        cstring reply;
        benchmark::DoNotOptimize(line.port.readUntil(reply, "\r\n", double(state.range(0))));
    }
}
BENCHMARK(BM_ReplyWaitPoll)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ReplyWaitSpin(benchmark::State& state)
{
    SilentLine line;
    for (auto _ : state) {
        const double start = secondsNow();
        uint8_t b;
        while ((secondsNow() - start) * 1000.0 < double(state.range(0)))
            benchmark::DoNotOptimize(line.port.readByte(&b));
    }
}
BENCHMARK(BM_ReplyWaitSpin)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
