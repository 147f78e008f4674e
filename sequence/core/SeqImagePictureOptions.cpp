#include "sequence/core/SeqImagePictureOptions.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/ImageLinkRecord.h"
#include "core/pref.h"

#include <QString>

#include <algorithm>

const char* const kSeqPictureSimplyAsInWindowKey = "SeqImage_PictOption_simplyAsInWindow";

namespace {

constexpr const char* kPictOptionsPrefKey = "SeqImage_PictOption";
// Byte 4 off: a frame this large cannot be composed at the window's zoom.
constexpr int64_t kPictLargestZoomedFrame = 16000000;

} // namespace

const int32_t SeqPictureOptionsDialog::kPlotTags[9] = {13, 14, 21, 25, 15, 16, 22, 26, 27};

SeqPictureOptions seqPictureOptionsDefault()
{
    SeqPictureOptions r{};
    r[0] = r[3] = r[5] = r[6] = 1;
    return r;
}

SeqPictureOptions& seqPictureOptions()
{
    static SeqPictureOptions record = seqPictureOptionsDefault();
    return record;
}

void saveSeqPictureOptions()
{
    QString s;
    for (uint8_t b : seqPictureOptions())
        s += b ? QLatin1Char('1') : QLatin1Char('0');
    Pref(kPictOptionsPrefKey).setValue(s);
}

void loadSeqPictureOptions()
{
    const QString s = Pref(kPictOptionsPrefKey).value().toString();
    if (s.size() != int(seqPictureOptions().size()))
        return;
    SeqPictureOptions r{};
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] != QLatin1Char('0') && s[i] != QLatin1Char('1'))
            return;
        r[size_t(i)] = s[i] == QLatin1Char('1') ? 1 : 0;
    }
    seqPictureOptions() = r;
}

SeqPictureImageFacts seqPictureImageFacts(BioImage* image)
{
    SeqPictureImageFacts f;
    if (!image)
        return f;
    f.hasImage = true;
    BioImage::InfoLayout layout;
    image->infoLayout(&layout);
    const int64_t bx = std::max(1, layout.binning.x), by = std::max(1, layout.binning.y);
    f.binnedFramePixels = (int64_t(layout.frameRect.s.x) / bx) * (int64_t(layout.frameRect.s.y) / by);
    f.displayMode = layout.dispMode;
    f.channelsShown = layout.channelCount;
    if (auto* disk = dynamic_cast<SeqImageOnDisk*>(image))
        f.channelsShown = disk->channelCountForMode(image->currentFrame, layout.dispMode);
    auto* seq = dynamic_cast<SeqImage*>(image);
    f.isSequence = seq != nullptr;
    f.hasRois = !seq || seq->roiList.count() > 0;
    if (seq) {
        for (int i = 0; i < SeqImage::kSeriesCount && i < 9; ++i) {
            f.plotHasData[i] = seq->series[i].arrays[0].present();
            // Each plot by its own window: the picture takes only the plot windows that show.
            const SeqImagePlotEntry* plot = seq->plotOfKind(1001 + i);
            f.plotWindowVisible[i] = plot && plot->isOpen() && plot->isVisible();
        }
    }
    // The window the image is linked to, which the picture can include.
    if (auto* disk = dynamic_cast<SeqImageOnDisk*>(image))
        f.state18 = disk->seqLink.linkedTo && isLiveLinkRecord(disk->seqLink.linkedTo);
    return f;
}

int SeqPictureOptionsDialog::byteOfTag(int32_t tag)
{
    switch (tag) {
    case 5: return 0;
    case 6: return 1;
    case 17: return 2;
    case 7: return 3;
    case 8: return 4;
    case 9: return 5;
    case 11: return 6;
    case 24: return 7;
    case 3: return 17;
    case 23: return 18;
    case 20: return 19;
    default: break;
    }
    for (int i = 0; i < 9; ++i)
        if (kPlotTags[i] == tag)
            return 8 + i;
    return -1;
}

SeqPictureOptionsDialog::SeqPictureOptionsDialog(SeqPictureOptions* record, const SeqPictureImageFacts& facts)
    : record_(record), saved_(*record), facts_(facts)
{
    refresh();
}

void SeqPictureOptionsDialog::refresh()
{
    simplyAsInWindow_ = Pref(kSeqPictureSimplyAsInWindowKey).getBool(false);
    if (simplyAsInWindow_)
        return;
    SeqPictureOptions& r = *record_;
    if (r[4]) {
        r[2] = 0;
        if (r[1])
            r[0] = 0;
    }
    if (r[2])
        r[0] = r[1] = 0;
    if (r[1])
        r[0] = 0;
}

bool SeqPictureOptionsDialog::plotAvailable(int index) const
{
    if (!facts_.isSequence)
        return true;
    return (*record_)[7] ? facts_.plotHasData[index] : facts_.plotWindowVisible[index];
}

bool SeqPictureOptionsDialog::controlEnabled(int32_t tag) const
{
    if (simplyAsInWindow_)
        return false;
    const int byte = byteOfTag(tag);
    if (byte >= 8 && byte <= 16)
        return plotAvailable(byte - 8);
    switch (tag) {
    case 17: return !(*record_)[4];
    case 5: return facts_.binnedFramePixels <= kPictLargestZoomedFrame;
    case 7: return facts_.hasRois;
    case 3: return facts_.state17;
    case 23: return facts_.state18;
    case 9:
    case 11: return !facts_.hasImage || (facts_.displayMode != 5 && facts_.channelsShown >= 2);
    default: return byte >= 0;
    }
}

bool SeqPictureOptionsDialog::controlState(int32_t tag) const
{
    const int byte = byteOfTag(tag);
    return byte >= 0 && (*record_)[size_t(byte)] != 0;
}

void SeqPictureOptionsDialog::click(int32_t tag, bool on)
{
    SeqPictureOptions& r = *record_;
    switch (tag) {
    case 5:
        r[0] = on;
        if (on)
            r[1] = r[2] = 0;
        break;
    case 6:
        r[1] = on;
        if (on)
            r[2] = 0;
        break;
    case 17:
        r[2] = on;
        break;
    case 9:
    case 11: {
        // The pair of channel choices never ends both off.
        const size_t own = tag == 9 ? 5 : 6, other = tag == 9 ? 6 : 5;
        const bool was = r[own];
        r[own] = !was;
        if (was)
            r[other] = 1;
        break;
    }
    default: {
        const int byte = byteOfTag(tag);
        if (byte >= 0)
            r[size_t(byte)] = r[size_t(byte)] ? 0 : 1;
        break;
    }
    }
    refresh();
}

statusT SeqPictureOptionsDialog::ok()
{
    return 0;
}

statusT SeqPictureOptionsDialog::cancel()
{
    *record_ = saved_;
    return 257;
}
