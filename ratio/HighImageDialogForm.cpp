#include "ratio/HighImageDialogForm.h"

#include "core/fileT.h"
#include "core/pref.h"
#include "core/sprintfNS.h"
#include "ratio/HighImage.h"
#include "ratio/SweepLoad.h"
#include "image/core/BioImageMask.h"
#include "sequence/core/SeqImageBackgroundPref.h"
#include "sequence/core/SeqImageOffline.h"

#include "ephys/data/PacketLocation.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

bool hiFileExists(const SweepRef& r) { return !r.path.isEmpty() && QFileInfo(r.path).isFile(); }

// A location names a record unless it is empty or names a folder.
bool hiIsSet(const SweepRef& r) { return !r.path.isEmpty() && !QFileInfo(r.path).isDir(); }

// The geometry differences that refuse an autofluorescence sweep (source 26) or an external
// autofluorescence image (source 63), whose timing may differ.
constexpr int kHiAutoflMask = 30, kHiExternalMask = 28;
int hiAutoflMask(int source) { return source == 63 ? kHiExternalMask : kHiAutoflMask; }

QString hiFileName(const SweepRef& r) { return QFileInfo(r.path).fileName(); }

// The image's background method as the dialog's modes: 6 fixed values, 5 the last ROI, 4 the
// background frame (the switch the corrections and measurements subtract it by), 8 none.
int32_t hiBackgroundMode(const SeqImage* image)
{
    const int32_t mode = seqBackgroundMode(image);
    if (mode == 6 || mode == 5)
        return mode;
    return image && image->stored.backgroundSwitchB ? 4 : 8;
}

QString hiAveragingText(size_t n) { return n > 0 ? QStringLiteral("averaging %1 sweeps").arg(n + 1) : QStringLiteral("not averaging"); }

constexpr int kHiModeTags[7] = {15, 16, 47, 54, 17, 18, 34};

// The record the reference image names (its file and packet), also once its picture was put
// away; an empty path when it names none.
SweepRef hiReferenceRecord(SeqImageOffline::RefImage* ref)
{
    if (!ref)
        return SweepRef{};
    fileT f(ref->file);
    f.setupURL();
    return SweepRef{f.url.toLocalFile(), std::max<int64_t>(0, ref->packetPosition()), QString()};
}

} // namespace

std::function<statusT(bool several, std::vector<SweepRef>* chosen)>& HighImageDialogForm::sweepChooser()
{
    static std::function<statusT(bool, std::vector<SweepRef>*)> chooser;
    return chooser;
}

