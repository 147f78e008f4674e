#include "ratio/DovekSettingsForm.h"

#include "core/fileT.h"
#include "ephys/data/aliasRecord.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kDovekModeTags[7] = {15, 16, 47, 54, 17, 18, 34};

QString dovekName(const QString& path) { return QFileInfo(path).fileName(); }

} // namespace

int compareDovekFileFormats(const QString& a, const QString& b)
{
    DovekHeader ha, hb;
    if (a.isEmpty() || b.isEmpty() || readDovekHeader(a, &ha) != 0 || readDovekHeader(b, &hb) != 0)
        return 2;
    return compareDovekHeaders(ha, hb);
}

std::function<statusT(const QString&, bool, QStringList*)>& DovekSettingsForm::fileChooser()
{
    static std::function<statusT(const QString&, bool, QStringList*)> chooser;
    return chooser;
}

std::function<statusT(DovekSettingsForm& form)>& dovekSettingsDialogRunner()
{
    static std::function<statusT(DovekSettingsForm&)> runner;
    return runner;
}

DovekSettingsForm::DovekSettingsForm(DovekImage* owner, bool* changed) : owner_(owner), changed_(changed)
{
    if (!owner_)
        return;
    settings = owner_->settings;
    rawFile = dovekFilePath(owner_->raw.file);
    if (SeqImageOffline::RefImage* full = owner_->referenceImageIfMade(); full && full->dataLoaded)
        fullFrameFile = dovekFilePath(full->file);
    else
        fullFrameFile = resolveDovekAlias(owner_->fullFrameAlias, owner_->raw.file);
    fullFrameOn = !fullFrameFile.isEmpty();
    baselineFile = owner_->baselineImage ? dovekFilePath(owner_->baselineImage->file)
                                         : resolveDovekAlias(owner_->baselineAlias, owner_->raw.file);
    autoflFile = owner_->autoflImage ? dovekFilePath(owner_->autoflImage->file)
                                     : resolveDovekAlias(owner_->autoflAlias, owner_->raw.file);
    // Only what can be combined with the raw run stays offered.
    for (const QString& f : owner_->averagedFiles)
        if (compareDovekFileFormats(rawFile, f) == 0)
            averaged << f;
    if (compareDovekFileFormats(rawFile, baselineFile) != 0)
        baselineFile.clear();
    if (compareDovekFileFormats(rawFile, autoflFile) == 2)
        autoflFile.clear();
    if (settings.baselineMode >= 4 && settings.baselineMode <= 6 && baselineFile.isEmpty())
        settings.baselineMode = 0;
    if (settings.autoflSource == 1 && autoflFile.isEmpty())
        settings.autoflSource = 0;
    numbers_[20] = settings.autoflFactor;
    numbers_[23] = settings.f0Count;
    numbers_[27] = settings.f0Range2First + 1;
    numbers_[28] = settings.f0Range2Count;
    numbers_[31] = settings.f0First + 1;
    numbers_[37] = settings.autoflFixedValue;
    numbers_[48] = settings.base1stLastSqFr0 + 1;
    numbers_[50] = settings.base1stLastSqFr1 + 1;
}

bool DovekSettingsForm::isOn(int tag) const
{
    for (int m = 0; m < 7; ++m)
        if (kDovekModeTags[m] == tag)
            return settings.baselineMode == m;
    switch (tag) {
    case 10: return fullFrameOn;
    case 24: return settings.useF0Range2 != 0;
    case 35: return settings.autoflSource == 1;
    case 36: return settings.autoflSource == 2;
    case 38: return settings.autoflSource == 0;
    case 42: return settings.showDifference != 0;
    case 43: return settings.showDifference == 0;
    case 44: return settings.autoflFitted != 0;
    case 45: return settings.markUnfittedAutoflPixels != 0;
    case 46: return settings.markFailedBaselinePixels != 0;
    default: return false;
    }
}

double DovekSettingsForm::number(int tag) const
{
    const auto it = numbers_.find(tag);
    return it == numbers_.end() ? 0.0 : it->second;
}

QString DovekSettingsForm::text(int tag) const
{
    switch (tag) {
    case 5: return dovekName(rawFile);
    case 7: return dovekName(baselineFile);
    case 9: return dovekName(autoflFile);
    case 11: return dovekName(fullFrameFile);
    case 40:
        return averaged.isEmpty() ? QStringLiteral("no averaging")
                                  : QStringLiteral("averaging %1 files").arg(averaged.size() + 1);
    default: return QString();
    }
}

bool DovekSettingsForm::isShown(int tag) const
{
    const int m = settings.baselineMode, s = settings.autoflSource;
    switch (tag) {
    case 7: case 13: return m >= 4 && m <= 6;
    case 9: case 14: case 19: case 20: case 44: return s == 1;
    case 37: return s == 2;
    case 41: return !averaged.isEmpty();
    case 48: case 49: case 50: case 51: return m == 2 || m == 3;
    default: return true;
    }
}

