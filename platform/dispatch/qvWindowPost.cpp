#include "platform/dispatch/qvWindowPost.h"

#include <atomic>

namespace {
// Read from any thread (frame loops of trackers post from workers).
std::atomic<qvWindowPosterFn> gPoster{nullptr};
} // namespace

void qvSetWindowPoster(qvWindowPosterFn poster) { gPoster.store(poster); }

qvWindowPosterFn qvWindowPoster() { return gPoster.load(); }

void qvPostToWindows(int64_t code, int64_t value1, int64_t value2)
{
    if (qvWindowPosterFn f = gPoster.load())
        f(code, value1, value2);
}
