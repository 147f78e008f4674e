#include "sequence/core/SeqImageRoiText.h"

#include "sequence/roi/RoiText.h"
#include "sequence/core/SeqImage.h"

#include <algorithm>

RoiTextPasteboard& roiTextPasteboard()
{
    static RoiTextPasteboard board;
    return board;
}

int& roiTextImportFormat()
{
    static int format = 1;
    return format;
}

bool roiTextPerFrameEnabled(int64_t records, int64_t frames) { return frames >= 2 && records >= 2 * frames; }

namespace {

int64_t roiTextFrameCount(const SeqImage* seq)
{
    SeqFrameGeometry g;
    return seq && seq->frameGeometry(&g) ? std::max<int64_t>(g.frameCount, 1) : 1;
}

} // namespace

QString roiSetText(const SeqImage* seq)
{
    return seq ? roiListAsText(seq->roiList, roiTextFrameCount(seq)) : QString();
}

void roiSetCopyAsText(SeqImage* seq)
{
    if (seq && roiTextPasteboard().setString)
        roiTextPasteboard().setString(roiSetText(seq));
}

statusT roiSetPasteText(SeqImage* seq)
{
    const RoiTextPasteboard& board = roiTextPasteboard();
    return roiSetPasteTextFrom(seq, board.string ? board.string() : QString(), board.chooseFormat);
}

statusT roiSetPasteTextFrom(SeqImage* seq, const QString& text, const RoiImportFormatChooser& choose)
{
    if (!seq)
        return kErrGeneral;
    const int64_t records = int64_t(roiTextRecords(text).size());
    if (records == 0)
        return errorMessage("No text data in the clipboard for ROI");
    const int64_t frames = roiTextFrameCount(seq);
    const bool perFrameEnabled = roiTextPerFrameEnabled(records, frames);
    int format = roiTextImportFormat() == 2 ? 2 : 1;
    bool perFrame = false;
    if (!choose || !choose(&format, &perFrame, perFrameEnabled))
        return kErrCancel;
    format = format == 2 ? 2 : 1;
    roiTextImportFormat() = format;
    // A box the dialog did not offer cannot be on.
    perFrame = perFrame && perFrameEnabled;
    // The text is checked whole before the ROIs are replaced.
    if (const statusT st = roiListFromText(text, format, perFrame, frames, seq->roiList); st != 0)
        return st;
    return seq->roisChanged();
}