bool DovekSettingsForm::isEnabled(int tag) const
{
    switch (tag) {
    case 42: case 43: return settings.useF0Range2 != 0;
    case 45: return settings.autoflSource == 1;
    case 46: return settings.baselineMode >= 2;
    case 52: return owner_ && owner_->dataLoaded;
    default: return true;
    }
}

void DovekSettingsForm::setNumber(int tag, double value) { numbers_[tag] = value; }

QString DovekSettingsForm::choose(const char* title) const
{
    QStringList chosen;
    const auto& chooser = fileChooser();
    if (!chooser || chooser(QString::fromLatin1(title), false, &chosen) != 0 || chosen.isEmpty())
        return QString();
    return chosen.front();
}

int DovekSettingsForm::compareWithRaw(const QString& file) const { return compareDovekFileFormats(rawFile, file); }

void DovekSettingsForm::click(int tag)
{
    for (int m = 0; m < 4; ++m)
        if (kDovekModeTags[m] == tag) {
            if (settings.baselineMode != m)
                mark();
            settings.baselineMode = int16_t(m);
            return;
        }
    switch (tag) {
    case 13: case 17: case 18: case 34: {
        const int mode = tag == 17 ? 4 : tag == 18 ? 5 : tag == 34 ? 6 : settings.baselineMode;
        if (tag != 13 && QFileInfo(baselineFile).isFile()) {
            if (settings.baselineMode != mode)
                mark();
            settings.baselineMode = int16_t(mode);
            return;
        }
        const QString file = choose(tag == 13 ? "Open a baseline image file" : "");
        if (file.isEmpty())
            return;
        if (compareWithRaw(file) != 0) {
            alertError(QString(), 0, "Data format of %@ is incompatible!", dovekName(file));
            return;
        }
        baselineFile = file;
        settings.baselineMode = int16_t(mode);
        mark();
        return;
    }
    case 14: case 35: {
        if (tag == 35 && QFileInfo(autoflFile).isFile()) {
            if (settings.autoflSource != 1)
                mark();
            settings.autoflSource = 1;
            return;
        }
        const QString file = choose("Open an aufofluorescence image file");
        if (file.isEmpty())
            return;
        const int r = compareWithRaw(file);
        if (r == 2) {
            alertError(QString(), 0, "Data format of %@ is incompatible!", dovekName(file));
            return;
        }
        if (r == 1 && alertError(QString(), 1, "The format of autofluorescent file is not compatible. Use it anyway?") ==
                          kErrCancel)
            return;
        autoflFile = file;
        settings.autoflSource = 1;
        mark();
        return;
    }
    case 10:
        if (fullFrameOn || QFileInfo(fullFrameFile).isFile()) {
            fullFrameOn = !fullFrameOn;
            return;
        }
        [[fallthrough]];
    case 12:
        // Any picture is taken as the full frame.
        if (const QString file = choose("Open a full frame image"); !file.isEmpty()) {
            fullFrameFile = file;
            fullFrameOn = true;
        }
        return;
    case 21: {
        const QString file = choose("Open a raw image file");
        DovekHeader h;
        if (file.isEmpty() || file == rawFile || readDovekHeader(file, &h) != 0)
            return;
        const bool baselineConflict = settings.baselineMode >= 4 && settings.baselineMode <= 6 &&
                                      compareDovekFileFormats(file, baselineFile) != 0;
        const bool autoflConflict = settings.autoflSource == 1 && compareDovekFileFormats(file, autoflFile) == 2;
        if (baselineConflict || autoflConflict) {
            const char* which = baselineConflict && autoflConflict
                                    ? "those of Baseline and Autofluorecence files. Cancel Baseline and Autofluorescnece?"
                                    : baselineConflict ? "that of Baseline. Cancel Baseline?"
                                                       : "that of Autofluorescence. Cancel Autofluorescence?";
            if (alertError(QString(), 1, "The format differs from %@", QString::fromLatin1(which)) == kErrCancel)
                return;
            if (baselineConflict)
                settings.baselineMode = 0;
            if (autoflConflict)
                settings.autoflSource = 0;
        }
        if (settings.autoflSource == 1 && compareDovekFileFormats(file, autoflFile) == 1 &&
            alertError(QString(), 1, "The format of autofluorescent file is not compatible. Use it anyway?") == kErrCancel)
            return;
        rawFile = file;
        settings.f0First = int16_t(h.firstFrame);
        numbers_[31] = h.firstFrame + 1;
        mark();
        return;
    }
    case 39: {
        QStringList chosen;
        const auto& chooser = fileChooser();
        if (!chooser || chooser(QStringLiteral("Open averaged image files"), true, &chosen) != 0)
            return;
        for (const QString& f : chosen) {
            if (compareWithRaw(f) != 0) {
                alertError(QString(), 0, "Data format of %@ is incompatible!", dovekName(f));
                continue;
            }
            averaged << f;
            mark();
        }
        return;
    }
    case 41:
        averaged.clear();
        mark();
        return;
    case 36:
    case 38:
        if (settings.autoflSource != (tag == 36 ? 2 : 0))
            mark();
        settings.autoflSource = int16_t(tag == 36 ? 2 : 0);
        return;
    case 24: settings.useF0Range2 = settings.useF0Range2 ? 0 : 1; return;
    case 42: settings.showDifference = 1; return;
    case 43: settings.showDifference = 0; return;
    case 44: settings.autoflFitted = settings.autoflFitted ? 0 : 1; return;
    case 45:
        settings.markUnfittedAutoflPixels = settings.markUnfittedAutoflPixels ? 0 : 1;
        mark();
        return;
    case 46:
        settings.markFailedBaselinePixels = settings.markFailedBaselinePixels ? 0 : 1;
        mark();
        return;
    case 29:
        if (owner_)
            numbers_[27] = double(owner_->currentFrame + 1);
        settings.useF0Range2 = 1;
        return;
    case 33:
        if (owner_)
            numbers_[31] = double(owner_->currentFrame + 1);
        return;
    case 52: alertErrorCode(kErrNotSupported); return;
    case 56:
        if (owner_ && DovekImage::logWriter())
            DovekImage::logWriter()(owner_->seriesListing());
        return;
    default: return;
    }
}

