#include "view3d/StackSurface.h"

#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace view3d {

int64_t AxisMap::voxelIndex(double u) const
{
    if (span == 0)
        return offset;
    return saturatingTrunc<int64_t>(double(count) * (u - origin) / span) + offset;
}

StackSurfaceRun::StackSurfaceRun(StackSurfaceSettings& settings, bool zStack, int32_t w, int32_t h, int32_t p,
                                 int64_t first)
    : isZStack(zStack), width(std::abs(w)), height(std::abs(h)), planes(std::max(p, 0)), firstFrame(first)
{
    if (isZStack)
        settings.simple = true;
    particleTable = settings.particleTableOn && !isZStack;
    simple = settings.simple;
    timeWindow = settings.timeWindowOn && !isZStack;
    sdAlongTime = settings.sdMode == 1 && !isZStack;
    sdEachFrame = settings.sdMode == 2;
    windowFrames = settings.windowFrames;
    sdFactor = settings.sdFactor;
    showRaw = settings.showRaw;
    showResult = settings.showResult;
    showSdStack = settings.showSdStack;
    const bool alongTimeSeries = settings.sdMode == 1 && !isZStack;
    method = (settings.sdMode != 2 && !alongTimeSeries && (!particleTable || simple)) ? 1 : 0;
}

EachStackSurface::EachStackSurface(StackSurfaceRun* r) : run(r)
{
    try {
        particles.particles.reserve(100000);
    } catch (const std::bad_alloc&) {
        // The list grows as it is filled instead.
    }
}

void EachStackSurface::setup(int32_t ch, float channelThreshold, int32_t selected)
{
    channel = ch;
    selectedParticle = selected;
    dims[0] = run->width;
    dims[1] = run->height;
    dims[2] = run->planes;
    zMap = run->zMap;
    threshold = channelThreshold;
    if (particles.volume.setShape(dims[0], dims[1], dims[2], true) != 0) {
        status = kErrNoMemory;
        return;
    }
    const bool needValues = run->particleTable || run->sdAlongTime || run->sdEachFrame || run->showRaw
                            || run->method == 1;
    if (needValues && values.setShape(dims[0], dims[1], dims[2], false) != 0) {
        status = kErrNoMemory;
        return;
    }
    if (labels.setShape(dims[0], dims[1], dims[2], true) != 0)
        status = kErrNoMemory;
}

void EachStackSurface::maskBySD()
{
    if (status != 0 || !particles.volume.data())
        return;
    const double k = run->sdFactor;
    if (run->sdEachFrame)
        maskEachFrame(k);
    else if (run->sdAlongTime && run->timeWindow)
        maskTimeWindow(k);
    else if (run->sdAlongTime)
        maskAlongTime(k);
}

void EachStackSurface::maskEachFrame(double k)
{
    const int64_t n = int64_t(dims[0]) * dims[1];
    for (int64_t p = 0; p < dims[2]; ++p) {
        const float* v = values.plane(p);
        unsigned char* m = particles.volume.plane(p);
        double s = 0, s2 = 0;
        int64_t c = 0;
        for (int64_t i = 0; i < n; ++i)
            if (v[i] != 0) {
                s += v[i];
                s2 += double(v[i]) * v[i];
                ++c;
            }
        if (c == 0) {
            std::fill(m, m + n, 0);
            continue;
        }
        const double mean = s / double(c);
        const double sd = std::sqrt(std::max(0.0, s2 / double(c) - mean * mean));
        const double t = mean + k * sd;
        for (int64_t i = 0; i < n; ++i)
            m[i] = v[i] >= t ? 1 : 0;
    }
}

