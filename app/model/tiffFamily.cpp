#include "image/formats/BioImageTiff.h"

#include "app/model/tiffFamily.h"

#include "ephys/data/PacketLocation.h"
#include "app/model/openerHooks.h"
#include "core/pref.h"
#include "image/formats/TiffPageLayout.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

std::function<std::unique_ptr<TiffReadOptionsDialog>()>& dialogMaker()
{
    static std::function<std::unique_ptr<TiffReadOptionsDialog>()> m;
    return m;
}

// The neighbour's name exists in the same folder.
bool neighbourExists(const fileT& file, long step)
{
    fileT n(file);
    n.setupURL();
    return n.incrementNameNumber(step) == 0 && n.isExist();
}

std::function<void(const char*)>& observer()
{
    static std::function<void(const char*)> o;
    return o;
}

void tell(const char* reader)
{
    if (observer())
        observer()(reader);
}

// Two pages or more, not counting reduced-resolution copies, all of the first one's size and
// samples: pages that can be one sequence.
bool hasUniformPages(Tiff& tiff)
{
    int64_t count = 0;
    int width = 0, height = 0, samples = 0;
    for (int64_t k = 0; tiff.seekIFD(k) == 0; ++k) {
        const TiffTag* kind = tiff.findOtherTag(254);
        if (kind && (kind->value & 1) != 0)
            continue;
        const TiffInfo& info = tiff.ifds[size_t(k)];
        if (count == 0) {
            width = info.width;
            height = info.height;
            samples = tiff.samplesPerPixel;
        } else if (info.width != width || info.height != height || tiff.samplesPerPixel != samples) {
            return false;
        }
        ++count;
    }
    return count >= 2;
}

void offerWhatTheFileSays(TiffReadOptionsDialog& dialog, const QByteArray& description, bool uniformPages)
{
    const TiffReadOffer offer = tiffReadOfferOfDescription(description, uniformPages);
    if (offer.preselect)
        dialog.preselect(offer.timeLapse, true);
    if (offer.frameIntervalSec > 0)
        dialog.setText(12, QString::number(offer.frameIntervalSec, 'g', 9));
    if (offer.zIntervalUm > 0)
        dialog.setText(16, QString::number(offer.zIntervalUm, 'g', 9));
}

} // namespace

void setTiffReaderObserver(std::function<void(const char* reader)> o) { observer() = std::move(o); }

TiffReadOptionsDialog::~TiffReadOptionsDialog() = default;

TiffPagesKind tiffPagesKindOfDescription(const QByteArray& description)
{
    const QByteArray text = description.left(description.indexOf('\0') < 0 ? description.size() : description.indexOf('\0'));
    const QByteArray trimmed = text.trimmed();
    if (trimmed.startsWith('{')) {
        // tifffile: {"shape": [40, 96, 96], "axes": "TYX"}; the first axis is the pages'.
        const QJsonObject o = QJsonDocument::fromJson(trimmed).object();
        const QString axes = o.value(QStringLiteral("axes")).toString().toUpper();
        if (axes.isEmpty())
            return TiffPagesKind::Unknown;
        const bool t = axes.contains(QLatin1Char('T')), z = axes.contains(QLatin1Char('Z'));
        if (t == z)
            return TiffPagesKind::Unknown;
        return t ? TiffPagesKind::TimeLapse : TiffPagesKind::ZStack;
    }
    if (trimmed.startsWith("ImageJ=")) {
        long frames = 1, slices = 1;
        for (const QByteArray& line : trimmed.split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.startsWith("frames="))
                frames = l.mid(7).toLong();
            else if (l.startsWith("slices="))
                slices = l.mid(7).toLong();
        }
        if (frames > 1 && slices <= 1)
            return TiffPagesKind::TimeLapse;
        if (slices > 1 && frames <= 1)
            return TiffPagesKind::ZStack;
    }
    return TiffPagesKind::Unknown;
}

