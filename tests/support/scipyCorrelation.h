#pragma once
// Pearson's and Spearman's coefficients of pairs with their two-sided p-values from
// scipy.stats (pearsonr, spearmanr), the reference of the channel correlation's tests.

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

struct ScipyCorrelation {
    double pearson = 0, pearsonP = 0, spearman = 0, spearmanP = 0;
};

inline ScipyCorrelation scipyCorrelation(const std::vector<double>& a, const std::vector<double>& b)
{
    std::ostringstream in;
    in.precision(17);
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        in << a[i] << ' ' << b[i] << '\n';
    std::string out;
    EXPECT_TRUE(runPython("-c 'import sys, numpy as np, scipy.stats as s\n"
                          "d = np.loadtxt(sys.stdin).reshape(-1, 2)\n"
                          "p = s.pearsonr(d[:, 0], d[:, 1]); q = s.spearmanr(d[:, 0], d[:, 1])\n"
                          "print(repr(float(p[0])), repr(float(p[1])), repr(float(q[0])), repr(float(q[1])))'",
                          in.str(), &out))
        << out;
    ScipyCorrelation r;
    std::istringstream(out) >> r.pearson >> r.pearsonP >> r.spearman >> r.spearmanP;
    return r;
}