void EachStackSurface::maskAlongTime(double k)
{
    // Three doubles per pixel: sum, sum of squares, and the exclusion of a pixel with a zero.
    const int64_t n = int64_t(dims[0]) * dims[1];
    std::vector<double> sum, sum2;
    std::vector<uint8_t> excluded;
    try {
        sum.assign(size_t(n), 0.0);
        sum2.assign(size_t(n), 0.0);
        excluded.assign(size_t(n), 0);
    } catch (const std::bad_alloc&) {
        status = kErrNoMemory;
        return;
    }
    for (int64_t p = 0; p < dims[2]; ++p) {
        const float* v = values.plane(p);
        for (int64_t i = 0; i < n; ++i) {
            sum[size_t(i)] += v[i];
            sum2[size_t(i)] += double(v[i]) * v[i];
            if (v[i] == 0)
                excluded[size_t(i)] = 1;
        }
    }
    const double P = double(dims[2]);
    for (int64_t i = 0; i < n; ++i) {
        const double mean = sum[size_t(i)] / P;
        sum[size_t(i)] = mean + k * std::sqrt(std::max(0.0, sum2[size_t(i)] / P - mean * mean));
    }
    for (int64_t p = 0; p < dims[2]; ++p) {
        const float* v = values.plane(p);
        unsigned char* m = particles.volume.plane(p);
        for (int64_t i = 0; i < n; ++i)
            m[i] = (!excluded[size_t(i)] && v[i] >= sum[size_t(i)]) ? 1 : 0;
    }
}

namespace {
// Least-squares line v = a + b t through the chosen points; false when every time is equal.
// The slope is taken about the points' means: a flat run of values (float values, whose sum in
// double is exact) then gives a level line through them exactly, with no residual and no scatter,
// where raw sums tilt it by their rounding and lift some of its points above a scatter of a hair.
bool stackLineFit(const double* t, const double* v, const uint8_t* use, int n, double* a, double* b, int* used)
{
    double st = 0, sv = 0, stt = 0;
    int c = 0;
    for (int i = 0; i < n; ++i)
        if (!use || use[i]) {
            st += t[i];
            sv += v[i];
            stt += t[i] * t[i];
            ++c;
        }
    *used = c;
    const double det = c * stt - st * st;
    if (c == 0 || det == 0)
        return false;
    const double tm = st / c, vm = sv / c;
    double dtt = 0, dtv = 0;
    for (int i = 0; i < n; ++i)
        if (!use || use[i]) {
            dtt += (t[i] - tm) * (t[i] - tm);
            dtv += (t[i] - tm) * (v[i] - vm);
        }
    if (dtt == 0)
        return false;
    *b = dtv / dtt;
    *a = vm - *b * tm;
    return true;
}
} // namespace

void EachStackSurface::maskTimeWindow(double k)
{
    const int32_t P = dims[2];
    if (P < 3)
        return;
    const int W = std::clamp(run->windowFrames, 3, P);
    const int64_t n = int64_t(dims[0]) * dims[1];
    if (run->showSdStack && sdResiduals.setShape(dims[0], dims[1], P, true) != 0) {
        status = kErrNoMemory;
        return;
    }
    std::vector<double> times(size_t(P), 0.0);
    for (int32_t p = 0; p < P && size_t(p) < run->planeTimes.size(); ++p)
        times[size_t(p)] = std::isfinite(run->planeTimes[size_t(p)]) ? run->planeTimes[size_t(p)] : 0.0;
    // The planes in two parallel halves; each plane writes only its own mask and residual plane.
    const int32_t half = P / 2;
    dispatch_apply(2, dispatch_get_global_queue(0, 0), [&](size_t part) {
        const int32_t from = part == 0 ? 0 : half + 1, to = part == 0 ? half : P - 1;
        std::vector<double> v(static_cast<size_t>(W));
        std::vector<uint8_t> keep(static_cast<size_t>(W));
        for (int32_t p = from; p <= to; ++p) {
            const int32_t s = std::max(0, p - W + 1);
            const double* t = times.data() + s;
            unsigned char* m = particles.volume.plane(p);
            float* res = sdResiduals.data() ? sdResiduals.plane(p) : nullptr;
            for (int64_t i = 0; i < n; ++i) {
                for (int j = 0; j < W; ++j)
                    v[size_t(j)] = values.plane(s + j)[i];
                uint8_t bit = 0;
                float r = 0;
                double a = 0, b = 0;
                int c = 0;
                if (stackLineFit(t, v.data(), nullptr, W, &a, &b, &c)) {
                    double rss = 0;
                    for (int j = 0; j < W; ++j) {
                        const double d = v[size_t(j)] - (a + b * t[j]);
                        rss += d * d;
                    }
                    const double s1 = std::sqrt(rss / (W - 2));
                    for (int j = 0; j < W; ++j)
                        keep[size_t(j)] = v[size_t(j)] < a + b * t[j] + k * s1 ? 1 : 0;
                    double a2 = 0, b2 = 0;
                    if (stackLineFit(t, v.data(), keep.data(), W, &a2, &b2, &c) && c >= 3) {
                        double rss2 = 0;
                        for (int j = 0; j < W; ++j)
                            if (keep[size_t(j)]) {
                                const double d = v[size_t(j)] - (a2 + b2 * t[j]);
                                rss2 += d * d;
                            }
                        const double s2 = std::sqrt(rss2 / (c - 2));
                        const double rp = values.plane(p)[i] - (a2 + b2 * times[size_t(p)]);
                        r = float(rp);
                        bit = rp > k * s2 ? 1 : 0;
                    }
                }
                m[i] = bit;
                if (res)
                    res[i] = r;
            }
        }
    });
}

