#include "fitting/curveFitInitialGuess.h"

#include "fitting/fitModels.h"

#include <algorithm>
#include <cmath>

namespace {

// T is the precision of the comparisons and of the few intermediate values the rule forms; the
// exponentials and the stored values are double.
template <class T>
void initialGuess(int model, const arrayT<T>& x, const arrayT<T>& y, double* p)
{
    const int64_t n = std::min(x.count(), y.count());
    if (n < 1 || !p || model < 1 || model > 7)
        return;
    const T x0 = *x.elementAt(0), y0 = *y.elementAt(0);
    const T xn = *x.elementAt(n - 1), yn = *y.elementAt(n - 1);
    const T ymid = *y.elementAt(n / 2);

    // L is the end with the smaller abscissa, H the one with the larger.
    T xL = x0, yL = y0, xH = xn, yH = yn;
    if (x0 > xn) {
        xL = xn;
        yL = yn;
        xH = x0;
        yH = y0;
    }
    const T D = (xL == xH) ? T(-0.00001) : T(xL - xH); // negative
    const T m = T((yL + yH) / 2);
    // C: the middle of the data lies on the side of the lower end, so the curve bends like a
    // decay from L towards H (or a rise that flattens towards H).
    const bool C = (yL > yH && !(ymid > m)) || (yH > yL && ymid > m);
    const double d = double(D);

    switch (model) {
    case 1: {
        p[1] = 1 / d;
        const double xP = C ? xL : xH, yP = C ? yL : yH;
        p[0] = yP / std::exp(p[1] * xP);
        break;
    }
    case 2:
        p[2] = 1 / d;
        if (C) {
            p[0] = yH;
            p[1] = (double(yL) - double(yH)) / std::exp(p[2] * xL);
        } else {
            p[0] = yL;
            p[1] = (double(yH) - double(yL)) / std::exp(p[2] * xH);
        }
        break;
    case 3:
        // The single exponential's rule with the amplitude split between a slow and a fast
        // component: the offset at the end the components die out towards, so that the start
        // curve runs the data's way. (An offset at the lower end with the amplitudes pointing
        // back drew the curve mirrored, and the fit settled on growing exponentials.)
        p[2] = 0.5 / d;
        p[4] = 2 / d;
        if (C) {
            p[0] = yH;
            p[1] = (double(yL) - double(yH)) / 2 / std::exp(p[2] * xL);
            p[3] = (double(yL) - double(yH)) / 2 / std::exp(p[4] * xL);
        } else {
            p[0] = yL;
            p[1] = (double(yH) - double(yL)) / 2 / std::exp(p[2] * xH);
            p[3] = (double(yH) - double(yL)) / 2 / std::exp(p[4] * xH);
        }
        break;
    case 4:
        p[0] = p[2] = (double(yH) - double(yL)) / 2;
        p[1] = p[3] = 0.5 / d;
        break;
    case 5: {
        // A parabola with its vertex at one end point, passing through the other.
        const bool vertexAtL = (yL > yH && ymid > m) || (yH > yL && !(ymid > m));
        const T xV = vertexAtL ? xL : xH, yV = vertexAtL ? yL : yH;
        const T xW = vertexAtL ? xH : xL, yW = vertexAtL ? yH : yL;
        const T c = T((yW - yV) / ((xW - xV) * (xW - xV)));
        p[0] = double(c) * double(xV) * double(xV) + double(yV);
        p[1] = -2 * double(c) * double(xV);
        p[2] = c;
        break;
    }
    case 6:
    case 7: {
        int64_t at = 0;
        T best = *y.elementAt(0);
        for (int64_t i = 1; i < n; ++i) {
            const T v = *y.elementAt(i);
            if (v > best) { // the first of equal maxima wins
                best = v;
                at = i;
            }
        }
        p[0] = best;
        p[1] = std::max(T((xH - xL) / 10), T(1e-16));
        p[2] = *x.elementAt(at);
        if (model == 7) {
            p[3] = 0.1 * p[0];
            p[4] = 3 * p[1];
            p[5] = p[2];
            p[0] = 0.8 * double(best);
            // A second peak of its own: the second gaussian starts at the highest point the
            // first leaves unexplained, with the first's width. (Both at the highest point, a
            // separate second peak was never found.) Where the first explains everything to
            // within a tenth of its height, the broad shoulder under it stays the start.
            const double first[3] = {double(best), p[1], p[2]};
            int64_t rest = -1;
            double restBest = 0.1 * double(best);
            for (int64_t i = 0; i < n; ++i) {
                const double r = double(*y.elementAt(i)) - curveFitModelValue(6, first, double(*x.elementAt(i)));
                if (r > restBest) {
                    restBest = r;
                    rest = i;
                }
            }
            if (rest >= 0) {
                p[0] = double(best);
                p[3] = restBest;
                p[4] = p[1];
                p[5] = double(*x.elementAt(rest));
            }
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

void curveFitInitialGuess(int model, const arrayT<double>& x, const arrayT<double>& y, double* p)
{
    initialGuess<double>(model, x, y, p);
}

void curveFitInitialGuessFloat(int model, const arrayT<float>& x, const arrayT<float>& y, double* p)
{
    initialGuess<float>(model, x, y, p);
}