HighImageDialogForm::HighImageDialogForm(HighImage* owner) : owner_(owner)
{
    if (!owner_)
        return;
    settings = owner_->settings;
    sweeps = owner_->sweeps;
    {
        fileT own(owner_->file);
        own.setupURL();
        dataSweep = SweepRef{own.url.toLocalFile(), std::max<int64_t>(0, owner_->packetPosition()),
                             owner_->dataIDString().left(10)};
    }
    settings.autoflImageFrame0 = sweeps.autoflImageFrame0;
    settings.autoflImageFrameN = sweeps.autoflImageFrameN;
    const bool single = owner_->chanN == 1;
    state.twoChannel = (single && (owner_->stored.firstF2 || owner_->stored.lastF2 != 0)) || owner_->chanN >= 2;
    state.channelCount = owner_->chanN;
    state.backgroundMode = settings.autoflMode != 0 ? 8 : hiBackgroundMode(owner_);
    std::copy(owner_->stored.backgroundValue, owner_->stored.backgroundValue + 4, state.fixedBackground);
    state.autoMask = owner_->ratio.autoMask;
    std::copy(owner_->autoMaskThres, owner_->autoMaskThres + 5, state.autoMaskThres);
    state.cutoffDimmPixel = owner_->ratio.cutoffDimmPixel;
    state.ignoreMaskedPixels = owner_->ignoreMaskedPixels;
    state.firstDataFrame = owner_->leadingExtraFrames() + ((owner_->stored.firstF2 && single) ? 1 : 0);
    state.lastFrameIndex = owner_->frameCount - 1 - ((owner_->stored.lastF2 != 0 && single) ? 1 : 0);
    backgroundSource = settings.autoflMode == 2 ? 63
                       : settings.autoflMode == 1 ? 26
                       : state.backgroundMode == 6 ? 36
                       : state.backgroundMode == 5 ? 52
                       : state.backgroundMode == 4 ? 56
                                                   : 38;
    if (SeqImageOffline::RefImage* ref = owner_->referenceImageIfMade())
        useReferenceImage = ref->dataLoaded;
    savedMask_ = std::make_unique<BioImageMask>(owner_);
    savedMask_->copyPlanesFrom(owner_->mask);
    savedUnmix_ = owner_->correction.unmix;
    savedCrosstalk_.assign(std::begin(owner_->stored.crosstalk), std::end(owner_->stored.crosstalk));
    fillNumbers();
    validateSweeps();
    // The crosstalk controls present these keys: whether the image has channels to mix, the
    // switch, the two-variable layout and, with the switch on, each parameter.
    Global(QStringLiteral("BioImageCrosstalkEnable")).setValue(owner_->chanN > 1);
    Global(QStringLiteral("BioImageCrosstalk")).setValue(owner_->correction.unmix);
    Global(QStringLiteral("BioImageCaConcCrosstalk2var")).setValue(owner_->chanN < 3);
    if (owner_->correction.unmix) {
        for (size_t i = 0; i < std::size(owner_->stored.crosstalk); ++i)
            Pref(sprintfNS("BioImageCaConcCrosstalkParam%d", int(i))).setValue(double(owner_->stored.crosstalk[i]));
    } else {
        // With the correction off the edits offer the coefficients last used (kept in the
        // preference file), which switching it on hands to this image; a coefficient never
        // stored shows the image's own. Nothing is written here.
        for (int i = 0; i < 9; ++i) {
            const QVariant kept = Pref(sprintfNS("BioImageCaConcCrosstalkParam%d", i)).value();
            const double v = kept.isValid() ? variantDoubleValue(kept) : NAN;
            if (std::isfinite(v))
                numbers_[200 + i] = std::clamp(v, 0.0, 5.0);
        }
    }
}

void HighImageDialogForm::fillNumbers()
{
    numbers_[68] = double(state.firstDataFrame + settings.base1stLastSqOmitHead + 1);
    numbers_[48] = double(settings.base1stLastSqFr0) + 1;
    numbers_[50] = double(settings.base1stLastSqFr1) + 1;
    numbers_[69] = double(state.lastFrameIndex - settings.base1stLastSqOmitTail + 1);
    numbers_[20] = double(settings.autoflFactor);
    numbers_[37] = state.fixedBackground[0];
    numbers_[27] = state.fixedBackground[1];
    numbers_[74] = state.fixedBackground[2];
    numbers_[73] = state.fixedBackground[3];
    const int thresholdTags[4] = {67, 78, 79, 82};
    for (int c = 0; c < 4; ++c)
        numbers_[thresholdTags[c]] = std::trunc(double(state.autoMaskThres[c]));
    numbers_[31] = double(settings.autoflImageFrame0 + 1);
    numbers_[23] = double(settings.autoflImageFrameN);
    for (int i = 0; i < 9; ++i)
        numbers_[200 + i] = owner_ ? double(owner_->stored.crosstalk[i]) : 0.0;
}

HighImageDialogForm::~HighImageDialogForm() = default;

void HighImageDialogForm::previewThreshold(int tag, double value, bool buttonDown)
{
    const int channel = tag == 67 ? 0 : tag == 78 ? 1 : tag == 79 ? 2 : tag == 82 ? 3 : -1;
    if (!owner_ || channel < 0 || !savedMask_)
        return;
    if (buttonDown) {
        const int64_t z = std::min(owner_->currentZSlice(), std::max<int64_t>(owner_->zCount - 1, 0));
        owner_->mask.makeByThreshold(owner_->currentFrame, channel, z, owner_->channelDisplayMin(channel) + value);
    } else {
        owner_->mask.copyPlanesFrom(*savedMask_);
    }
    owner_->setNeedsRedisplay();
}

