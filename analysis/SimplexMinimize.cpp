#include "analysis/SimplexMinimize.h"

#include <cmath>
#include <cstdio>
#include <vector>

statusT simplexMinimize(double* x, int32_t n, double* minimum, uint32_t* passes, SimplexObjective f, void* data,
                        const double* steps, const double* tolerances)
{
    if (n < 0 || !x || !f)
        return kErrGeneral;
    const size_t N = size_t(n);
    std::vector<double> v, val, m, r, backup, ownSteps, ownTol;
    try {
        v.resize((N + 1) * N);
        val.resize(N + 1);
        m.resize(N);
        r.resize(N);
        backup.resize(N);
        if (!steps)
            ownSteps.assign(N, 2.0);
        if (!tolerances)
            ownTol.assign(N, 1e-14);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    const double* st = steps ? steps : ownSteps.data();
    const double* tol = tolerances ? tolerances : ownTol.data();
    auto vert = [&](size_t k) { return v.data() + k * N; };
    // Initial simplex.
    const double c = 1 / (std::sqrt(double(n) + 1) + 2);
    for (size_t i = 0; i < N; ++i)
        vert(0)[i] = x[i];
    for (size_t k = 1; k <= N; ++k)
        for (size_t i = 0; i < N; ++i)
            vert(k)[i] = i == k - 1 ? x[i] + st[i] : x[i] + c * st[i];
    for (size_t k = 0; k <= N; ++k) {
        for (size_t i = 0; i < N; ++i)
            std::printf("%f ", vert(k)[i]);
        std::printf("\r");
        if (N == 0)
            break;
    }
    // Initial ranking.
    size_t best = 0, worst = 0, next = 0;
    val[0] = f(vert(0), data);
    for (size_t k = 1; k <= N; ++k) {
        val[k] = f(vert(k), data);
        if (val[k] < val[best])
            best = k;
        else if (val[k] >= val[worst]) {
            next = worst;
            worst = k;
        } else if (val[k] > val[next])
            next = k;
    }
    std::printf("iter   value\r    1  %-14g", val[best]);
    uint32_t count = 1;
    statusT status = 0;
    auto scanNext = [&] {
        size_t cand = best;
        for (size_t k = 0; k <= N; ++k)
            if (k != worst && val[k] > val[cand])
                cand = k;
        next = cand;
    };
    // When the values fall from vertex 0 on, the ranking above leaves the next on the worst
    // vertex; the first pass would then make the worst the best and stop at once on a vertex
    // that is not a minimum.
    if (next == worst)
        scanNext();
    if (val[best] != val[worst]) {
        for (;;) {
            bool converged = true;
            for (size_t i = 0; i < N && converged; ++i)
                converged = std::abs(vert(best)[i] - vert(worst)[i]) <= tol[i];
            if (converged)
                break;
            if (count++ > 19999) {
                status = 256;
                break;
            }
            for (size_t i = 0; i < N; ++i) {
                double s = 0;
                for (size_t k = 0; k <= N; ++k)
                    if (k != worst)
                        s += vert(k)[i];
                m[i] = s / double(n);
                r[i] = 2 * m[i] - vert(worst)[i];
            }
            const double fr = f(r.data(), data);
            double* w = vert(worst);
            if (fr < val[best]) {
                for (size_t i = 0; i < N; ++i)
                    w[i] = m[i] + 2 * (r[i] - m[i]);
                const double fe = f(w, data);
                if (fe >= fr) {
                    std::printf("R");
                    for (size_t i = 0; i < N; ++i)
                        w[i] = r[i];
                    val[worst] = fr;
                } else {
                    std::printf("E");
                    val[worst] = fe;
                }
                std::printf("\r%5u  %-14g", count, val[worst]);
                best = worst;
                worst = next;
                scanNext();
            } else if (!(fr > val[next])) {
                std::printf("R");
                for (size_t i = 0; i < N; ++i)
                    w[i] = r[i];
                val[worst] = fr;
                worst = next;
                scanNext();
            } else {
                if (fr < val[worst]) {
                    for (size_t i = 0; i < N; ++i)
                        w[i] = r[i];
                    val[worst] = fr;
                }
                const double before = val[worst];
                double fc = before;
                for (;;) {
                    std::printf("C");
                    bool moved = false;
                    for (size_t i = 0; i < N; ++i) {
                        backup[i] = w[i];
                        w[i] = w[i] + 0.5 * (vert(best)[i] - w[i]);
                        moved = moved || w[i] != backup[i];
                    }
                    fc = f(w, data);
                    if (!moved || !(fc >= before))
                        break;
                }
                val[worst] = fc;
                if (fc < val[best]) {
                    std::printf("\r%5u  %-14g", count, fc);
                    best = worst;
                }
                if (fc < val[next]) {
                    worst = next;
                    scanNext();
                }
            }
            if (val[best] == val[worst])
                break;
        }
    }
    std::fflush(stdout);
    for (size_t i = 0; i < N; ++i)
        x[i] = vert(best)[i];
    if (minimum)
        *minimum = val[best];
    if (passes)
        *passes = count;
    return status;
}