void EachStackSurface::labelParticles()
{
    if (status != 0)
        return;
    const statusT st = particles.labelParticles(1, 2);
    if (st != 0) {
        status = st;
        return;
    }
    const int64_t total = int64_t(dims[0]) * dims[1] * dims[2];
    const size_t count = particles.particles.size();
    if (count == 0) {
        status = kNoParticle;
        return;
    }
    if (count == 1 && particles.particles[0].count == total) {
        status = kOneParticleEverywhere;
        return;
    }
    particles.sortBySize();
    particleCount = int32_t(std::min<size_t>(count, INT32_MAX));
    if (run->limitParticles)
        particleCount = std::min(particleCount, std::max(run->maxParticles, 0));
}

void EachStackSurface::analyzeParticles(std::vector<StackSurfaceInfo>* results)
{
    if (status != 0)
        return;
    if (results)
        results->clear();
    if (run->particleTable && run->log) {
        run->log(particleTableTitle(*run, run->sourceName), true);
        run->log(particleTableHeader(run->simple, run->timeUnitCode), false);
    }
    // Every particle's voxels are collected: its label marks them for the browser and the
    // surfaces, whatever the table and the method.
    const bool shortTable = run->particleTable && !run->simple;
    std::vector<ParticleAnalysis::Record> voxels;
    std::vector<ParticleAnalysis::UnitT> stack;
    try {
        voxels.reserve(1000000);
    } catch (const std::bad_alloc&) {
        // Grows as it is filled.
    }
    unsigned char* mask = particles.volume.data();
    const int64_t W = dims[0], H = dims[1];
    auto at = [&](const ParticleAnalysis::Record& r) { return (int64_t(r.z) * H + r.y) * W + r.x; };
    for (int32_t i = 0; i < particleCount; ++i) {
        ParticleAnalysis::Record& rec = particles.particles[size_t(i)];
        if (rec.count < run->minParticleSize)
            break;
        uint32_t n = 0;
        const uint8_t mark = i == selectedParticle ? uint8_t(0x81) : uint8_t(1);
        const statusT st = particles.floodFillCore(rec.x, rec.y, rec.z, &n, 2, mark, &voxels, stack);
        if (st != 0) {
            status = st;
            break;
        }
        // 16-bit labels: particles past the 30th used to share the 30th's value and merged.
        const uint16_t label = uint16_t(std::min(i, 65534) + 1);
        for (const auto& v : voxels)
            labels.data()[at(v)] = label;
        StackSurfaceInfo info;
        info.voxels = int64_t(voxels.size());
        if (shortTable && !voxels.empty()) {
            // The residuals when the windowed regression made them, the values otherwise.
            const float* src = sdResiduals.data() ? sdResiduals.data() : values.data();
            size_t top = 0;
            double mx = src[at(voxels[0])], mn = mx;
            for (size_t j = 1; j < voxels.size(); ++j) {
                const double v = src[at(voxels[j])];
                if (v > mx) {
                    mx = v;
                    top = j;
                }
                mn = std::min(mn, v);
            }
            const ParticleAnalysis::Record topVoxel = voxels[top];
            const double h = (mx - mn) * 0.5 + mn;
            threshold = float(h);
            for (size_t j = voxels.size(); j-- > 0;)
                if (src[at(voxels[j])] < h) {
                    mask[at(voxels[j])] = 0;
                    voxels.erase(voxels.begin() + int64_t(j));
                }
            rec.x = topVoxel.x;
            rec.y = topVoxel.y;
            rec.z = topVoxel.z;
            rec.count = int32_t(std::min<size_t>(voxels.size(), INT32_MAX));
            info.voxels = int64_t(voxels.size());
            info.topValue = mx;
            info.topX = topVoxel.x;
            info.topY = topVoxel.y;
            info.topPlane = topVoxel.z;
        }
        // The simple method measures every particle, table or not: the browser shows its start
        // and duration and the view its path. Without the table no values are kept, so such a
        // particle has frame times, counts and centres but no signal.
        if ((run->particleTable || run->simple) && !voxels.empty()) {
            const float* src = shortTable && sdResiduals.data() ? sdResiduals.data() : values.data();
            if (src || run->simple) {
                info.stats = particleStatistics(*this, voxels, src);
                if (shortTable) {
                    const double u = timeUnitsPerSecond(run->timeUnitCode);
                    const size_t tp = size_t(info.topPlane);
                    const double t = tp < run->planeTimes.size() ? run->planeTimes[tp] : 0.0;
                    info.timeToTop = t * u - info.stats.startTime;
                }
                if (run->particleTable && src && run->log)
                    run->log(shortTable ? shortParticleRow(i + 1, info, *run) : longParticleRow(i + 1, info.stats),
                             false);
            }
        }
        if (results)
            results->push_back(info);
    }
    const int64_t total = particles.volume.count();
    for (int64_t i = 0; i < total; ++i)
        mask[i] &= 0x81;
}