bool HighImageDialogForm::isOn(int tag) const
{
    for (int m = 0; m < 7; ++m)
        if (kHiModeTags[m] == tag)
            return settings.baselineMode == m;
    switch (tag) {
    case 75: return settings.eachPixel;
    case 33: return settings.useHeadRange;
    case 64: return settings.useTailRange;
    case 42: return settings.keepBaselineFit;
    case 28: return settings.keepBaselineFit && settings.fitOnly;
    case 46: return settings.markFailedBaselinePixels;
    case 43: return settings.divideByBaseline;
    case 65: return !settings.divideByBaseline;
    case 38: case 52: case 56: case 36: case 26: case 63: return backgroundSource == tag;
    case 44: return settings.autoflFitted;
    case 45: return settings.markUnfittedAutoflPixels;
    case 24: return state.cutoffDimmPixel;
    case 29: return state.ignoreMaskedPixels;
    case 66: return state.autoMask;
    case 10: return useReferenceImage;
    case 199: return owner_ && owner_->correction.unmix;
    default: return false;
    }
}

double HighImageDialogForm::number(int tag) const
{
    const auto it = numbers_.find(tag);
    return it == numbers_.end() ? 0.0 : it->second;
}

QString HighImageDialogForm::text(int tag) const
{
    switch (tag) {
    case 5: return dataSweep.dataId;
    case 40: return hiAveragingText(sweeps.dataAveraged.size());
    case 58: return hiAveragingText(sweeps.baseline.averaged.size());
    case 61: return hiAveragingText(sweeps.autofl.averaged.size());
    case 7: return sweeps.baseline.sweep.dataId;
    case 9: return sweeps.autofl.sweep.dataId;
    case 11: {
        if (!referenceChoice.path.isEmpty())
            return referenceChoice.dataId;
        SeqImageOffline::RefImage* ref = owner_ ? owner_->referenceImageIfMade() : nullptr;
        // Put away, it still names its record, which switching it on again reads back.
        return ref && (ref->dataLoaded || hiIsSet(hiReferenceRecord(ref))) ? ref->dataIDString().left(10) : QString();
    }
    default: return QString();
    }
}

bool HighImageDialogForm::isShown(int tag) const
{
    const int m = settings.baselineMode, s = backgroundSource;
    const bool fit = m >= 4 && m <= 6, firstLast = m >= 1 && m <= 3;
    switch (tag) {
    case 41: return !sweeps.dataAveraged.empty();
    // Emptying the autofluorescence sweep's averaged list is offered whenever it is the source.
    case 62: return s == 26;
    // Emptying the baseline's averaged list is offered in every fit mode.
    case 7: case 13: case 57: case 59: return fit;
    case 68: case 48: case 49: return firstLast && settings.useHeadRange;
    case 50: case 69: case 51: return firstLast && settings.useTailRange;
    case 61: case 60: case 44: case 45: return s == 26;
    case 30: case 31: case 32: case 23: return s == 63;
    case 9: case 19: case 20: return s == 26 || s == 63;
    case 25: case 37: return s == 36;
    case 22: case 27: return s == 36 && state.twoChannel;
    case 72: case 74: return s == 36 && state.channelCount >= 3;
    case 71: case 73: return s == 36 && state.channelCount >= 4;
    case 76: case 78: return state.channelCount >= 2;
    case 81: case 79: return state.channelCount >= 3;
    case 80: case 82: return state.channelCount >= 4;
    default: return true;
    }
}

bool HighImageDialogForm::isEnabled(int tag) const
{
    const int m = settings.baselineMode;
    const bool fit = m >= 4 && m <= 6, firstLast = m >= 1 && m <= 3;
    switch (tag) {
    case 33: case 64: return firstLast;
    case 42: case 46: return fit;
    case 28: return m != 0 && settings.keepBaselineFit;
    case 43: case 65: return m != 0 && settings.eachPixel;
    case 75: return m != 0;
    case 45: return backgroundSource == 26;
    case 14: return backgroundSource == 26 || backgroundSource == 63;
    default: return true;
    }
}