TiffReadOffer tiffReadOfferOfDescription(const QByteArray& description, bool uniformPages)
{
    TiffReadOffer offer;
    const TiffPageLayout layout = tiffPageLayoutOfDescription(description);
    const TiffPagesKind kind = tiffPagesKindOfDescription(description);
    if (kind != TiffPagesKind::Unknown) {
        offer.preselect = true;
        offer.timeLapse = kind == TiffPagesKind::TimeLapse;
    } else if (layout.isHyperstack()) {
        // Frames and slices (and channels) are placed by the description itself; the choice
        // shown is the one that names its frames.
        offer.preselect = true;
        offer.timeLapse = layout.frames > 1;
    } else if (uniformPages) {
        // Pages of one size with no word of what they are: as acquisition scripts write a
        // recording, one frame a page.
        offer.preselect = true;
        offer.timeLapse = true;
    }
    if (layout.known) {
        offer.frameIntervalSec = layout.frameIntervalSec;
        offer.zIntervalUm = layout.zSpacingUm;
    }
    return offer;
}

void setTiffReadOptionsDialogMaker(std::function<std::unique_ptr<TiffReadOptionsDialog>()> maker)
{
    dialogMaker() = std::move(maker);
}


bool tiffIsNumbered(const fileT& file)
{
    return neighbourExists(file, 1) || neighbourExists(file, -1);
}

