#include "fitting/psfGaussianFit.h"

#include <libalglib/interpolation.h>

#include <algorithm>
#include <cmath>
#include <numbers>

double psfGaussian(const double* c, double x, double y, double z)
{
    const double dx = x - c[4], dy = y - c[5], dz = z - c[6];
    return c[0] * std::exp(-0.5 * (c[2] * (dx * dx + dy * dy) + c[3] * dz * dz)) + c[1];
}

double psfGaussianTilted(const double* c, double x, double y, double z)
{
    const double dx = x - c[4], dy = y - c[5], dz = z - c[6];
    // About z by c9, then about y by c8, then about x by c7.
    const double u = dx * std::cos(c[9]) - dy * std::sin(c[9]);
    const double v = dx * std::sin(c[9]) + dy * std::cos(c[9]);
    const double u1 = u * std::cos(c[8]) + dz * std::sin(c[8]);
    const double w = dz * std::cos(c[8]) - u * std::sin(c[8]);
    const double v1 = v * std::cos(c[7]) - w * std::sin(c[7]);
    const double w1 = v * std::sin(c[7]) + w * std::cos(c[7]);
    return c[0] * std::exp(-0.5 * (c[2] * (u1 * u1 + v1 * v1) + c[3] * w1 * w1)) + c[1];
}

void psfStartValues(const PsfPoints& p, double* s, double* lo, double* hi)
{
    double m = 0;
    int64_t mi = -1;
    for (size_t i = 0; i < p.values.size(); ++i)
        if (p.values[i] > m) {
            m = p.values[i];
            mi = int64_t(i);
        }
    // No value above 0: the centre starts at the box's first point.
    const int64_t at = std::max<int64_t>(mi, 0);
    const int64_t plane = p.w * p.h > 0 ? at / (p.w * p.h) : 0;
    const int64_t row = p.w > 0 ? (at % std::max<int64_t>(p.w * p.h, 1)) / p.w : 0;
    const int64_t col = p.w > 0 ? at % p.w : 0;
    const double W = double(p.w), H = double(p.h), nz = double(p.planes());
    const double start[10] = {3 * m, p.values.empty() ? 0.0 : p.values.front(), W / 5, nz / 10,
                              double(p.x0 + col), double(p.y0 + row), double(p.z0 + plane), 0, 0, 0};
    const double sixth = std::numbers::pi / 6;
    const double low[10] = {1, 0, 1 / ((10 * W) * (10 * W)), 1 / ((5 * nz) * (5 * nz)), double(p.x0), double(p.y0),
                            double(p.z0), -sixth, -sixth, -std::numbers::pi};
    const double high[10] = {2 * m, 2 * m, 10000, 10000, double(p.x0) + W - 1, double(p.y0) + H - 1, double(p.z1),
                             sixth, sixth, std::numbers::pi};
    std::copy_n(start, 10, s);
    std::copy_n(low, 10, lo);
    std::copy_n(high, 10, hi);
}

namespace {

void psfModel7(const alglib::real_1d_array& c, const alglib::real_1d_array& x, double& f, void*)
{
    f = psfGaussian(c.getcontent(), x[0], x[1], x[2]);
}

void psfModel10(const alglib::real_1d_array& c, const alglib::real_1d_array& x, double& f, void*)
{
    f = psfGaussianTilted(c.getcontent(), x[0], x[1], x[2]);
}

} // namespace

