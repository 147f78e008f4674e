// One libFuzzer executable per reader: QV_FUZZ_HARNESS names the harness.
#include "fuzz/harnesses/qvFuzz.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QvFuzzHarness* harness = [] {
        qvfuzz::quickAnswers = true;
        const QvFuzzHarness* h = qvFuzzHarness(QV_FUZZ_HARNESS);
        if (!h) {
            std::fprintf(stderr, "no harness \"%s\"\n", QV_FUZZ_HARNESS);
            std::abort();
        }
        return h;
    }();
    harness->run(data, size);
    return 0;
}
