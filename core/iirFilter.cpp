#include "core/iirFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace iir {

namespace {

using cplx = std::complex<double>;

// Bessel polynomial coefficients a_k = (2N - k)! / (2^(N - k) k! (N - k)!), k = 0 .. N.
std::vector<double> besselPolynomial(int n) {
  auto fact = [](int m) {
    double f = 1;
    for (int i = 2; i <= m; ++i) f *= i;
    return f;
  };
  std::vector<double> a(static_cast<size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) a[size_t(k)] = fact(2 * n - k) / (std::pow(2.0, n - k) * fact(k) * fact(n - k));
  return a;
}

// Roots of a real polynomial (coefficients by ascending power) by simultaneous
// (Durand-Kerner) iteration; the degrees here are at most 6.
std::vector<cplx> polynomialRoots(const std::vector<double>& a) {
  const int n = int(a.size()) - 1;
  std::vector<cplx> z(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) z[size_t(i)] = std::pow(cplx(0.4, 0.9), i) * 1.5;
  auto eval = [&](cplx x) {
    cplx v = 0;
    for (int k = n; k >= 0; --k) v = v * x + a[size_t(k)] / a[size_t(n)];
    return v;
  };
  for (int iter = 0; iter < 500; ++iter) {
    double change = 0;
    for (int i = 0; i < n; ++i) {
      cplx den = 1;
      for (int j = 0; j < n; ++j)
        if (j != i) den *= z[size_t(i)] - z[size_t(j)];
      const cplx step = eval(z[size_t(i)]) / den;
      z[size_t(i)] -= step;
      change = std::max(change, std::abs(step));
    }
    if (change < 1e-15) break;
  }
  return z;
}

// Poles of the low-pass prototype with its -3 dB point at 1 rad/s; gain at s = 0 is 1.
std::vector<cplx> prototypePoles(Family family, int n) {
  std::vector<cplx> p;
  if (family == Family::Butterworth) {
    for (int k = 0; k < n; ++k) p.push_back(std::polar(1.0, M_PI * (2 * k + n + 1) / (2.0 * n)));
    return p;
  }
  // Bessel: H(s) = a0 / theta(s); scale s so that |H(j)| = 1/sqrt(2).
  const std::vector<double> a = besselPolynomial(n);
  p = polynomialRoots(a);
  auto magnitude = [&](double w) {
    cplx prod = 1;
    for (const cplx& r : p) prod *= cplx(0, w) - r;
    cplx prod0 = 1;
    for (const cplx& r : p) prod0 *= -r;
    return std::abs(prod0 / prod);
  };
  double lo = 0.01, hi = 100;
  for (int i = 0; i < 200; ++i) {
    const double mid = std::sqrt(lo * hi);
    (magnitude(mid) > M_SQRT1_2 ? lo : hi) = mid;
  }
  const double w3 = std::sqrt(lo * hi);
  for (cplx& r : p) r /= w3;
  return p;
}

struct Zpk {
  std::vector<cplx> z, p;
  double k = 1;
};

}  // namespace