void HighImageDialogForm::setNumber(int tag, double value)
{
    numbers_[tag] = value;
    if (owner_ && tag >= 200 && tag <= 208) {
        // The image's crosstalk coefficients, which the correction unmixes with.
        owner_->stored.crosstalk[tag - 200] = float(value);
        owner_->setNeedsRedisplay();
    }
}

bool HighImageDialogForm::limits(int tag, double* lo, double* hi) const
{
    const double first = double(state.firstDataFrame) + 1, last = double(state.lastFrameIndex) + 1;
    switch (tag) {
    case 48: *lo = number(68), *hi = last; return true;
    case 50: *lo = first, *hi = number(69); return true;
    case 68: *lo = first, *hi = number(48); return true;
    case 69: *lo = number(50), *hi = last; return true;
    default: return false;
    }
}

SeqImageOnDisk* HighImageDialogForm::dataSweepImage() const
{
    return chosenDataSweep_ ? static_cast<SeqImageOnDisk*>(chosenDataSweep_.get()) : owner_;
}

int HighImageDialogForm::checkSweep(SweepRef* ref) const
{
    SeqImageOnDisk header;
    if (!dataSweepImage() || readSweepHeader(ref, &header) != 0)
        return kGeomMissing;
    return compareImageGeometry(dataSweepImage(), &header);
}

void HighImageDialogForm::validateSweeps()
{
    if (!owner_)
        return;
    std::vector<SweepRef> kept;
    for (SweepRef r : sweeps.dataAveraged)
        if (checkSweep(&r) == 0)
            kept.push_back(r);
    sweeps.dataAveraged = kept;
    if (SweepRef r = sweeps.baseline.sweep; checkSweep(&r) != 0)
        sweeps.baseline.clear();
    else
        sweeps.baseline.sweep.dataId = r.dataId;
    if (!hiIsSet(sweeps.baseline.sweep) && settings.baselineMode >= 4 && settings.baselineMode <= 6)
        settings.baselineMode = 0;
    if (SweepRef r = sweeps.autofl.sweep; checkSweep(&r) & hiAutoflMask(backgroundSource))
        sweeps.autofl.clear();
    else
        sweeps.autofl.sweep.dataId = r.dataId;
    if (!hiIsSet(sweeps.autofl.sweep) && (backgroundSource == 26 || backgroundSource == 63))
        backgroundSource = 38;
}

HighImageDialogForm::SweepPanelReference& HighImageDialogForm::sweepPanelReference()
{
    static SweepPanelReference reference;
    return reference;
}

namespace {

// Runs the sweep chooser with the panel comparing its records with `image`.
statusT hiChooseAgainst(SeqImageOnDisk* image, int refused, bool several, std::vector<SweepRef>* chosen)
{
    const auto& chooser = HighImageDialogForm::sweepChooser();
    if (!chooser)
        return kErrCancel;
    HighImageDialogForm::SweepPanelReference& reference = HighImageDialogForm::sweepPanelReference();
    const HighImageDialogForm::SweepPanelReference before = reference;
    reference = {image, refused | kGeomMissing};
    const statusT st = chooser(several, chosen);
    reference = before;
    return st;
}

} // namespace

statusT HighImageDialogForm::chooseInto(SweepLocation* loc, int mask, bool askRegion)
{
    std::vector<SweepRef> chosen;
    if (hiChooseAgainst(dataSweepImage(), mask, false, &chosen) != 0 || chosen.empty())
        return kErrCancel;
    SweepRef pick = chosen.front();
    const int flags = checkSweep(&pick);
    if (flags & mask) {
        alertError(QString(), 0, "Data format of %@ is incompatible!", hiFileName(pick));
        return kErrCancel;
    }
    if (askRegion && (flags & kGeomRegion) &&
        alertError(QString(), 1, "The format of autofluorescent file is not compatible. Use it anyway?") == kErrCancel)
        return kErrCancel;
    loc->sweep = pick;
    return 0;
}

