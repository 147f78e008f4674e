// The IIR designs against scipy.signal (butter; bessel with norm='mag'), run by Debian's
// Python: the complex response over the band and the impulse response through the sections.
#include <gtest/gtest.h>

#include "core/iirFilter.h"
#include "tests/support/pythonPeer.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct IirCase {
    iir::Family family;
    iir::Pass pass;
    int order;
    double rate, freq, width;
};

const char* familyName(iir::Family f) { return f == iir::Family::Butterworth ? "butter" : "bessel"; }
const char* passName(iir::Pass p)
{
    return p == iir::Pass::LowPass ? "lowpass" : p == iir::Pass::HighPass ? "highpass" : "bandpass";
}

std::vector<IirCase> cases()
{
    std::vector<IirCase> c;
    for (iir::Family f : {iir::Family::Butterworth, iir::Family::Bessel})
        for (int order : {1, 2, 3, 4, 5, 6}) {
            c.push_back({f, iir::Pass::LowPass, order, 10000, 1000, 0});
            c.push_back({f, iir::Pass::HighPass, order, 10000, 300, 0});
            c.push_back({f, iir::Pass::BandPass, order, 20000, 2000, 1000});
        }
    c.push_back({iir::Family::Butterworth, iir::Pass::LowPass, 6, 50000, 20, 0});  // far below Nyquist
    c.push_back({iir::Family::Bessel, iir::Pass::HighPass, 4, 1000, 450, 0});       // near Nyquist
    return c;
}

// Runs the reference script on every case at once; false when Python or scipy is missing.
bool reference(const std::vector<IirCase>& cs, std::vector<std::vector<double>>* lines)
{
    std::string input;
    char line[256];
    for (const IirCase& c : cs) {
        std::snprintf(line, sizeof line, "%s %s %d %.17g %.17g %.17g\n", familyName(c.family), passName(c.pass),
                      c.order, c.rate, c.freq, c.width);
        input += line;
    }
    std::string out;
    if (!runPython("'" + std::string(QV_SOURCE_DIR) + "/tests/core/iirReference.py'", input, &out))
        return false;
    std::istringstream in(out);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream ls(text);
        std::vector<double> v;
        double x;
        while (ls >> x)
            v.push_back(x);
        lines->push_back(v);
    }
    return lines->size() == 2 * cs.size();
}

} // namespace

TEST(IirFilter, designsMatchScipy)
{
    const std::vector<IirCase> cs = cases();
    std::vector<std::vector<double>> ref;
    ASSERT_TRUE(reference(cs, &ref)) << "/usr/bin/python3 with scipy is needed (python3-scipy)";
    for (size_t i = 0; i < cs.size(); ++i) {
        const IirCase& c = cs[i];
        const std::string what = std::string(familyName(c.family)) + " " + passName(c.pass) + " order " +
                                 std::to_string(c.order) + " at " + std::to_string(c.freq);
        std::vector<iir::Biquad> sections;
        ASSERT_EQ(iir::design(c.family, c.pass, c.order, c.rate, c.freq, c.width, &sections), 0) << what;
        const std::vector<double>& h = ref[2 * i];
        ASSERT_EQ(h.size(), 400u);
        for (int k = 0; k < 200; ++k) {
            double mag = 0, ph = 0;
            iir::Filter::response(sections, k * c.rate / 400, c.rate, &mag, &ph);
            const std::complex<double> ours = std::polar(mag, ph), theirs(h[size_t(2 * k)], h[size_t(2 * k + 1)]);
            ASSERT_NEAR(std::abs(ours - theirs), 0.0, 1e-6) << what << " at bin " << k;
        }
        // The impulse response through the float sections.
        std::vector<float> x(300, 0.0f);
        x[0] = 1.0f;
        iir::Filter filter(sections);
        filter.process(x.data(), 300);
        const std::vector<double>& y = ref[2 * i + 1];
        ASSERT_EQ(y.size(), 300u);
        for (size_t n = 0; n < 300; ++n)
            ASSERT_NEAR(x[n], y[n], 2e-6) << what << " sample " << n;
    }
}

TEST(IirFilter, cutOffIsTheMinus3dBPoint)
{
    for (iir::Family f : {iir::Family::Butterworth, iir::Family::Bessel})
        for (int order = 1; order <= 6; ++order) {
            std::vector<iir::Biquad> s;
            ASSERT_EQ(iir::design(f, iir::Pass::LowPass, order, 10000, 500, 0, &s), 0);
            double mag = 0;
            iir::Filter::response(s, 500, 10000, &mag, nullptr);
            EXPECT_NEAR(20 * std::log10(mag), -3.0103, 1e-3) << familyName(f) << " " << order;
            iir::Filter::response(s, 0, 10000, &mag, nullptr);
            EXPECT_NEAR(mag, 1.0, 1e-9);
        }
}

TEST(IirFilter, settingsThatMakeNoFilterAreRefused)
{
    struct Bad {
        iir::Pass pass;
        int order;
        double rate, freq, width;
    } bad[] = {
        {iir::Pass::LowPass, 0, 1000, 100, 0},   {iir::Pass::LowPass, 7, 1000, 100, 0},
        {iir::Pass::LowPass, 2, 0, 100, 0},      {iir::Pass::LowPass, 2, 1000, 0, 0},
        {iir::Pass::LowPass, 2, 1000, 500, 0},   {iir::Pass::HighPass, 2, 1000, 600, 0},
        {iir::Pass::BandPass, 2, 1000, 100, 0},  {iir::Pass::BandPass, 2, 1000, 100, 200},
        {iir::Pass::BandPass, 2, 1000, 450, 200}, {iir::Pass::LowPass, 2, 1000, NAN, 0},
    };
    for (const Bad& b : bad) {
        std::vector<iir::Biquad> s;
        EXPECT_EQ(iir::design(iir::Family::Butterworth, b.pass, b.order, b.rate, b.freq, b.width, &s), 256)
            << b.order << " " << b.rate << " " << b.freq << " " << b.width;
        EXPECT_TRUE(s.empty());
    }
}
