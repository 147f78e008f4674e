#include "fitting/curveFitInitialGuess.h"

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
        p[0] = yL;
        p[1] = p[3] = (double(yH) - double(yL)) / 2;
        p[2] = 0.5 / d;
        p[4] = 2 / d;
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
