#include "sequence/measure/SeqImageClusterAnalysis.h"

#include "sequence/measure/SeqImageClusterSamples.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "core/pref.h"

#include <algorithm>
#include <cmath>

namespace {

Pref clusterPref(const char* key) { return Pref(QString::fromLatin1(key)); }

const char* const kClusterTargetKeys[3] = {"ClusterAnalysisGmmTargetCh1", "ClusterAnalysisGmmTargetCh2",
                                           "ClusterAnalysisGmmTargetCh3"};

} // namespace

ClusterAnalysisSettings ClusterAnalysisSettings::load()
{
    ClusterAnalysisSettings s;
    s.targetRoiOrPix = clusterPref("ClusterAnalysisTragetRoiOrPix").intValue(0);
    s.pixelBin = clusterPref("ClusterAnalysisPixelBin").intValue(1);
    s.backFixed = clusterPref("ClusterAnalysisBackFixed").getBool(false);
    s.histWinN = clusterPref("ClusterAnalysisHistWinN").intValue(10);
    s.chan2RoiExpandFactor = clusterPref("ClusterAnalysisChan2RoiExpandFactor").floatValue(1.0f);
    s.histoLineWidth = clusterPref("ClusterAnalysis_histoLineWidth").doubleValue(1);
    s.dotplotLineWidth = clusterPref("ClusterAnalysis_dotplotLineWidth").doubleValue(2);
    s.gmm = clusterPref("ClusterAnalysisGmm").getBool(false);
    for (int c = 0; c < 3; ++c)
        s.gmmTarget[size_t(c)] = clusterPref(kClusterTargetKeys[c]).getBool(false);
    s.gmmClusterN = clusterPref("ClusterAnalysis_gmmClursterN").intValue(0);
    s.gmmKmIter = clusterPref("ClusterAnalysis_gmmKmIter").intValue(10);
    s.gmmEmIter = clusterPref("ClusterAnalysis_gmmEmIter").intValue(5);
    s.gmmVarFloor = clusterPref("ClusterAnalysis_gmmVarFloor").doubleValue(0);
    s.gmmMethod = clusterPref("ClusterAnalysis_gmmMethod").intValue(0);
    s.gmmDistLearn = clusterPref("ClusterAnalysis_gmmDistLearn").intValue(0);
    s.gmmDistAssign = clusterPref("ClusterAnalysis_gmmDistAssign").intValue(0);
    s.gmmSeedMode = clusterPref("ClusterAnalysis_gmmSeedMode").intValue(0);
    return s;
}

void ClusterAnalysisSettings::store() const
{
    clusterPref("ClusterAnalysisTragetRoiOrPix").setValue(targetRoiOrPix);
    clusterPref("ClusterAnalysisPixelBin").setValue(pixelBin);
    clusterPref("ClusterAnalysisBackFixed").setValue(backFixed);
    clusterPref("ClusterAnalysisHistWinN").setValue(histWinN);
    clusterPref("ClusterAnalysisChan2RoiExpandFactor").setValue(chan2RoiExpandFactor);
    clusterPref("ClusterAnalysisGmm").setValue(gmm);
    for (int c = 0; c < 3; ++c)
        clusterPref(kClusterTargetKeys[c]).setValue(gmmTarget[size_t(c)]);
    clusterPref("ClusterAnalysis_gmmClursterN").setValue(gmmClusterN);
    clusterPref("ClusterAnalysis_gmmKmIter").setValue(gmmKmIter);
    clusterPref("ClusterAnalysis_gmmEmIter").setValue(gmmEmIter);
    clusterPref("ClusterAnalysis_gmmVarFloor").setValue(gmmVarFloor);
    clusterPref("ClusterAnalysis_gmmMethod").setValue(gmmMethod);
    clusterPref("ClusterAnalysis_gmmDistLearn").setValue(gmmDistLearn);
    clusterPref("ClusterAnalysis_gmmDistAssign").setValue(gmmDistAssign);
    clusterPref("ClusterAnalysis_gmmSeedMode").setValue(gmmSeedMode);
}

SeqImageClusterAnalysis::SeqImageClusterAnalysis(SeqImageOnDisk* seq, int64_t channelCount)
    : settings(ClusterAnalysisSettings::load()), seq_(seq), actualChanN_(std::clamp<int64_t>(channelCount, 0, 3)),
      mean_(size_t(actualChanN_))
{
}

void SeqImageClusterAnalysis::setMean(std::vector<std::vector<float>> mean)
{
    mean.resize(size_t(actualChanN_));
    mean_ = std::move(mean);
    needsCalcBase = false;
}

void SeqImageClusterAnalysis::calcBase()
{
    needsCalcBase = false;
    if (!seq_)
        return;
    if (!isTargetPixel()) {
        std::vector<std::vector<float>> m = clusterRoiSamples(seq_, settings.chan2RoiExpandFactor);
        m.resize(size_t(actualChanN_));
        mean_ = std::move(m);
        return;
    }
    const int type = seq_->pixelType;
    if (type < 1 || type > 7)
        return;
    const rectT<int> rect = seq_->subregionRect(0);
    // The mask's 64-bit words hold pixel i at bit i mod 8 of byte i / 8 on this little-endian host.
    const auto* exclude = reinterpret_cast<const uint8_t*>(seq_->mask.bitPlane(0));
    for (int64_t c = 0; c < actualChanN_; ++c) {
        const void* px = seq_->frameData(seq_->currentFrame, c, 0, 0, 0, false, nullptr);
        mean_[size_t(c)] = px ? binFramePixels(px, type, settings.pixelBin, rect, exclude) : std::vector<float>();
    }
}