statusT openTiffFamily(PacketLocation* request, const fileT* paramFile, SeqImageOnDisk** image, bool hidden)
{
    *image = nullptr;
    const bool show = !hidden;
    auto store = [&](SeqImageOnDisk* img) { *image = img; };

    // Fluoview branch.
    fileT& file = request->fileWithURL();
    std::unique_ptr<OlympusFluoviewTiff> fluoview;
    if (OlympusFluoviewTiff::isFluoviewTiff(file.url)) {
        auto fv = std::make_unique<OlympusFluoviewTiff>();
        tell("OlympusFluoviewTiff");
        openerPushCursor(8000);
        const statusT st = fv->open(request, paramFile, show, 1);
        openerPopCursor();
        if (st == 0) {
            fluoview = std::move(fv);
            if (!SeqImageOnDisk::keepOnDiskOption && fluoview->readOnDiskForShortMemory) {
                store(fluoview.release());
                return errorMessageText(QString::fromLatin1(SeqImageOnDisk::kReadOnDiskForShortMemoryText));
            }
            if (fluoview->frameCount > 1) {
                store(fluoview.release());
                return 0;
            }
        } else if (st == kErrNoMemory) {
            alertError(QString(), 0, "Memory short with an Olympus TIFF files");
        }
        // Other failures go on with the general branch, as a memory shortage does.
    }
    auto fluoviewResult = [&]() -> statusT {
        store(fluoview.release());
        return 0;
    };

    // General branch.
    Tiff tiff;
    if (const statusT st = tiff.open(file); st != 0) {
        if (fluoview)
            return fluoviewResult();
        return st;
    }
    const bool numbered = tiffIsNumbered(file);
    if (fluoview && !numbered)
        return fluoviewResult();
    const bool multiPage = tiff.lastReachedIFD() >= 1 || tiff.seekIFD(1) == 0;
    tiff.seekIFD(0);
    const bool timeStamped = tiff.dateTime(nullptr) > 0;
    QByteArray description;
    if (const TiffTag* d = tiff.findOtherTag(270); d && !d->bytes.empty())
        description = QByteArray(d->bytes.data(), qsizetype(d->bytes.size()));
    const bool uniform = multiPage && !numbered && hasUniformPages(tiff);
    tiff.close();
    Global(QStringLiteral("tiffMultiframeNumberedFiles")).setValue(numbered);

    if (numbered || multiPage) {
        auto series = std::make_unique<BioImageTiffMultifile>();
        if (numbered)
            tell("BioImageTiffMultifile condition file");
        if (numbered && series->openWithConditionFile(file, nullptr, true) == 0) {
            fluoview.reset();
            store(series.release());
            return 0;
        }
        std::unique_ptr<TiffReadOptionsDialog> dialog = dialogMaker() ? dialogMaker()() : nullptr;
        if (dialog) {
            if (fluoview && fluoview->windowOpen)
                dialog->placeBeside(fluoview.get());
            // A multi-page file opens as one sequence, of the kind its description names, unless
            // the user chooses otherwise.
            if (multiPage && !numbered)
                offerWhatTheFileSays(*dialog, description, uniform);
            QUrl second;
            for (;;) {
                const int asStack = numbered ? Pref(QStringLiteral("tiffNumberedFileAsStack")).intValue(0) : 0;
                auto showTags = [&](std::initializer_list<int> tags, bool on) {
                    for (int t : tags)
                        dialog->showControl(t, on);
                };
                if (numbered && asStack == 0) {
                    if (multiPage)
                        showTags({10, 12}, false);
                    if (multiPage && timeStamped)
                        showTags({20}, false);
                    if (timeStamped)
                        showTags({21}, false);
                    showTags({13, 16}, true);
                } else if (numbered && multiPage) {
                    showTags({10, 12, 20}, true);
                    if (timeStamped)
                        showTags({21}, false);
                    showTags({13, 16}, true);
                } else if (numbered) {
                    showTags({10, 12, 13, 16, 20, 21}, false);
                } else {
                    showTags({10, 12, 20}, true);
                    if (timeStamped)
                        showTags({21}, false);
                    showTags({13, 16}, true);
                }
                Global(QStringLiteral("DialogReadTiffFormat_hideBox1")).setValue(numbered && (asStack == 0 || !multiPage));
                dialog->setText(31, second.isEmpty() ? QString("") : QFileInfo(second.path()).fileName());

                const int item = dialog->waitForItem();
                if (item == 2) {
                    dialog->close();
                    if (fluoview)
                        store(fluoview.release());
                    return kErrCancel;
                }
                if (item == 13)
                    Pref(QStringLiteral("tiffMultiframeTimeLapse")).setValue(true);
                else if (item == 21)
                    Pref(QStringLiteral("tiffMultiframeTimeLapse")).setValue(false);
                else if (item == 30) {
                    if (dialog->isChecked(30)) {
                        QUrl picked;
                        const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.url.toLocalFile()).absolutePath());
                        if (dialog->chooseSecondFile(folder, &picked) == 1)
                            second = picked;
                    } else {
                        second = QUrl();
                    }
                } else if (item == 1) {
                    break;
                }
            }
            dialog->commitEditing();
            if (numbered && Pref(QStringLiteral("tiffNumberedFileAsStack")).intValue(0) == 0) {
                dialog->greyOutOK();
                const bool timeLapse = Pref(QStringLiteral("tiffMultiframeTimeLapse")).getBool(false);
                const double interval = Pref(QStringLiteral("tiffMultiframeTimeIntervalSec")).floatValue(0);
                const bool split = Pref(QStringLiteral("tiffMultiframeSplitTo2ChanSw")).getBool(false);
                const double zInterval = Pref(QStringLiteral("tiffMultiframeZintervalUm")).floatValue(0);
                tell("BioImageTiffMultifile");
                if (series->openSeries(file, timeLapse, split, paramFile, show, interval, -1.0, zInterval) == 0) {
                    dialog->close();
                    fluoview.reset();
                    store(series.release());
                    return 0;
                }
            }
            series.reset();
            dialog->close();
            if (fluoview)
                return fluoviewResult();

            if (multiPage && Pref(QStringLiteral("tiffMultiframeInSingleSeg")).getBool(false)) {
                auto frames = std::make_unique<BioImageTiffMultiFrame>();
                tell("BioImageTiffMultiFrame");
                const bool timeLapse = Pref(QStringLiteral("tiffMultiframeTimeLapse")).getBool(false);
                const double interval = Pref(QStringLiteral("tiffMultiframeTimeIntervalSec")).floatValue(0);
                const double zInterval = Pref(QStringLiteral("tiffMultiframeZintervalUm")).floatValue(0);
                const statusT st = frames->openFrames(file, paramFile, show, timeLapse ? &interval : nullptr,
                                                      timeLapse ? nullptr : &zInterval, second.isEmpty() ? nullptr : &second);
                if (st != 0)
                    return st;
                store(frames.release());
                return 0;
            }
        } else if (fluoview) {
            return fluoviewResult();
        }
    }

    // A single TIFF, also a multi-page file opened page by page.
    auto single = std::make_unique<BioImageTiff>();
    tell("BioImageTiff");
    const statusT st = single->open(request, paramFile, show, 0);
    if (st != 0)
        return st;
    store(single.release());
    return 0;
}