void EachStackSurface::markFaces()
{
    const int64_t W = dims[0], H = dims[1], D = dims[2];
    unsigned char* m = particles.volume.data();
    if (!m || W < 3 || H < 3 || D < 3)
        return;
    // Rewriting in place is safe: a byte that is not 0 stays not 0, so the neighbours read the
    // same inside/outside either way.
    const int64_t sy = W, sz = W * H;
    for (int64_t z = 1; z < D - 1; ++z)
        for (int64_t y = 1; y < H - 1; ++y)
            for (int64_t x = 1; x < W - 1; ++x) {
                unsigned char* v = m + z * sz + y * sy + x;
                if (*v == 0)
                    continue;
                unsigned char b = uint8_t((*v & keepBit) | 1);
                if (v[-1] == 0)
                    b |= 0x02;
                if (v[1] == 0)
                    b |= 0x04;
                if (v[-sy] == 0)
                    b |= 0x08;
                if (v[sy] == 0)
                    b |= 0x10;
                if (v[-sz] == 0)
                    b |= 0x20;
                if (v[sz] == 0)
                    b |= 0x40;
                *v = b;
            }
}

bool EachStackSurface::fitPlane()
{
    planeFitted = false;
    if (status != 0 || !run->fitPlaneOn || !particles.volume.data())
        return false;
    // Normal equations of z = a + b x + c y.
    double n = 0, sx = 0, sy = 0, sz = 0, sxx = 0, sxy = 0, syy = 0, sxz = 0, syz = 0;
    const int64_t W = dims[0], H = dims[1], D = dims[2];
    const unsigned char* m = particles.volume.data();
    for (int64_t z = 0; z < D; ++z)
        for (int64_t y = 0; y < H; ++y)
            for (int64_t x = 0; x < W; ++x)
                if (m[(z * H + y) * W + x]) {
                    const double X = double(x), Y = double(y), Z = double(z);
                    n += 1;
                    sx += X;
                    sy += Y;
                    sz += Z;
                    sxx += X * X;
                    sxy += X * Y;
                    syy += Y * Y;
                    sxz += X * Z;
                    syz += Y * Z;
                }
    const double A[3][3] = {{n, sx, sy}, {sx, sxx, sxy}, {sy, sxy, syy}};
    const double B[3] = {sz, sxz, syz};
    auto det3 = [](const double M[3][3]) {
        return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0])
               + M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
    };
    const double d = det3(A);
    const double z0 = double(zMap.voxelIndex(0.0)), z1 = double(zMap.voxelIndex(1.0));
    // Voxels on one line (or none) and a plane axis without extent fit no plane.
    if (d == 0 || z1 == z0)
        return false;
    double sol[3];
    for (int c = 0; c < 3; ++c) {
        double M[3][3];
        for (int r = 0; r < 3; ++r)
            for (int q = 0; q < 3; ++q)
                M[r][q] = q == c ? B[r] : A[r][q];
        sol[c] = det3(M) / d;
    }
    const double x0 = double(xMap.voxelIndex(0.0)), x1 = double(xMap.voxelIndex(1.0));
    const double y0 = double(yMap.voxelIndex(0.0)), y1 = double(yMap.voxelIndex(1.0));
    fit[0] = (sol[0] + sol[1] * x0 + sol[2] * y0 - z0) / (z1 - z0);
    fit[1] = sol[1] * (x1 - x0) / (z1 - z0);
    fit[2] = sol[2] * (y1 - y0) / (z1 - z0);
    planeFitted = true;
    return true;
}

