#pragma once
// The automatic particle thresholds: the iterative intermeans threshold (Ridler and Calvard's
// isodata), Huang and Wang's fuzzy thresholding with Shannon's entropy as the measure of
// fuzziness, and their minimum-fuzziness variant with Yager's measure (p = 2). Each works on
// a histogram of the analysed pixels and gives a threshold t: the pixels above t are the
// particles, those at or below it the background.

#include <cstdint>
#include <functional>
#include <vector>

// Hands every value to the function it is given, as often as it is called (the histograms read
// the values twice: for their range, then into their bins).
using ThresholdValues = std::function<void(const std::function<void(double)>& take)>;

struct ThresholdHistogram {
    std::vector<double> counts;    // pixels per bin, first and last bins not empty
    std::vector<double> centers;   // each bin's value
};

// The histogram of `values` (not-a-number values left out): for integer data one bin per
// integer from the smallest value to the largest, for float data `floatBins` bins of equal width
// over that range (the last one closed), each bin's value its middle. Empty for no values.
ThresholdHistogram thresholdHistogram(const ThresholdValues& values, bool integerValues, int floatBins = 256);
ThresholdHistogram thresholdHistogram(const std::vector<double>& values, bool integerValues, int floatBins = 256);

// The fuzzy measures weigh every split against every bin, so integer data spread over more than
// this many values is counted in this many bins of equal width for them.
inline constexpr int kFuzzyThresholdBins = 1024;

// The lowest bin value t (below the last bin) at which the mean of the pixels at or below t
// and that of the pixels above it average to a value in [t, t + one bin width). The only bin's
// value for one bin; 0 for an empty histogram.
double isodataThreshold(const ThresholdHistogram& h);

// The bin value t (below the last bin) that makes the image least fuzzy, the membership of a
// pixel of value g being 1 / (1 + |g - m| / C), m the mean of its class and C the range of
// the values; the lowest such t on ties. Fuzzy entropy measures with Shannon's function,
// minimum fuzziness with Yager's distance between the fuzzy set and its complement.
double fuzzyEntropyThreshold(const ThresholdHistogram& h);
double minimumFuzzinessThreshold(const ThresholdHistogram& h);

// The threshold of particle method 2 (iterative), 3 (fuzzy entropy) or 4 (minimum
// fuzziness) of the values; 0 for another method. Float data is counted in 256 bins.
double particleAutoThreshold(int32_t method, const ThresholdValues& values, bool integerValues);
double particleAutoThreshold(int32_t method, const std::vector<double>& values, bool integerValues);