void HighImageDialogForm::addAveraged(SweepLocation* loc, std::vector<SweepRef>* list, int mask)
{
    std::vector<SweepRef> chosen;
    if (hiChooseAgainst(dataSweepImage(), mask, true, &chosen) != 0)
        return;
    for (SweepRef& r : chosen) {
        if (checkSweep(&r) & mask) {
            alertError(QString(), 0, "Data format incompatible! (%@)", hiFileName(r));
            continue;
        }
        // An empty location takes the first record; the others are averaged with it.
        if (loc && loc->sweep.path.isEmpty())
            loc->sweep = r;
        else
            list->push_back(r);
    }
}

void HighImageDialogForm::chooseDataSweep()
{
    std::vector<SweepRef> chosen;
    const auto& chooser = sweepChooser();
    if (!chooser || chooser(false, &chosen) != 0 || chosen.empty())
        return;
    SweepRef pick = chosen.front();
    if (pick == dataSweep)
        return;
    std::unique_ptr<SeqImageOffline> record;
    if (openSweepRecord(&pick, &record) != 0) {
        alertError(QString(), 0, "File is not valid!");
        return;
    }
    // The corrections that would no longer fit the new record: any location that names one
    // (a record whose header cannot be read does not fit either).
    auto flagsOf = [&record](SweepRef ref) {
        SeqImageOnDisk header;
        return readSweepHeader(&ref, &header) != 0 ? int(kGeomMissing) : compareImageGeometry(record.get(), &header);
    };
    const bool fitMode = settings.baselineMode >= 4 && settings.baselineMode <= 6;
    const bool baselineConflict = fitMode && hiIsSet(sweeps.baseline.sweep) && flagsOf(sweeps.baseline.sweep) != 0;
    const bool autoflSet = hiIsSet(sweeps.autofl.sweep);
    const int afFlags = autoflSet ? flagsOf(sweeps.autofl.sweep) : 0;
    const bool autoflConflict = autoflSet && (afFlags & hiAutoflMask(backgroundSource)) != 0;
    if (baselineConflict || autoflConflict) {
        const char* which = baselineConflict && autoflConflict
                                ? "those of Baseline and Autofluorecence files. Cancel Baseline and Autofluorescnece?"
                                : baselineConflict ? "that of Baseline. Cancel Baseline?"
                                                   : "that of Autofluorescence. Cancel Autofluorescence?";
        if (alertError(QString(), 1, "The format differs from %s", which) == kErrCancel)
            return;
    }
    // A sweep the user just agreed to cancel is not asked about again.
    if (!autoflConflict && autoflSet && (afFlags & kGeomRegion) &&
        alertError(QString(), 1, "The format of autofluorescent file is not compatible. Use it anyway?") == kErrCancel)
        return;
    dataSweep = pick;
    chosenDataSweep_ = std::move(record);
    // The sweeps that do not fit the new record go (those the user agreed to cancel among them).
    validateSweeps();
}

