// The grouped sums of the step engine written once over a vector type V, instantiated for AVX2
// (lmStepAvx2.cpp) and AVX-512 (lmStepAvx512.cpp), each compiled with its own instruction set.
// V gives: the vector type T and its integer twin I, its width W, set1, add, sub, mul, fmadd
// (a·b + c), min, max, load of W doubles or W floats widened, sum (the lanes added pairwise, in
// the order of the scalar grouping), and for the exponential the bit casts, 64-bit integer and,
// or, add, shifts and the table gather.
#pragma once

#include "core/fastExp.h"

#include <cstdint>

namespace lmsimd {

// fastExpd on every lane with its argument clamped instead of saturated (the table gives
// +infinity at the upper clamp and a value that rounds to 0 at the lower one); NaN stays NaN.
template <class V>
inline typename V::T exp(typename V::T x)
{
    using T = typename V::T;
    using I = typename V::I;
    const FastExpdTable& E = fastExpdTable;
    x = V::min(V::max(x, V::set1(-708.3964185322641)), V::set1(709.782725693384));
    const T magic = V::set1(6755399441055744.0); // 1.5 * 2^52
    const T d = V::add(V::mul(V::set1(E.a), x), magic);
    const T t = V::sub(V::mul(V::sub(d, magic), V::set1(E.ra)), x);
    const I u = V::bits(d);
    const I fraction = V::gather(E.table, V::andBits(u, 2047));
    // The exponent sum may carry past bit 11; the shift drops that carry, which is what wraps
    // negative powers to their biased field.
    const I exponent = V::shiftLeft52(V::addBits(V::shiftRight11(V::andBits(u, 0x7ff800)), 1023));
    const T p = V::fromBits(V::orBits(exponent, fraction));
    const T y = V::add(V::sub(V::mul(V::mul(V::sub(V::set1(E.c3[0]), t), V::mul(t, t)), V::set1(E.c2[0])), t),
                       V::set1(E.c1[0]));
    return V::mul(y, p);
}

// Value and derivatives of the built-in model M (1 to 5) at W abscissae.
template <class V, int M>
inline typename V::T evaluate(const double* p, typename V::T x, typename V::T* d)
{
    using T = typename V::T;
    auto s = [](double v) { return V::set1(v); };
    if constexpr (M == 1) {
        const T e = exp<V>(V::mul(s(p[1]), x));
        d[0] = e;
        d[1] = V::mul(V::mul(s(p[0]), x), e);
        return V::mul(s(p[0]), e);
    } else if constexpr (M == 2) {
        const T e = exp<V>(V::mul(s(p[2]), x));
        d[0] = s(1);
        d[1] = e;
        d[2] = V::mul(V::mul(s(p[1]), x), e);
        return V::fmadd(s(p[1]), e, s(p[0]));
    } else if constexpr (M == 3) {
        const T e1 = exp<V>(V::mul(s(p[2]), x)), e2 = exp<V>(V::mul(s(p[4]), x));
        d[0] = s(1);
        d[1] = e1;
        d[2] = V::mul(V::mul(s(p[1]), x), e1);
        d[3] = e2;
        d[4] = V::mul(V::mul(s(p[3]), x), e2);
        return V::fmadd(s(p[3]), e2, V::fmadd(s(p[1]), e1, s(p[0])));
    } else if constexpr (M == 4) {
        const T e1 = exp<V>(V::mul(s(p[1]), x)), e2 = exp<V>(V::mul(s(p[3]), x));
        d[0] = e1;
        d[1] = V::mul(V::mul(s(p[0]), x), e1);
        d[2] = e2;
        d[3] = V::mul(V::mul(s(p[2]), x), e2);
        return V::fmadd(s(p[2]), e2, V::mul(s(p[0]), e1));
    } else {
        d[0] = s(1);
        d[1] = x;
        d[2] = V::mul(x, x);
        return V::fmadd(s(p[2]), d[2], V::fmadd(s(p[1]), x, s(p[0])));
    }
}

template <class V, int M, int NF, class P>
int64_t sums(const P* x, const P* y, int64_t n, const double* p, double* alpha, double* beta, double* chiSq)
{
    using T = typename V::T;
    constexpr int W = V::W;
    constexpr int NT = NF * (NF + 1) / 2;
    T a[NT], b[NF], c = V::set1(0);
    for (int t = 0; t < NT; ++t)
        a[t] = V::set1(0);
    for (int j = 0; j < NF; ++j)
        b[j] = V::set1(0);
    // Two vectors per pass: the second one's exponentials start while the first one's sums run.
    int64_t i = 0;
    for (; i + 2 * W <= n; i += 2 * W) {
        T d[5], e[5];
        const T dy = V::sub(V::load(y + i), evaluate<V, M>(p, V::load(x + i), d));
        const T ey = V::sub(V::load(y + i + W), evaluate<V, M>(p, V::load(x + i + W), e));
        int t = 0;
        for (int j = 0; j < NF; ++j) {
            for (int k = 0; k <= j; ++k, ++t)
                a[t] = V::fmadd(e[j], e[k], V::fmadd(d[j], d[k], a[t]));
            b[j] = V::fmadd(ey, e[j], V::fmadd(dy, d[j], b[j]));
        }
        c = V::fmadd(ey, ey, V::fmadd(dy, dy, c));
    }
    for (; i + W <= n; i += W) {
        T d[5];
        const T dy = V::sub(V::load(y + i), evaluate<V, M>(p, V::load(x + i), d));
        int t = 0;
        for (int j = 0; j < NF; ++j) {
            for (int k = 0; k <= j; ++k, ++t)
                a[t] = V::fmadd(d[j], d[k], a[t]);
            b[j] = V::fmadd(dy, d[j], b[j]);
        }
        c = V::fmadd(dy, dy, c);
    }
    for (int t = 0; t < NT; ++t)
        alpha[t] = V::sum(a[t]);
    for (int j = 0; j < NF; ++j)
        beta[j] = V::sum(b[j]);
    *chiSq = V::sum(c);
    return i;
}

// The same sums from residuals and derivatives already evaluated (a caller's model): dy holds
// count residuals, row j of the derivatives starts at d + j·stride.
template <class V, int NF>
int64_t blockSums(int64_t count, const double* dy, const double* d, int64_t stride, double* alpha, double* beta,
                  double* chiSq)
{
    using T = typename V::T;
    constexpr int W = V::W;
    constexpr int NT = NF * (NF + 1) / 2;
    T a[NT], b[NF], c = V::set1(0);
    for (int t = 0; t < NT; ++t)
        a[t] = V::set1(0);
    for (int j = 0; j < NF; ++j)
        b[j] = V::set1(0);
    int64_t i = 0;
    for (; i + W <= count; i += W) {
        T dj[NF];
        for (int j = 0; j < NF; ++j)
            dj[j] = V::load(d + j * stride + i);
        const T r = V::load(dy + i);
        int t = 0;
        for (int j = 0; j < NF; ++j) {
            for (int k = 0; k <= j; ++k, ++t)
                a[t] = V::fmadd(dj[j], dj[k], a[t]);
            b[j] = V::fmadd(r, dj[j], b[j]);
        }
        c = V::fmadd(r, r, c);
    }
    for (int t = 0; t < NT; ++t)
        alpha[t] = V::sum(a[t]);
    for (int j = 0; j < NF; ++j)
        beta[j] = V::sum(b[j]);
    *chiSq = V::sum(c);
    return i;
}

template <class V>
int64_t blockSumsFor(int nFit, int64_t count, const double* dy, const double* d, int64_t stride, double* alpha,
                     double* beta, double* chiSq)
{
    switch (nFit) {
    case 1:
        return blockSums<V, 1>(count, dy, d, stride, alpha, beta, chiSq);
    case 2:
        return blockSums<V, 2>(count, dy, d, stride, alpha, beta, chiSq);
    case 3:
        return blockSums<V, 3>(count, dy, d, stride, alpha, beta, chiSq);
    case 4:
        return blockSums<V, 4>(count, dy, d, stride, alpha, beta, chiSq);
    case 5:
        return blockSums<V, 5>(count, dy, d, stride, alpha, beta, chiSq);
    case 6:
        return blockSums<V, 6>(count, dy, d, stride, alpha, beta, chiSq);
    default:
        *chiSq = 0;
        return 0;
    }
}

template <class V, int M, class P>
int64_t sumsFor(int nFit, const P* x, const P* y, int64_t n, const double* p, double* alpha, double* beta,
                double* chiSq)
{
    constexpr int K = M == 1 ? 2 : M == 3 ? 5 : M == 4 ? 4 : 3;
    switch (nFit) {
    case 1:
        return sums<V, M, 1>(x, y, n, p, alpha, beta, chiSq);
    case 2:
        return sums<V, M, 2>(x, y, n, p, alpha, beta, chiSq);
    case 3:
        if constexpr (K >= 3)
            return sums<V, M, 3>(x, y, n, p, alpha, beta, chiSq);
        break;
    case 4:
        if constexpr (K >= 4)
            return sums<V, M, 4>(x, y, n, p, alpha, beta, chiSq);
        break;
    case 5:
        if constexpr (K >= 5)
            return sums<V, M, 5>(x, y, n, p, alpha, beta, chiSq);
        break;
    default:
        break;
    }
    *chiSq = 0;
    return 0;
}

template <class V, class P>
int64_t groupSums(int model, int nFit, const P* x, const P* y, int64_t n, const double* p, double* alpha,
                  double* beta, double* chiSq)
{
    switch (model) {
    case 1:
        return sumsFor<V, 1>(nFit, x, y, n, p, alpha, beta, chiSq);
    case 2:
        return sumsFor<V, 2>(nFit, x, y, n, p, alpha, beta, chiSq);
    case 3:
        return sumsFor<V, 3>(nFit, x, y, n, p, alpha, beta, chiSq);
    case 4:
        return sumsFor<V, 4>(nFit, x, y, n, p, alpha, beta, chiSq);
    default:
        return sumsFor<V, 5>(nFit, x, y, n, p, alpha, beta, chiSq);
    }
}

} // namespace lmsimd