bool EachStackSurface::drawPlane(PlaneQuad* quad) const
{
    if (status != 0 || !run->fitPlaneOn || !planeFitted)
        return false;
    const double x0 = xMap.origin, x1 = xMap.origin + xMap.span;
    const double y0 = yMap.origin, y1 = yMap.origin + yMap.span;
    const double xy[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    if (quad) {
        quad->listNumber = channel + 20000;
        for (int i = 0; i < 4; ++i) {
            quad->corners[i][0] = xy[i][0];
            quad->corners[i][1] = xy[i][1];
            quad->corners[i][2] = fit[0] + fit[1] * xy[i][0] + fit[2] * xy[i][1];
        }
    }
    if (run->log)
        run->log(run->sourceName +
                     QString::asprintf(": Fit to a plane (z = a + bx + cy), a = %g, b = %g, c = %g\n", fit[0], fit[1],
                                       fit[2]),
                 true);
    return true;
}

void EachStackSurface::releaseBuffers()
{
    values = cubeT<float>();
    labels = cubeT<uint16_t>();
}

const char* timeUnitName(int32_t code)
{
    static const char* const names[] = {"ps", "ns", "us", "ms", "s", "min", "h", "d"};
    return code >= -4 && code <= 3 ? names[code + 4] : "";
}

double timeUnitsPerSecond(int32_t code)
{
    static const double perSecond[] = {1e12, 1e9, 1e6, 1000.0, 1.0, 1.0 / 60, 1.0 / 3600, 1.0 / 86400};
    return code >= -4 && code <= 3 ? perSecond[code + 4] : 1.0;
}

QString particleTableTitle(const StackSurfaceRun& run, const QString& sourceName)
{
    QString t = QStringLiteral("3D particle analysis (%1) (%2 method)").arg(sourceName, run.simple ? "simple" : "complex");
    if (run.sdAlongTime) {
        t += QString::asprintf(" (mask pixels under %f x sd along time axis)", double(run.sdFactor));
        if (run.timeWindow)
            t += QString::asprintf(" use time window and line regression (time window: %d frames)", run.windowFrames);
    } else if (run.sdEachFrame) {
        t += QString::asprintf(" (mask pixels under %f x sd in each frame)", double(run.sdFactor));
    }
    return t + QLatin1Char('\n');
}

QString particleTableHeader(bool simple, int32_t unitCode)
{
    QString h = simple
        ? QStringLiteral("particle ID\tstart time[%s]\tcenter x at start time (pixel)\ty\tcenter x at start time "
                         "(signal)\ty\tcenter x at end time (pixel)\ty\tcenter x at end time (signal)\ty\tduration[%s]"
                         "\ttotal pixel num\ttime to peak (pixel)\tcenter x at peak (pixel)\ty\tpeak pixel num\thalf "
                         "max time before peak (pixel)[%s]\thalf max time after peak (pixel)[%s]\ttotal signal\ttime "
                         "to peak (signal)[%s]\tcenter x at peak (signal)\ty\tpeak signal\thalf max time before peak "
                         "(signal)[%s]\thalf max time after peak (signal)[%s]\n")
        : QStringLiteral("particle ID\tstart time[%s]\tduration[%s]\ttime to top pixel[%s]\ttotal pixel num\ttotal "
                         "signal\ttop pix value\ttop pix pos x\ty\ttime to top frame of signal-sum[%s]\tpixn of top "
                         "frame of signal-sum\tsignal center of top frame of signal-sum x\ty\n");
    return h.replace(QStringLiteral("%s"), QString::fromLatin1(timeUnitName(unitCode)));
}

ParticleStatistics particleStatistics(const EachStackSurface& surface,
                                      const std::vector<ParticleAnalysis::Record>& voxels, const float* src)
{
    ParticleStatistics s;
    const StackSurfaceRun& run = *surface.run;
    const int64_t W = surface.dims[0], H = surface.dims[1], D = surface.dims[2];
    if (voxels.empty() || D < 1)
        return s;
    // Frame f of the source order is plane D - 1 - f.
    int64_t firstF = D, lastF = -1;
    for (const auto& v : voxels) {
        const int64_t f = D - 1 - v.z;
        firstF = std::min(firstF, f);
        lastF = std::max(lastF, f);
    }
    const double u = timeUnitsPerSecond(run.timeUnitCode);
    s.frames.resize(size_t(lastF - firstF + 1));
    s.startPlane = D - 1 - firstF;
    std::vector<double> sx(s.frames.size()), sy(s.frames.size());
    for (size_t j = 0; j < s.frames.size(); ++j) {
        const size_t plane = size_t(D - 1 - (firstF + int64_t(j)));
        s.frames[j].time = (plane < run.planeTimes.size() ? run.planeTimes[plane] : 0.0) * u;
    }
    const double fx = std::max(1, run.scaleX), fy = std::max(1, run.scaleY);
    for (const auto& v : voxels) {
        const size_t j = size_t(D - 1 - v.z - firstF);
        ParticleStatistics::Frame& fr = s.frames[j];
        const double sig = src ? double(src[(int64_t(v.z) * H + v.y) * W + v.x]) - double(surface.threshold) : 0.0;
        const double x = v.x * fx, y = v.y * fy;
        fr.pixels += 1;
        fr.signal += sig;
        fr.pixelX += x;
        fr.pixelY += y;
        sx[j] += sig * x;
        sy[j] += sig * y;
    }
    for (size_t j = 0; j < s.frames.size(); ++j) {
        ParticleStatistics::Frame& fr = s.frames[j];
        if (fr.pixels > 0) {
            fr.pixelX /= double(fr.pixels);
            fr.pixelY /= double(fr.pixels);
        }
        fr.signalX = fr.signal != 0 ? sx[j] / fr.signal : fr.pixelX;
        fr.signalY = fr.signal != 0 ? sy[j] / fr.signal : fr.pixelY;
        s.totalPixels += fr.pixels;
        s.totalSignal += fr.signal;
    }
    // The peaks: scanned from the particle's last frame back to its first, a frame becomes the
    // peak only when it is strictly larger, so of equal peaks the later frame wins. The signal's
    // running maximum starts at 0: without a positive signal no frame is its peak.
    int64_t peakPixels = 0;
    double peakSignal = 0;
    for (size_t j = s.frames.size(); j-- > 0;) {
        const ParticleStatistics::Frame& fr = s.frames[j];
        if (fr.pixels > peakPixels) {
            peakPixels = fr.pixels;
            s.peakPixelFrame = j;
        }
        if (fr.signal > peakSignal) {
            peakSignal = fr.signal;
            s.peakSignalFrame = j;
            s.signalPeak = true;
        }
    }
    s.startTime = s.frames.front().time;
    s.duration = s.frames.back().time - s.startTime;
    // Half maximum: after the peak, the latest frame at or above half; before it, the frame just
    // before the earliest one at or above half (the particle's first frame when it starts there).
    auto halfTimes = [&](size_t peak, auto atOrAboveHalf, double* before, double* after) {
        size_t earliest = peak, latest = peak;
        for (size_t j = 0; j < s.frames.size(); ++j)
            if (atOrAboveHalf(s.frames[j])) {
                earliest = std::min(earliest, j);
                latest = std::max(latest, j);
            }
        *before = s.frames[peak].time - s.frames[earliest > 0 ? earliest - 1 : 0].time;
        *after = s.frames[latest].time - s.frames[peak].time;
    };
    const int64_t halfPixels = peakPixels / 2;
    halfTimes(s.peakPixelFrame, [halfPixels](const ParticleStatistics::Frame& f) { return f.pixels >= halfPixels; },
              &s.halfBeforePixel, &s.halfAfterPixel);
    const double halfSignal = 0.5 * peakSignal;
    halfTimes(s.peakSignalFrame, [halfSignal](const ParticleStatistics::Frame& f) { return f.signal >= halfSignal; },
              &s.halfBeforeSignal, &s.halfAfterSignal);
    if (!s.signalPeak)
        s.halfBeforeSignal = s.halfAfterSignal = std::numeric_limits<double>::quiet_NaN();
    return s;
}

namespace {

// A value that does not exist (NaN) is shown as "-" in the Log tables.
QString dashForMissing(QString row)
{
    static const QRegularExpression missing(QStringLiteral("(?<=\\t)-?nan(?=[\\t\\n])"));
    return row.replace(missing, QStringLiteral("-"));
}

} // namespace

QString longParticleRow(int64_t id, const ParticleStatistics& s)
{
    if (s.frames.empty())
        return QString::asprintf("%lld\n", static_cast<long long>(id));
    const ParticleStatistics::Frame &a = s.frames.front(), &e = s.frames.back();
    const ParticleStatistics::Frame& pp = s.frames[s.peakPixelFrame];
    // Without a positive signal no frame is the signal peak.
    ParticleStatistics::Frame ps = s.frames[s.peakSignalFrame];
    if (!s.signalPeak) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        ps.time = ps.signalX = ps.signalY = ps.signal = nan;
    }
    return dashForMissing(QString::asprintf("%lld\t%g\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%g\t%lld\t%g\t%.1f\t%.1f\t%lld\t%g\t%g\t%g\t%g\t%.1f\t%.1f\t%g\t%g\t%g\n",
                             static_cast<long long>(id), s.startTime, a.pixelX, a.pixelY, a.signalX, a.signalY,
                             e.pixelX, e.pixelY, e.signalX, e.signalY, s.duration,
                             static_cast<long long>(s.totalPixels), pp.time - s.startTime, pp.pixelX, pp.pixelY,
                             static_cast<long long>(pp.pixels), s.halfBeforePixel, s.halfAfterPixel, s.totalSignal,
                             ps.time - s.startTime, ps.signalX, ps.signalY, ps.signal, s.halfBeforeSignal,
                             s.halfAfterSignal));
}

QString shortParticleRow(int64_t id, const StackSurfaceInfo& info, const StackSurfaceRun& run)
{
    const ParticleStatistics& s = info.stats;
    ParticleStatistics::Frame top = s.frames.empty() ? ParticleStatistics::Frame{} : s.frames[s.peakSignalFrame];
    if (!s.signalPeak) {
        // No frame is the signal's top: it has no time or centre, and no pixels.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        top.time = top.signalX = top.signalY = nan;
        top.pixels = 0;
    }
    return dashForMissing(QString::asprintf("%lld\t%g\t%g\t%g\t%lld\t%g\t%g\t%d\t%d\t%g\t%d\t%.1f\t%.1f\n",
                             static_cast<long long>(id), s.startTime, s.duration, info.timeToTop,
                             static_cast<long long>(s.totalPixels), s.totalSignal, info.topValue,
                             info.topX * std::max(1, run.scaleX), info.topY * std::max(1, run.scaleY),
                             top.time - s.startTime, int(std::min<int64_t>(top.pixels, INT32_MAX)), top.signalX,
                             top.signalY));
}

} // namespace view3d