statusT design(Family family, Pass pass, int order, double rateHz, double freqHz, double widthHz,
               std::vector<Biquad>* sections) {
  if (!sections) return kErrGeneral;
  sections->clear();
  if (!(rateHz > 0) || order < 1 || order > 6 || !(freqHz > 0)) return kErrGeneral;
  const double nyquist = rateHz / 2;
  double f1 = freqHz, f2 = 0;
  if (pass == Pass::BandPass) {
    if (!(widthHz > 0)) return kErrGeneral;
    f1 = freqHz - widthHz / 2;
    f2 = freqHz + widthHz / 2;
    if (!(f1 > 0) || !(f2 < nyquist)) return kErrGeneral;
  } else if (!(f1 < nyquist)) {
    return kErrGeneral;
  }
  // Pre-warped analogue frequencies for the bilinear transform with fs2 = 2 x rate.
  const double fs2 = 2 * rateHz;
  const double w1 = fs2 * std::tan(M_PI * f1 / rateHz);
  const double w2 = pass == Pass::BandPass ? fs2 * std::tan(M_PI * f2 / rateHz) : 0;

  const std::vector<cplx> proto = prototypePoles(family, order);
  cplx protoGain = 1;  // makes the prototype's gain 1 at s = 0: k = prod(-p)
  for (const cplx& p : proto) protoGain *= -p;

  Zpk a;
  switch (pass) {
    case Pass::LowPass:
      for (const cplx& p : proto) a.p.push_back(p * w1);
      a.k = protoGain.real() * std::pow(w1, order);
      break;
    case Pass::HighPass: {
      cplx prodNegP = 1;
      for (const cplx& p : proto) {
        a.p.push_back(w1 / p);
        a.z.push_back(0);
        prodNegP *= -p;
      }
      a.k = (protoGain / prodNegP).real();
      break;
    }
    case Pass::BandPass: {
      const double w0 = std::sqrt(w1 * w2), bw = w2 - w1;
      for (const cplx& p : proto) {
        const cplx half = p * bw / 2.0;
        const cplx root = std::sqrt(half * half - w0 * w0);
        a.p.push_back(half + root);
        a.p.push_back(half - root);
      }
      for (int i = 0; i < order; ++i) a.z.push_back(0);
      a.k = protoGain.real() * std::pow(bw, order);
      break;
    }
  }
  // Bilinear transform; zeros at infinity go to z = -1.
  Zpk d;
  cplx num = 1, den = 1;
  for (const cplx& z : a.z) {
    d.z.push_back((fs2 + z) / (fs2 - z));
    num *= fs2 - z;
  }
  for (const cplx& p : a.p) {
    d.p.push_back((fs2 + p) / (fs2 - p));
    den *= fs2 - p;
  }
  while (d.z.size() < d.p.size()) d.z.push_back(-1.0);
  d.k = a.k * (num / den).real();

  // Second-order sections: a complex pole with its conjugate, real poles by pairs; each takes
  // two of the zeros (which are all real: -1, +1 or both).
  std::vector<cplx> cp;
  std::vector<double> rp;
  for (const cplx& p : d.p) {
    if (std::abs(p.imag()) < 1e-12 * std::max(1.0, std::abs(p))) rp.push_back(p.real());
    else if (p.imag() > 0) cp.push_back(p);
  }
  std::vector<double> zs;
  for (const cplx& z : d.z) zs.push_back(z.real());
  std::sort(zs.begin(), zs.end());
  // Interleave -1 and +1 zeros so a band-pass section gets one of each.
  std::vector<double> zorder;
  {
    size_t lo = 0, hi = zs.size();
    while (lo < hi) {
      zorder.push_back(zs[lo++]);
      if (lo < hi) zorder.push_back(zs[--hi]);
    }
  }
  size_t zi = 0;
  auto takeZero = [&](bool* any) {
    if (zi < zorder.size()) {
      *any = true;
      return zorder[zi++];
    }
    *any = false;
    return 0.0;
  };
  auto addSection = [&](double a1, double a2, int poles) {
    Biquad s;
    s.a1 = a1;
    s.a2 = a2;
    bool have1 = false, have2 = false;
    const double z1 = takeZero(&have1);
    const double z2 = poles == 2 ? takeZero(&have2) : 0.0;
    // (1 - z1 q)(1 - z2 q)
    s.b0 = 1;
    s.b1 = -((have1 ? z1 : 0) + (have2 ? z2 : 0));
    s.b2 = (have1 && have2) ? z1 * z2 : 0;
    if (!have1) s.b1 = 0;
    sections->push_back(s);
  };
  for (const cplx& p : cp) addSection(-2 * p.real(), std::norm(p), 2);
  std::sort(rp.begin(), rp.end());
  for (size_t i = 0; i < rp.size(); i += 2) {
    if (i + 1 < rp.size()) addSection(-(rp[i] + rp[i + 1]), rp[i] * rp[i + 1], 2);
    else addSection(-rp[i], 0, 1);
  }
  if (sections->empty()) return kErrGeneral;
  Biquad& first = sections->front();
  first.b0 *= d.k;
  first.b1 *= d.k;
  first.b2 *= d.k;
  return 0;
}

