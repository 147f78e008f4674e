#include "fitting/curveFitInitialGuess.h"

#include <algorithm>
#include <cmath>

void curveFitInitialGuess(int model, const arrayT<double>& x, const arrayT<double>& y, double* p)
{
    const int64_t n = std::min(x.count(), y.count());
    if (n < 1 || !p || model < 1 || model > 7)
        return;
    const double x0 = *x.elementAt(0), y0 = *y.elementAt(0);
    const double xl = *x.elementAt(n - 1), yl = *y.elementAt(n - 1);
    const double ym = *y.elementAt(n / 2);

    // a is the end with the smaller x, b the one with the larger.
    double xa = x0, ya = y0, xb = xl, yb = yl;
    if (x0 > xl) {
        xa = xl;
        ya = yl;
        xb = x0;
        yb = y0;
    }
    const double s = (xa == xb) ? -0.00001 : xa - xb;
    const double avg = (ya + yb) / 2;
    // K: the middle of the data lies on the side of the lower end, so the curve
    // bends like a decay from a towards b (or a rise that flattens towards b).
    const bool K = (ya > yb && ym <= avg) || (yb > ya && ym > avg);

    switch (model) {
    case 1: {
        p[1] = 1 / s;
        const double xs = K ? xa : xb, ys = K ? ya : yb;
        p[0] = ys / std::exp(p[1] * xs);
        break;
    }
    case 2:
        p[2] = 1 / s;
        if (K) {
            p[0] = yb;
            p[1] = (ya - yb) / std::exp(p[2] * xa);
        } else {
            p[0] = ya;
            p[1] = (yb - ya) / std::exp(p[2] * xb);
        }
        break;
    case 3:
        p[0] = ya;
        p[1] = p[3] = (yb - ya) / 2;
        p[2] = 0.5 / s;
        p[4] = 2 / s;
        break;
    case 4:
        p[0] = p[2] = (yb - ya) / 2;
        p[1] = p[3] = 0.5 / s;
        break;
    case 5:
        if (K || ya == yb) {
            const double c = (ya - yb) / ((xa - xb) * (xa - xb));
            p[0] = c * xb * xb + yb;
            p[1] = -2 * c * xb;
            p[2] = c;
        } else {
            const double c = (yb - ya) / ((xb - xa) * (xb - xa));
            p[0] = c * xa * xa + ya;
            p[1] = -2 * c * xa;
            p[2] = c;
        }
        break;
    case 6:
    case 7: {
        int64_t m = 0;
        double best = *y.elementAt(0);
        for (int64_t i = 1; i < n; ++i) {
            const double v = *y.elementAt(i);
            if (v > best) {
                best = v;
                m = i;
            }
        }
        p[0] = best;
        p[1] = std::max((xb - xa) / 10, 1e-16);
        p[2] = *x.elementAt(m);
        if (model == 7) {
            p[3] = 0.1 * p[0];
            p[4] = 3 * p[1];
            p[5] = p[2];
            p[0] = 0.8 * p[0];
        }
        break;
    }
    default:
        break;
    }
}