PsfFit psfFitGaussian(const PsfPoints& p, bool tilted)
{
    PsfFit fit;
    fit.tilted = tilted;
    const int k = tilted ? 10 : 7;
    const int64_t n = int64_t(p.values.size());
    if (p.w <= 0 || p.h <= 0 || p.planes() < 1 || n != p.w * p.h * p.planes() || n < k)
        return fit;
    double start[10], lo[10], hi[10];
    psfStartValues(p, start, lo, hi);
    std::copy_n(start, 10, fit.c);
    // A box without any value above 0 gives an empty amplitude range: nothing to fit.
    for (int i = 0; i < k; ++i)
        if (!(lo[i] <= hi[i]) || !std::isfinite(start[i]))
            return fit;
    try {
        alglib::real_2d_array ax;
        ax.setlength(n, 3);
        alglib::real_1d_array ay, ac, bl, bu;
        ay.setlength(n);
        int64_t i = 0;
        for (int64_t z = p.z0; z <= p.z1; ++z)
            for (int64_t r = 0; r < p.h; ++r)
                for (int64_t col = 0; col < p.w; ++col, ++i) {
                    ax[i][0] = double(p.x0 + col);
                    ax[i][1] = double(p.y0 + r);
                    ax[i][2] = double(z);
                    ay[i] = p.values[size_t(i)];
                }
        // The fitter wants the start inside the bounds.
        for (int j = 0; j < k; ++j)
            start[j] = std::clamp(start[j], lo[j], hi[j]);
        ac.setcontent(k, start);
        bl.setcontent(k, lo);
        bu.setcontent(k, hi);
        alglib::lsfitstate state;
        alglib::lsfitcreatef(ax, ay, ac, n, 3, k, 0.0001, state);
        alglib::lsfitsetcond(state, 0.000001, 0);
        alglib::lsfitsetbc(state, bl, bu);
        if (tilted) {
            double scale[10] = {1, 1, 1, 1, 4, 4, 4, .02, .02, .02};
            scale[0] = std::max(hi[0] / 2, 1e-12);   // the largest value
            alglib::real_1d_array as;
            as.setcontent(k, scale);
            alglib::lsfitsetscale(state, as);
        }
        using Model = void (*)(const alglib::real_1d_array&, const alglib::real_1d_array&, double&, void*);
        using Report = void (*)(const alglib::real_1d_array&, double, void*);
        alglib::lsfitfit(state, tilted ? Model(psfModel10) : Model(psfModel7), Report(nullptr), nullptr);
        alglib::ae_int_t info = 0;
        alglib::real_1d_array result;
        alglib::lsfitreport rep;
        alglib::lsfitresults(state, info, result, rep);
        fit.terminationType = int(info);
        if (result.length() == k)
            for (int j = 0; j < k; ++j)
                fit.c[j] = result[j];
        fit.weightedRms = rep.wrmserror;
    } catch (...) {
        fit.terminationType = 0;
    }
    return fit;
}

QString psfFitLogLine(const PsfFit& f, int roi, double umPerPixel, double zStepUm)
{
    if (!f.ok())
        return QStringLiteral("fit error\n");
    const bool calibrated = umPerPixel > 0, zCalibrated = zStepUm > 0;
    const double p = calibrated ? umPerPixel : 1, s = zCalibrated ? zStepUm : 1;
    const char* pu = calibrated ? "um" : "pix";
    const char* su = zCalibrated ? "um" : "z";
    const QString prefix = roi > 0 ? QString::asprintf("(ROI%d) ", roi) : QString();
    const double deg = 180 / std::numbers::pi;
    const QString angle = f.tilted ? QString::asprintf(" angle(%f, %f, %f)[deg]", f.c[7] * deg, f.c[8] * deg, f.c[9] * deg)
                                   : QString();
    return QString::asprintf("PSF gaussian fit%s: %s A: %f, offset: %f, sigma(rho): %f[%s], sigma(z): %f[%s], "
                             "center(%f, %f, %f)%s, weighted rms %g\n",
                             f.tilted ? "(tilt)" : "", prefix.toUtf8().constData(), f.c[0], f.c[1],
                             p * std::sqrt(1 / f.c[2]), pu, s * std::sqrt(1 / f.c[3]), su, f.c[4] * p, f.c[5] * p,
                             f.c[6] * s, angle.toUtf8().constData(), f.weightedRms);
}
