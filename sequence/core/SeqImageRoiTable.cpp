#include "sequence/core/SeqImageRoiTable.h"

#include "sequence/roi/RoiText.h"

#include <algorithm>
#include <functional>

RGBColor seqImageRoiColor(const SeqImage* seq, int64_t index)
{
    if (seq && index >= 0 && index < int64_t(seq->roiColors.size()))
        return seq->roiColors[size_t(index)];
    return RGBColor{61440, 0, 0};
}

void seqImageSetRoiColor(SeqImage* seq, int64_t index, const RGBColor& c)
{
    if (!seq || index < 0)
        return;
    if (int64_t(seq->roiColors.size()) <= index)
        seq->roiColors.resize(size_t(index) + 1, RGBColor{24576, 24576, 24576});
    seq->roiColors[size_t(index)] = c;
}

SeqImageRoiTable::SeqImageRoiTable(SeqImage* seq) : seq_(seq)
{
    if (!seq_)
        return;
    for (int64_t i = 0; i < seq_->roiList.count(); ++i)
        backup_.add(*seq_->roiList.elementAt(i));
    noted_ = activeInList();
}

int32_t SeqImageRoiTable::activeInList() const
{
    return seq_ && seq_->activeRoi >= 0 && seq_->activeRoi < seq_->roiList.count() ? seq_->activeRoi : -1;
}

int64_t SeqImageRoiTable::rowCount() const { return seq_ ? seq_->roiList.count() : 0; }

QString SeqImageRoiTable::text(int32_t column, int64_t row) const
{
    if (!seq_ || row < 0 || row >= rowCount() || column <= kColour || column > kHeight)
        return QString();
    const rectT<int> r = seqImageRoiRectInt(seq_, int32_t(row), seq_->currentFrame);
    int64_t v = 0;
    switch (column) {
    case kNumber: v = row + 1; break;
    case kLeft: v = r.minX(); break;
    case kTop: v = r.minY(); break;
    case kRight: v = r.maxX(); break;
    case kBottom: v = r.maxY(); break;
    case kWidth: v = std::abs(int64_t(r.s.x)); break;
    case kHeight: v = std::abs(int64_t(r.s.y)); break;
    default: break;
    }
    return QString::number(v);
}

bool SeqImageRoiTable::setValue(int32_t column, int64_t row, int32_t v)
{
    if (!seq_ || row < 0 || row >= rowCount() || column < kLeft || column > kHeight)
        return false;
    const rectT<int> r = seqImageRoiRectInt(seq_, int32_t(row), seq_->currentFrame);
    // The normalised edges, in 64 bits so that no edge sum wraps.
    int64_t left = r.minX(), top = r.minY();
    int64_t width = std::abs(int64_t(r.s.x)), height = std::abs(int64_t(r.s.y));
    // An edge moved to v with the opposite edge kept; past the opposite edge, the old edge stays
    // and v becomes the opposite one.
    auto moveLow = [](int64_t& low, int64_t& size, int64_t value) {
        const int64_t high = low + size;
        if (value <= high) {
            size = high - value;
            low = value;
        } else {
            size = value - low;
        }
    };
    // The far edge moved to v; left of the near edge, the near edge moves there instead and the
    // old near edge becomes the far one.
    auto moveHigh = [](int64_t& low, int64_t& size, int64_t value) {
        if (value >= low) {
            size = value - low;
        } else {
            size = low - value;
            low = value;
        }
    };
    switch (column) {
    case kLeft: moveLow(left, width, v); break;
    case kTop: moveLow(top, height, v); break;
    case kRight: moveHigh(left, width, v); break;
    case kBottom: moveHigh(top, height, v); break;
    case kWidth: width = v; break;
    case kHeight: height = v; break;
    default: return false;
    }
    Roi* replacement = new Roi(rectT<double>(double(left), double(top), double(width), double(height)));
    if (!seq_->roiList.replaceAt(replacement, row)) {
        delete replacement;
        return false;
    }
    if (redrawImage)
        redrawImage();
    return true;
}

statusT SeqImageRoiTable::addRoi()
{
    if (!seq_)
        return kErrGeneral;
    const rectT<double> r(10, 10, 40, 40);
    const statusT st = roiSetAddRect(seq_, &r, -1);
    seq_->activeRoi = int32_t(seq_->roiList.count() - 1);
    if (postToWindows)
        postToWindows(kActiveRoiMayHaveChangedCommand);
    if (redrawImage)
        redrawImage();
    return st;
}

void SeqImageRoiTable::removeRows(std::vector<int64_t> rows)
{
    if (!seq_)
        return;
    std::sort(rows.begin(), rows.end(), std::greater<int64_t>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int64_t r : rows)
        if (r >= 0 && r < seq_->roiList.count())
            seq_->roiList.deleteAt(r);
    if (redrawImage)
        redrawImage();
}

void SeqImageRoiTable::selectRow(int64_t row)
{
    if (!seq_)
        return;
    const int64_t n = seq_->roiList.count();
    seq_->activeRoi = row < 0 || n == 0 ? -1 : int32_t(std::clamp<int64_t>(row, 0, n - 1));
    if (postToWindows)
        postToWindows(kActiveRoiMayHaveChangedCommand);
}

void SeqImageRoiTable::accept() { noted_ = activeInList(); }

void SeqImageRoiTable::cancel()
{
    if (!seq_)
        return;
    while (seq_->roiList.count() > 0)
        seq_->roiList.deleteAt(seq_->roiList.count() - 1);
    for (int64_t i = 0; i < backup_.count(); ++i)
        if (!seq_->roiList.add(*backup_.elementAt(i)))
            break;
    if (redrawImage)
        redrawImage();
}

void SeqImageRoiTable::finish()
{
    if (!seq_)
        return;
    seq_->roisChanged();
    seq_->showPlotWindows(true);
    const int64_t n = seq_->roiList.count();
    seq_->activeRoi = noted_ < 0 || n == 0 ? -1 : int32_t(std::clamp<int64_t>(noted_, 0, n - 1));
    if (postToWindows)
        postToWindows(kActiveRoiMayHaveChangedCommand);
    // The image's other windows hear of the new ROIs, and the ROIs go back to its file.
    seq_->dataChanged();
}

QString SeqImageRoiTable::copyText() const
{
    if (!seq_)
        return QString();
    SeqFrameGeometry g;
    return roiListAsText(seq_->roiList, seq_->frameGeometry(&g) ? g.frameCount : 1);
}

statusT SeqImageRoiTable::pasteText(const QString& text, int format, bool perFrame)
{
    if (!seq_)
        return kErrGeneral;
    SeqFrameGeometry g;
    const statusT st =
        roiListFromText(text, format, perFrame, seq_->frameGeometry(&g) ? g.frameCount : 1, seq_->roiList);
    if (st == 0 && redrawImage)
        redrawImage();
    return st;
}