void HighImageDialogForm::click(int tag)
{
    for (int m = 0; m < 4; ++m)
        if (kHiModeTags[m] == tag) {
            settings.baselineMode = m;
            return;
        }
    constexpr int kAnyBit = 31, kAutoflMask = kHiAutoflMask, kExternalMask = kHiExternalMask;
    switch (tag) {
    case 17: case 18: case 34: {
        const int mode = tag == 17 ? 4 : tag == 18 ? 5 : 6;
        if (hiFileExists(sweeps.baseline.sweep) || chooseInto(&sweeps.baseline, kAnyBit, false) == 0)
            settings.baselineMode = mode;
        return;
    }
    case 13:
        if (chooseInto(&sweeps.baseline, kAnyBit, false) == 0)
            sweeps.baseline.averaged.clear();
        return;
    case 14:
        if (chooseInto(&sweeps.autofl, backgroundSource == 63 ? kExternalMask : kAutoflMask, true) == 0)
            sweeps.autofl.averaged.clear();
        return;
    case 26: case 63:
        backgroundSource = tag;
        if (hiFileExists(sweeps.autofl.sweep)) {
            SweepRef r = sweeps.autofl.sweep;
            if (checkSweep(&r) & (tag == 26 ? kAutoflMask : kExternalMask))
                sweeps.autofl.clear();
        } else {
            click(14);
        }
        return;
    case 21: chooseDataSweep(); return;
    case 12: (void)chooseReference(); return;
    case 10: {
        // Switched on without a picture to use: one is chosen. Cancelled, the switch stays on
        // while the reference image still names a record (OK reads that one in again), else
        // it goes off, as there is nothing to use.
        useReferenceImage = !useReferenceImage;
        SeqImageOffline::RefImage* ref = owner_ ? owner_->referenceImageIfMade() : nullptr;
        const bool hasPicture = !referenceChoice.path.isEmpty() || (ref && ref->dataLoaded);
        if (useReferenceImage && !hasPicture && chooseReference() != 0 && !hiIsSet(hiReferenceRecord(ref)))
            useReferenceImage = false;
        return;
    }
    case 39: addAveraged(nullptr, &sweeps.dataAveraged, kAnyBit); return;
    case 57: addAveraged(&sweeps.baseline, &sweeps.baseline.averaged, kAnyBit); return;
    case 60: addAveraged(&sweeps.autofl, &sweeps.autofl.averaged, kAutoflMask); return;
    case 41: sweeps.dataAveraged.clear(); return;
    case 59: sweeps.baseline.averaged.clear(); return;
    case 62: sweeps.autofl.averaged.clear(); return;
    case 75: settings.eachPixel = !settings.eachPixel; return;
    case 28: settings.fitOnly = !settings.fitOnly; return;
    case 42: settings.keepBaselineFit = !settings.keepBaselineFit; return;
    case 46: settings.markFailedBaselinePixels = !settings.markFailedBaselinePixels; return;
    case 44: settings.autoflFitted = !settings.autoflFitted; return;
    case 45: settings.markUnfittedAutoflPixels = !settings.markUnfittedAutoflPixels; return;
    case 33: settings.useHeadRange = !settings.useHeadRange; return;
    case 64: settings.useTailRange = !settings.useTailRange; return;
    case 43: settings.divideByBaseline = true; return;
    case 65: settings.divideByBaseline = false; return;
    case 36: case 38: case 52: case 56: backgroundSource = tag; return;
    case 24: state.cutoffDimmPixel = !state.cutoffDimmPixel; return;
    case 29: state.ignoreMaskedPixels = !state.ignoreMaskedPixels; return;
    case 66: state.autoMask = !state.autoMask; return;
    case 199:
        if (!owner_)
            return;
        // Live on the image; Cancel puts it back.
        owner_->correction.unmix = !owner_->correction.unmix;
        if (owner_->correction.unmix)
            for (int i = 0; i < 9; ++i)
                setNumber(200 + i, number(200 + i));
        owner_->setNeedsRedisplay();
        return;
    default: return;
    }
}

statusT HighImageDialogForm::chooseReference()
{
    std::vector<SweepRef> chosen;
    if (hiChooseAgainst(nullptr, 0, false, &chosen) != 0 || chosen.empty())
        return kErrCancel;
    SweepRef pick = chosen.front();
    std::unique_ptr<SeqImageOffline> record;
    if (openSweepRecord(&pick, &record) != 0) {
        alertError(QString(), 0, "File is not valid!");
        return kErrCancel;
    }
    referenceChoice = pick;
    useReferenceImage = true;
    return 0;
}

statusT HighImageDialogForm::applyReference()
{
    if (!owner_)
        return 0;
    if (useReferenceImage && !referenceChoice.path.isEmpty()) {
        SeqImageOffline::RefImage* ref = owner_->referenceImage();
        if (!ref)
            return -108;
        PacketLocation at(QUrl::fromLocalFile(referenceChoice.path), referenceChoice.position);
        const statusT st = ref->openDataFile(&at, true);
        if (st == 0)
            ref->setWindowTitle(ref->referenceTitle());
        return st;
    }
    SeqImageOffline::RefImage* ref = owner_->referenceImageIfMade();
    if (useReferenceImage) {
        // In use with no new choice: a picture put away is read in again from its record.
        const SweepRef named = hiReferenceRecord(ref);
        if (!ref || ref->dataLoaded || !hiIsSet(named))
            return 0;
        PacketLocation at(QUrl::fromLocalFile(named.path), named.position);
        const statusT st = ref->openDataFile(&at, true);
        if (st == 0)
            ref->setWindowTitle(ref->referenceTitle());
        return st;
    }
    if (!ref || !ref->dataLoaded)
        return 0;
    ref->putAway();
    return 0;
}