Filter::Filter(std::vector<Biquad> sections)
    : sections_(std::move(sections)), w1_(sections_.size(), 0.0), w2_(sections_.size(), 0.0) {}

void Filter::reset() {
  std::fill(w1_.begin(), w1_.end(), 0.0);
  std::fill(w2_.begin(), w2_.end(), 0.0);
}

namespace {

// A fixed number of sections with their coefficients and state in registers: the sections of a
// sample no longer wait on stores and loads of the state, and the processor overlaps section s
// of one sample with the earlier sections of the next. Each section's operations stay in their
// order.
template <size_t NS>
void processFixed(const Biquad* q, double* w1s, double* w2s, float* x, int64_t n) {
  double a1[NS], a2[NS], b0[NS], b1[NS], b2[NS], w1[NS], w2[NS];
  for (size_t s = 0; s < NS; ++s) {
    a1[s] = q[s].a1;
    a2[s] = q[s].a2;
    b0[s] = q[s].b0;
    b1[s] = q[s].b1;
    b2[s] = q[s].b2;
    w1[s] = w1s[s];
    w2[s] = w2s[s];
  }
  for (int64_t i = 0; i < n; ++i) {
    double v = x[i];
#pragma GCC unroll 8
    for (size_t s = 0; s < NS; ++s) {
      const double w = v - a1[s] * w1[s] - a2[s] * w2[s];
      v = b0[s] * w + b1[s] * w1[s] + b2[s] * w2[s];
      w2[s] = w1[s];
      w1[s] = w;
    }
    x[i] = float(v);
  }
  for (size_t s = 0; s < NS; ++s) {
    w1s[s] = w1[s];
    w2s[s] = w2[s];
  }
}

}  // namespace

void Filter::process(float* x, int64_t n) {
  const size_t ns = sections_.size();
  switch (ns) {
    case 1: return processFixed<1>(sections_.data(), w1_.data(), w2_.data(), x, n);
    case 2: return processFixed<2>(sections_.data(), w1_.data(), w2_.data(), x, n);
    case 3: return processFixed<3>(sections_.data(), w1_.data(), w2_.data(), x, n);
    case 4: return processFixed<4>(sections_.data(), w1_.data(), w2_.data(), x, n);
    case 5: return processFixed<5>(sections_.data(), w1_.data(), w2_.data(), x, n);
    case 6: return processFixed<6>(sections_.data(), w1_.data(), w2_.data(), x, n);
    default: break;
  }
  for (int64_t i = 0; i < n; ++i) {
    double v = x[i];
    for (size_t s = 0; s < ns; ++s) {
      const Biquad& q = sections_[s];
      const double w = v - q.a1 * w1_[s] - q.a2 * w2_[s];
      v = q.b0 * w + q.b1 * w1_[s] + q.b2 * w2_[s];
      w2_[s] = w1_[s];
      w1_[s] = w;
    }
    x[i] = float(v);
  }
}

void Filter::response(const std::vector<Biquad>& sections, double freqHz, double rateHz, double* magnitude,
                      double* phase) {
  const cplx q = std::polar(1.0, -2 * M_PI * freqHz / rateHz);  // z^-1
  cplx h = 1;
  for (const Biquad& s : sections) h *= (s.b0 + s.b1 * q + s.b2 * q * q) / (1.0 + s.a1 * q + s.a2 * q * q);
  if (magnitude) *magnitude = std::abs(h);
  if (phase) *phase = std::arg(h);
}

}  // namespace iir