QString SeqImageClusterAnalysis::calcGmm()
{
    gmmNeedsCalc = false;
    std::vector<int> targets;
    if (settings.gmm)
        for (int c = 0; c < int(actualChanN_); ++c)
            if (settings.gmmTarget[size_t(c)])
                targets.push_back(c);
    if (targets.empty()) {
        gmm_.reset();
        return QString();
    }
    if (!gmm_)
        gmm_ = std::make_unique<GmmClusterRec>();
    const int64_t count = n();
    arma::mat data(targets.size(), arma::uword(count));
    for (size_t t = 0; t < targets.size(); ++t) {
        const std::vector<float>& v = mean_[size_t(targets[t])];
        for (int64_t j = 0; j < count; ++j)
            data(t, arma::uword(j)) = j < int64_t(v.size()) ? double(v[size_t(j)]) : 0.0;
    }
    QString out;
    gmmLearnAndAssign(*gmm_, data, settings.gmmClusterN, gmmIsDiag(), settings.gmmDistLearn == 0,
                      settings.gmmDistAssign == 0, settings.gmmSeedMode, settings.gmmKmIter, settings.gmmEmIter, &out,
                      settings.gmmVarFloor);
    if (gmm_->valid)
        classified_ = gmmClassify(mean_, *gmm_);
    return out.isNull() ? QStringLiteral("") : out;
}

bool SeqImageClusterAnalysis::canKeepExisting(bool diag) const
{
    return gmm_ && (diag ? gmm_->gmmDiag.means.n_elem > 0 : gmm_->gmmFull.means.n_elem > 0);
}

bool SeqImageClusterAnalysis::isChannelsValid(vec2<int> ch) const
{
    return ch.x >= 0 && ch.y >= 0 && ch.x < actualChanN_ && ch.y < actualChanN_;
}

vec2<double> SeqImageClusterAnalysis::rangeOf(int c) const
{
    return c >= 0 && c < 3 ? range[size_t(c)] : vec2<double>(0, 0);
}

float SeqImageClusterAnalysis::backval(int c) const { return c >= 0 && c < 3 ? back[size_t(c)] : 0.0f; }

int SeqImageClusterAnalysis::histBins() const
{
    // A typed bin count of billions would allocate gigabytes for a histogram nobody can read.
    return std::min(settings.histWinN, kClusterMaxHistBins);
}

std::vector<long> SeqImageClusterAnalysis::histogram(int c) const
{
    if (c < 0 || c >= actualChanN_)
        return {};
    const std::vector<float>& v = mean_[size_t(c)];
    return rangeHistogram(v.data(), int64_t(v.size()), rangeOf(c), histBins());
}

int SeqImageClusterAnalysis::testCluster(vec2<int> ch, vec2<double> p, double r) const
{
    if (!gmmAvail() || gmm_->clusterN < 2 || !isChannelsValid(ch) || size_t(std::max(ch.x, ch.y)) >= classified_.size())
        return -1;
    const float px = float(p.x), py = float(p.y), r2 = float(r * r);
    const auto& xs = classified_[size_t(ch.x)];
    const auto& ys = classified_[size_t(ch.y)];
    for (int k = gmm_->clusterN - 1; k >= 0; --k) {
        if (size_t(k) >= xs.size() || size_t(k) >= ys.size() || size_t(k) >= gmm_->count.size())
            continue;
        const size_t n = std::min({size_t(gmm_->count[size_t(k)]), xs[size_t(k)].size(), ys[size_t(k)].size()});
        for (size_t j = 0; j < n; ++j) {
            const float dx = xs[size_t(k)][j] - px, dy = ys[size_t(k)][j] - py;
            if (dx * dx + dy * dy <= r2)
                return k;
        }
    }
    return -1;
}

QString SeqImageClusterAnalysis::logHeader() const { return gmmLogHeader(gmmIsDiag()); }

QString SeqImageClusterAnalysis::logOfChan(int c, int k) const
{
    if (!gmmAvail() || c < 0 || size_t(c) >= classified_.size() || k < 0 || size_t(k) >= classified_[size_t(c)].size())
        return QString();
    const unsigned count = size_t(k) < gmm_->count.size() ? gmm_->count[size_t(k)] : 0u;
    return gmmLogOfChanCluster(classified_[size_t(c)][size_t(k)], c, k, count, backval(c));
}

QString SeqImageClusterAnalysis::logOfChan(int c) const
{
    if (!gmmAvail())
        return QStringLiteral("error");
    QString s;
    for (int k = 0; k < gmm_->clusterN; ++k)
        s += logOfChan(c, k);
    return s;
}

QString SeqImageClusterAnalysis::log() const
{
    QString s = logHeader();
    for (size_t c = 0; c < classified_.size(); ++c)
        s += logOfChan(int(c));
    return s;
}

QString SeqImageClusterAnalysis::histogramCsv(const QString& fileName) const
{
    QString s = fileName + QLatin1Char('\n');
    const int N = histBins();
    for (int c = 0; c < int(actualChanN_); ++c) {
        const vec2<double> r = rangeOf(c);
        s += QString::asprintf("ch%d", c);
        // A background typed as "nan" or beyond a long's range must not reach the conversion.
        const float b = backval(c);
        const long backInt = std::isfinite(b) && std::fabs(b) < 9.2e18f ? long(b) : 0;
        s += QString::asprintf("\tback: %ld\t< %.1f\t", backInt, r.x);
        for (int i = 0; i + 3 <= N; ++i)
            s += QString::asprintf("%.1f\t", r.x + i * (r.y - r.x) / (N - 2));
        s += QString::asprintf(">%.1f\n\t\t", r.y);
        const std::vector<long> h = histogram(c);
        for (size_t i = 0; i < h.size(); ++i)
            s += QString::asprintf(i + 1 < h.size() ? "%ld\t" : "%ld\n", h[i]);
    }
    return s;
}