statusT HighImageDialogForm::ok()
{
    if (!owner_)
        return 256;
    settings.base1stLastSqFr0 = int32_t(std::lround(number(48))) - 1;
    settings.base1stLastSqFr1 = int32_t(std::lround(number(50))) - 1;
    settings.base1stLastSqOmitHead = std::max<int64_t>(0, std::llround(number(68)) - 1 - state.firstDataFrame);
    settings.base1stLastSqOmitTail = std::max<int64_t>(0, state.lastFrameIndex - (std::llround(number(69)) - 1));
    settings.autoflFactor = float(number(20));
    settings.autoflMode = backgroundSource == 26 ? 1 : backgroundSource == 63 ? 2 : 0;
    settings.autoflImageFrame0 = std::max<int64_t>(1, std::llround(number(31))) - 1;
    settings.autoflImageFrameN = std::max<int64_t>(1, std::llround(number(23)));
    state.backgroundMode = backgroundSource == 52 ? 5 : backgroundSource == 56 ? 4 : backgroundSource == 36 ? 6 : 8;
    if (backgroundSource == 36) {
        state.fixedBackground[0] = number(37);
        state.fixedBackground[1] = number(27);
        state.fixedBackground[2] = number(74);
        state.fixedBackground[3] = number(73);
    }
    const int thresholdTags[4] = {67, 78, 79, 82};
    for (int c = 0; c < 4; ++c)
        state.autoMaskThres[c] = float(number(thresholdTags[c]));

    // No preview mask outlives the dialog.
    if (savedMask_)
        owner_->mask.copyPlanesFrom(*savedMask_);
    // The image's own settings, then the corrections.
    setSeqBackgroundMode(owner_, state.backgroundMode);
    owner_->stored.backgroundSwitchB = state.backgroundMode == 4;
    std::copy(state.fixedBackground, state.fixedBackground + 4, owner_->stored.backgroundValue);
    owner_->ratio.cutoffDimmPixel = state.cutoffDimmPixel;
    owner_->ratio.autoMask = state.autoMask;
    std::copy(state.autoMaskThres, state.autoMaskThres + 5, owner_->autoMaskThres);
    owner_->ignoreMaskedPixels = state.ignoreMaskedPixels;
    owner_->saveBackHeaderNeeded = true;
    const bool wasComputed = owner_->formatCode == 11 && owner_->needsCalculation();
    owner_->settings = settings;
    sweeps.autoflImageFrame0 = settings.autoflImageFrame0;
    sweeps.autoflImageFrameN = settings.autoflImageFrameN;
    owner_->sweeps = sweeps;
    statusT st = 0;
    fileT own(owner_->file);
    own.setupURL();
    if (!(dataSweep == SweepRef{own.url.toLocalFile(), std::max<int64_t>(0, owner_->packetPosition()), QString()})) {
        // Another record: read anew in this window, computed by its own settings.
        PacketLocation other(QUrl::fromLocalFile(dataSweep.path), dataSweep.position);
        st = owner_->openDataFile(&other, false);
    } else if (owner_->needsCalculation())
        st = owner_->recompute();
    else if (wasComputed)
        st = owner_->showStoredFrames();
    if (const statusT refSt = applyReference(); refSt != 0 && st == 0)
        st = refSt;
    owner_->timeCoursesStale = true;
    owner_->sendToChildWindows(31052);
    owner_->setNeedsRedisplay();
    return st;
}

statusT HighImageDialogForm::cancel()
{
    if (owner_) {
        if (savedMask_)
            owner_->mask.copyPlanesFrom(*savedMask_);
        owner_->correction.unmix = savedUnmix_;
        for (size_t i = 0; i < savedCrosstalk_.size() && i < std::size(owner_->stored.crosstalk); ++i)
            owner_->stored.crosstalk[i] = float(savedCrosstalk_[i]);
        owner_->setNeedsRedisplay();
    }
    return kErrCancel;
}