statusT DovekSettingsForm::ok()
{
    if (!owner_)
        return kErrGeneral;
    auto take = [this](int16_t* field, double v) {
        const int16_t n = int16_t(std::clamp<long>(std::lround(v), -32768, 32767));
        if (*field != n)
            mark();
        *field = n;
    };
    take(&settings.base1stLastSqFr0, number(48) - 1);
    take(&settings.base1stLastSqFr1, number(50) - 1);
    if (settings.autoflFactor != float(number(20)))
        mark();
    settings.autoflFactor = float(number(20));
    if (settings.autoflSource == 2) {
        if (settings.autoflFixedValue != float(number(37)))
            mark();
        settings.autoflFixedValue = float(number(37));
    }
    if (!owner_->dataLoaded || rawFile != dovekFilePath(owner_->raw.file)) {
        if (const statusT st = owner_->loadSeries(rawFile); st != 0)
            return st;
        mark();
    }
    const int64_t N = std::max<int64_t>(1, owner_->frameCount);
    const int16_t f0First = int16_t(std::clamp<int64_t>(std::llround(number(31)) - 1, 0, N - 1));
    const int16_t f0Count = int16_t(std::clamp<int64_t>(std::llround(number(23)), 1, std::max<int64_t>(1, N - f0First)));
    if (f0First != settings.f0First || f0Count != settings.f0Count)
        mark();
    settings.f0First = f0First;
    settings.f0Count = f0Count;
    settings.f0Range2First = int16_t(std::clamp<int64_t>(std::llround(number(27)) - 1, 0, N - 1));
    settings.f0Range2Count =
        int16_t(std::clamp<int64_t>(std::llround(number(28)), 1, std::max<int64_t>(1, N - settings.f0Range2First)));
    owner_->settings = settings;
    DovekSettings::last() = settings;
    owner_->averagedFiles = averaged;
    statusT st = 0;
    if (fullFrameOn && !fullFrameFile.isEmpty()) {
        st = owner_->loadFullFrame(fullFrameFile);
    } else if (SeqImageOffline::RefImage* full = owner_->referenceImageIfMade(); full && full->dataLoaded) {
        full->putAway();
    }
    if (settings.baselineMode >= 4 && settings.baselineMode <= 6) {
        const bool same = owner_->baselineImage && dovekFilePath(owner_->baselineImage->file) == baselineFile;
        if (!same)
            st = owner_->loadBaselineImage(baselineFile);
    } else {
        owner_->baselineImage.reset();
    }
    if (settings.autoflSource == 1) {
        const bool same = owner_->autoflImage && dovekFilePath(owner_->autoflImage->file) == autoflFile;
        if (!same)
            st = owner_->loadAutoflImage(autoflFile);
    } else {
        owner_->autoflImage.reset();
    }
    // The companions' aliases, made relative to the raw run.
    if (owner_->baselineImage)
        owner_->baselineAlias = aliasRecordOf(baselineFile, rawFile);
    if (owner_->autoflImage)
        owner_->autoflAlias = aliasRecordOf(autoflFile, rawFile);
    return st;
}

statusT runDovekSettings(DovekImage* owner, bool recompute)
{
    if (!owner)
        return kErrGeneral;
    bool changed = recompute;
    for (;;) {
        DovekSettingsForm form(owner, &changed);
        const auto& runner = dovekSettingsDialogRunner();
        if (!runner)
            return kErrNotSupported;
        if (const statusT st = runner(form); st != 0)
            return st;
        if (const statusT st = form.ok(); st != 0)
            return st;
        statusT st = owner->fitAutofluorescence();
        if (st == 0 && changed)
            st = owner->correctBaseline();
        if (st == kErrCancel)
            continue;   // the dialog again, with the settings just confirmed
        if (st != 0)
            return st;
        owner->finishLoading();
        owner->dispBufferStale = true;
        owner->setNeedsRedisplay();
        return 0;
    }
}
