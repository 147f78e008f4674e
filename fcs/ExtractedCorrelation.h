#pragma once
// An extracted correlation: curves that do not come from a live source but were read once
// from a correlation file (".qvcor"), pasted as text, or imported. It never recomputes its
// curves and can save them. This is the window-free document; the correlation window shows it.
//
// Correlation file (little-endian, no byte-order flag):
//   0  u32 tag 6 | 4 u32 payload length (file size - 8) | 8 f64 version 1.0 | 16 u32 group count
//   20 one group block (tag 5) per group.
// Files whose outer tag is 3 (one correlation) or 7 (one segment-mean correlation) hold that
// single block from offset 8 on; it is read into a new group with one mean.

#include "fcs/CorrelationUI.h"
#include "core/fileT.h"
#include "core/qvStatus.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class ExtractedCorrelation : public CorrelationUI {
public:
    // The groups of means are the window object's grouped means (multiList).
    QStringList pointNames;   // names of imported or pasted curves, one per point
    fileT file;               // where the curves were read from or last saved to

    ExtractedCorrelation() = default;
    ExtractedCorrelation(const ExtractedCorrelation&) = delete;

    QString pointName(int64_t index) const override;
    QString dataName() const override { return QString(); }
    bool isRecomputable() const override { return false; }
    // A document's curves are laid out as they were computed, the cross curve of two channels
    // included, whatever window shows them.
    bool isCorrelationOn() const override { return true; }
    // Curves read once: complete, and with no samples to compute them from again.
    bool isComplete() const override { return true; }
    bool isDataLoaded() const override { return false; }

    // Reads a whole correlation file from memory into `multiList` (replacing its groups).
    // 0; 266 with "format version too new!" stored when a record is newer than this program
    // reads; 260 when a count or length runs past the end of the data. Unknown outer tags read
    // nothing and give 0 (an empty document).
    statusT readBytes(const uint8_t* data, size_t size);
    // Reads the file and keeps its reference in `file`: the read failure, or readBytes' status.
    statusT openFile(const fileT& source);

    // The correlation file of the groups (tag 6, version 1.0).
    std::vector<uint8_t> fileBytes();
    // Writes the file to a new file beside the target and renames it over the target: 0, or
    // 256 for a folder, an empty path or a failed write.
    statusT writeFile(const QString& path);
    // Whether Save can write without asking for a place.
    bool hasSaveLocation();
    // The file's name, for the window title.
    QString fileTitle();

    // An autocorrelation curve from text: lines ending in carriage returns, each beginning with
    // two numbers, the lag in seconds and 1 + G. Reading stops at the first line that does not.
    // Fewer than 4 pairs: 256 and nothing changes. Otherwise one group with one mean holding
    // one correlation with one curve (lags in ms, G, peak).
    statusT pasteText(const QString& text);

    // A named curve from lag (ms) and value lists: the document's own correlation becomes one
    // point with one unit on these lags (values beyond the lags are dropped), the peak is the
    // largest value, and the name is added to the curve names.
    void setCurve(const QString& name, const std::vector<double>& lagsMs, const std::vector<double>& values);

    // One wave as Igor Pro gave it: its name, whether it could be read, its number type (4:
    // double precision) and its values.
    struct ImportedWave {
        QString name;
        bool read = false;
        int32_t numberType = 0;
        std::vector<double> values;
    };
    static constexpr int32_t kDoubleWave = 4;
    // Correlation curves from Igor Pro waves, all at once: every wave read, double precision
    // and as long as the first, one of them (its name ending in "_lapseMsec") the lags in ms;
    // else 256 and nothing changes. The document's own correlation becomes one point per other
    // wave (in the given order) over those lags, binned by `binFactor`; each wave's values are
    // its point's curve, the largest its peak, its name the point's name.
    statusT importWaves(const std::vector<ImportedWave>& waves, int32_t binFactor = 0);

    // The largest peak and the lag range of every curve (own correlation and groups).
    double largestPeak();
    void lagRange(double* tauMin, double* tauMax);
};

} // namespace qv
