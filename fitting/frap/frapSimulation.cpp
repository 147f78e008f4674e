#include "fitting/frap/frapSimulation.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

bool FrapWork::resize(int64_t w, int64_t h)
{
    if (w < 1 || h < 1)
        return false;
    try {
        const size_t n = size_t(w) * size_t(h);
        f0.assign(n, 0.0);
        a.assign(n, 0.0);
        b.assign(n, 0.0);
        ratio.assign(size_t(w) * 3, 0.0);
    } catch (const std::bad_alloc&) {
        f0.clear();
        a.clear();
        b.clear();
        ratio.clear();
        return false;
    }
    return true;
}

namespace {

// u / A for one row into `dst`.
inline void frapRowRatio(const double* u, const double* f0, int64_t w, double* dst)
{
    for (int64_t x = 0; x < w; ++x)
        dst[x] = u[x] / f0[x];
}

} // namespace

double simulateFrap(double d, double interval, double tau, const FrapFrames& in, float* out, int nsub,
                    FrapWork& work)
{
    const int64_t w = in.w, h = in.h, n = w * h;
    if (w < 1 || h < 1 || in.frames < 2 || nsub < 1 || work.f0.size() < size_t(n) || work.ratio.size() < size_t(3 * w))
        return std::numeric_limits<double>::quiet_NaN();
    const double decay = std::exp(-interval / (double(nsub) * tau));
    const double halfD = d / 2;
    double* f0 = work.f0.data();
    double* u = work.a.data();
    double* next = work.b.data();
    for (int64_t i = 0; i < n; ++i) {
        f0[i] = double(in.cells[i]);
        u[i] = double(in.cells[n + i]);
    }
    if (out)
        std::memcpy(out, in.cells, size_t(2 * n) * sizeof(float));
    double sum = 0;
    int64_t count = 0;
    // Three rows of u / F0: the row above, the row itself and the row below.
    double* rows[3] = {work.ratio.data(), work.ratio.data() + w, work.ratio.data() + 2 * w};
    for (int64_t m = 2; m < in.frames; ++m) {
        const float* mp = in.cells + (m - 1) * n;
        const float* mm = in.cells + m * n;
        for (int j = 0; j < nsub; ++j) {
            const double wt = double(nsub - 1 - j) / double(nsub);
            // Border: the first and last rows, and the first and last cell of every other row.
            auto border = [&](int64_t i) { next[i] = (double(mp[i]) - double(mm[i])) * wt + double(mm[i]); };
            for (int64_t x = 0; x < w; ++x) {
                border(x);
                border((h - 1) * w + x);
            }
            for (int64_t y = 1; y + 1 < h; ++y) {
                border(y * w);
                border(y * w + w - 1);
            }
            if (h >= 3 && w >= 3) {
                frapRowRatio(u, f0, w, rows[0]);
                frapRowRatio(u + w, f0 + w, w, rows[1]);
                for (int64_t y = 1; y + 1 < h; ++y) {
                    frapRowRatio(u + (y + 1) * w, f0 + (y + 1) * w, w, rows[2]);
                    const double* cu = rows[0];
                    const double* cc = rows[1];
                    const double* cd = rows[2];
                    const double* au = f0 + (y - 1) * w;
                    const double* ac = f0 + y * w;
                    const double* ad = f0 + (y + 1) * w;
                    const double* uc = u + y * w;
                    double* nc = next + y * w;
                    for (int64_t x = 1; x + 1 < w; ++x) {
                        const double ai = ac[x], ci = cc[x];
                        const double s = (ai + ac[x - 1]) * (cc[x - 1] - ci) + (ai + ac[x + 1]) * (cc[x + 1] - ci) +
                                         (ai + au[x]) * (cu[x] - ci) + (ai + ad[x]) * (cd[x] - ci);
                        nc[x] = decay * (uc[x] + halfD * s);
                    }
                    double* t = rows[0];
                    rows[0] = rows[1];
                    rows[1] = rows[2];
                    rows[2] = t;
                }
            }
            std::swap(u, next);
        }
        for (int64_t i = 0; i < n; ++i) {
            const double p = u[i], q = double(mm[i]);
            if (p > 10 && q > 10) {
                const double r = (p > q ? p / q : q / p) - 1;
                sum += r * r;
                ++count;
            }
        }
        if (out) {
            float* o = out + m * n;
            for (int64_t i = 0; i < n; ++i)
                o[i] = float(u[i]);
        }
    }
    return count > 0 ? sum / double(count) : std::numeric_limits<double>::quiet_NaN();
}
