#include "devices/FocusControl.h"

#include "core/pref.h"
#include "core/saturatingCast.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

std::atomic<double> gFocusWheelTarget{0.0};

constexpr uint32_t kFocusActionsSwallowed = 0x100;

// What a control shows after "%.1f": the value it reads back.
double focusShown1(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", v);
    return std::strtod(text, nullptr);
}

const char* focusLevelKey(bool end) { return end ? "FocusControlExposeAdjustTo" : "FocusControlExposeAdjustFrom"; }

} // namespace

FocusControl::FocusControl(Panel* panel) : panel_(panel) {}

FocusControl::~FocusControl() { waitForReads(); }

void FocusControl::waitForReads() { dispatch_group_wait(reads_, DISPATCH_TIME_FOREVER); }

double FocusControl::storedInterval()
{
    return Pref(QStringLiteral("BioImageDialog_FocusControl_interval")).doubleValue(1);
}

double FocusControl::lastWheelTarget() { return gFocusWheelTarget.load(); }

void FocusControl::updateControls()
{
    FocusDrive* drive = FocusDrive::shared();
    if (!windowOpen || !drive)
        return;
    controls.online = drive->isOnline();
    const bool s = drive->hasVariableExposure();
    controls.variableExposureEnabled = s;
    controls.formulaShown = s;
    if (panel_)
        panel_->updateAutofocusControls();
    if (updateAutofocusBox)
        updateAutofocusBox();
    if (controlsChanged)
        controlsChanged();
}

std::pair<double, double> FocusControl::relativeRange() const
{
    FocusDrive* drive = FocusDrive::shared();
    if (!drive)
        return {NAN, NAN};
    return {drive->relativeOf(drive->minValue()), drive->relativeOf(drive->maxValue())};
}

double FocusControl::clampToRange(double v) const
{
    auto [a, b] = relativeRange();
    if (!std::isnan(a) && !std::isnan(b) && a > b)
        std::swap(a, b);
    if (!std::isnan(b) && v > b)
        v = b;
    if (!std::isnan(a) && v < a)
        v = a;
    return v;
}

FocusControl::SeriesPlan FocusControl::prepareFocusSeries(SeriesImage image, int32_t currentSlice)
{
    FocusDrive* drive = FocusDrive::shared();
    const bool series = windowOpen && drive && drive->isOnline() &&
                        ((image == SeriesImage::LiveFullFrame && controls.withLiveImage) ||
                         (image == SeriesImage::Sequence && controls.withSequence));
    SeriesPlan plan;
    if (!series) {
        plan.currentSlice = std::clamp(currentSlice, 0, 1);
        return plan;
    }
    const double start = clampToRange(controls.start), end = clampToRange(controls.end);
    drive->series.start = start;
    drive->series.end = end;
    const double d = controls.step < 0.001 || std::isnan(controls.step) ? 0.001 : controls.step;
    drive->series.step = d;
    int32_t n = saturatingTrunc<int32_t>(std::fabs(end - start) / d);
    if (n < 2)
        n = 1;
    plan.slices = n;
    plan.currentSlice = std::clamp(currentSlice, 0, n);
    drive->series.variableExposure = controls.variableExposure;
    drive->series.formula = controls.formula;
    plan.zInterval = n >= 2 ? d : 0.0;
    return plan;
}

void FocusControl::updateStepCount()
{
    int32_t n = saturatingTrunc<int32_t>(std::fabs(controls.end - controls.start) / controls.step);
    if (n < 2)
        n = 1;
    controls.steps = n;
}

void FocusControl::setRelativeFocus(double z)
{
    FocusDrive* drive = FocusDrive::shared();
    if (!drive)
        return;
    const double v = drive->driveValueOf(z);
    // A height that is not a number has no drive value to go to.
    if (!std::isfinite(v))
        return;
    drive->valueCue.cue(float(v), [drive](float target) { drive->moveToValue(target, true, 0.0f); });
}

void FocusControl::setExposeAdjustLambda(double lambda)
{
    Pref(QStringLiteral("FocusControlExposeAdjustLambda")).setValue(lambda);
    if (exposeAdjust.plotChanged)
        exposeAdjust.plotChanged();
}

std::pair<double, double> FocusControl::exposeAdjustLevels()
{
    return {Pref(QString::fromLatin1(focusLevelKey(false))).floatValue(0.0f),
            Pref(QString::fromLatin1(focusLevelKey(true))).floatValue(0.0f)};
}

statusT FocusControl::fitExposeAdjust()
{
    const double z0 = controls.start, z1 = controls.end;
    const double a = ExposeAdjust::alpha();
    const auto [p0, p1] = exposeAdjustLevels();
    // Levels at or below α have no logarithm; equal levels or an empty range give λ 0 or
    // infinite. Storing such a curve would put inf or NaN into the preferences.
    if (!(p0 - a > 0.0) || !(p1 - a > 0.0))
        return kErrGeneral;
    const double lambda = (z1 - z0) / std::log((p1 - a) / (p0 - a));
    const double beta = (p0 - a) / std::exp(z0 / lambda);
    if (!std::isfinite(lambda) || lambda == 0.0 || !std::isfinite(float(lambda)) || float(lambda) == 0.0f ||
        !std::isfinite(beta) || !std::isfinite(float(beta)))
        return kErrGeneral;
    setExposeAdjustLambda(lambda);
    exposeAdjust.setBeta(beta);
    return kNoErr;
}

statusT FocusControl::calibrateExposeAdjust(double level)
{
    return exposeAdjust.calibrate(level, currentZ(), rangeFromZ(), rangeToZ());
}

statusT FocusControl::updateLevels()
{
    const double a = ExposeAdjust::alpha(), b = ExposeAdjust::beta(), l = ExposeAdjust::lambda();
    const double from = a + b * std::exp(controls.start / l);
    const double to = a + b * std::exp(controls.end / l);
    if (l == 0.0 || !std::isfinite(from) || !std::isfinite(to))
        return kErrGeneral;
    exposeAdjust.setRange(from, to);
    return kNoErr;
}

void FocusControl::seriesFollowUp()
{
    updateStepCount();
    const auto [p0, p1] = exposeAdjustLevels();
    const double l = ExposeAdjust::lambda();
    const double beta = (p0 - p1) / (std::exp(controls.start / l) - std::exp(controls.end / l));
    // An empty range (or λ = 0) leaves no β that keeps the level difference: keep the stored one.
    if (l != 0.0 && std::isfinite(beta) && std::isfinite(float(beta)))
        exposeAdjust.setBeta(beta);
    updateLevels();
}

std::optional<FocusControl::SlideSetup> FocusControl::slideSetup(int64_t tag) const
{
    if (!FocusDrive::shared())
        return std::nullopt;
    const auto [lo, hi] = relativeRange();
    switch (tag) {
    case 3: return SlideSetup{lo, hi, 0.1, "%.1f"};
    case 5:
    case 7: return SlideSetup{lo, hi, 1.0, "%.1f"};
    case 9: return SlideSetup{1.0, 1000.0, 1.0, nullptr};
    case 11: return SlideSetup{0.1, 100.0, 1.0, "%.1f"};
    default: return std::nullopt;
    }
}

double FocusControl::powerField(int64_t tag)
{
    switch (tag) {
    case 51: return exposeAdjustLevels().first;
    case 52: return exposeAdjustLevels().second;
    case 53: return ExposeAdjust::alpha();
    case 54: return ExposeAdjust::beta();
    case 55: return ExposeAdjust::lambda();
    default: return 0.0;
    }
}

bool FocusControl::setPowerField(int64_t tag, double value)
{
    static const char* const keys[] = {"FocusControlExposeAdjustFrom", "FocusControlExposeAdjustTo",
                                       "FocusControlExposeAdjustAlpha", "FocusControlExposeAdjustBeta",
                                       "FocusControlExposeAdjustLambda"};
    if (tag < 51 || tag > 55)
        return false;
    // A field left empty or holding no number stores nothing.
    if (!std::isfinite(value))
        return true;
    Pref(QString::fromLatin1(keys[tag - 51])).setValue(value);
    return action(tag);
}

bool FocusControl::action(int64_t tag)
{
    if (panel_ && (panel_->acquisitionState() & kFocusActionsSwallowed))
        return true;
    FocusDrive* drive = FocusDrive::shared();
    if (!drive)
        return false;
    if (tag >= 100 && tag <= 199)
        return panel_ && panel_->autofocusControl(tag);
    bool handled = true;
    switch (tag) {
    case 1:
        if (drive->isOnline())
            drive->savePositionNames();
        else
            drive->connect();
        controls.online = drive->isOnline();
        break;
    case 3: {
        const double v = controls.current;
        if (std::isfinite(drive->value()) && drive->relativeOf(drive->value()) == v)
            break;
        if (drive->isOnline())
            setRelativeFocus(v);
        else if (std::isfinite(v))
            drive->setValueWithoutMove(float(drive->driveValueOf(v)));
        if (panel_)
            panel_->focusMoved();
        break;
    }
    case 5:
    case 7: {
        double& field = tag == 5 ? controls.start : controls.end;
        const double held = clampToRange(field);
        if (held != field)
            field = focusShown1(held);
        seriesFollowUp();
        break;
    }
    case 32:
    case 33:
        (tag == 32 ? controls.start : controls.end) = focusShown1(clampToRange(controls.current));
        seriesFollowUp();
        break;
    case 53:
    case 54:
    case 55: updateLevels(); break;
    case 9: {
        int32_t n = saturatingTrunc<int32_t>(controls.steps);
        if (n < 2)
            n = 1;
        controls.step = focusShown1(std::fabs(controls.end - controls.start) / n);
        // A step finer than the field shows (0.0) would go to the series as 0.001 µm and cut it
        // into far more slices than asked: it becomes 0.1, as a step typed that small does, and
        // the count follows it, so both fields show what the series takes.
        if (!(controls.step > 0.001)) {
            controls.step = 0.1;
            updateStepCount();
        }
        break;
    }
    case 11:
        // The step field never keeps a step it cannot take; the preference remembers what it shows.
        if (!(controls.step > 0.001))
            controls.step = 0.1;
        Pref(QStringLiteral("BioImageDialog_FocusControl_interval")).setValue(controls.step);
        updateStepCount();
        break;
    case 34: drive->panelAction1(); break;
    case 40: drive->panelAction2(0); break;
    case 50:
        if (panel_)
            panel_->toggleSetting();
        break;
    case 51:
    case 52: fitExposeAdjust(); break;
    default: handled = false;
    }
    if (handled && controlsChanged)
        controlsChanged();
    return handled;
}

void FocusControl::wheel(int32_t count)
{
    FocusDrive* drive = FocusDrive::shared();
    if (!drive || count == 0)
        return;
    const double base = drive->valueCue.busy() ? gFocusWheelTarget.load() : drive->relativeOf(drive->value());
    const double z = base + double(count);
    gFocusWheelTarget.store(z);
    if (drive->isOnline())
        setRelativeFocus(double(float(z)));
    else if (std::isfinite(z))
        drive->setValueWithoutMove(float(drive->driveValueOf(z)));
    if (panel_)
        panel_->focusMoved();
}

void FocusControl::idle()
{
    FocusDrive* drive = FocusDrive::shared();
    if (!drive || !drive->isOnline())
        return;
    drive->idle();
    // The height shown follows the drive, also when the stand's hand switch, a run or the
    // autofocus moved it: "From = current" and "To = current" take what is shown.
    const double now = drive->relativeOf(drive->value());
    if (std::isfinite(now) && now != controls.current) {
        controls.current = now;
        if (currentChanged)
            currentChanged();
    }
    const uint32_t state = panel_ ? panel_->acquisitionState() : 0;
    const bool readable = state == 0 || (drive->readableWhileAcquiring() && (state & 0x5) && (state & 0x8));
    if (!readable)
        return;
    Panel* panel = panel_;
    dispatch_group_async(reads_, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [drive, panel] {
        // Never waits for a move in progress: the next tick reads instead.
        std::unique_lock<std::recursive_mutex> hold(drive->lockObject(), std::try_to_lock);
        if (!hold.owns_lock())
            return;
        if (drive->isOnline() && !drive->idleReadBlocked.load()) {
            if (panel)
                panel->readFocus(*drive);
            else
                drive->readFocusPosition();
        }
    });
}

std::vector<double> FocusControl::powerCurve(int32_t n) const
{
    std::vector<double> out;
    if (n <= 0)
        return out;
    out.reserve(size_t(n));
    const double z0 = controls.start, z1 = controls.end;
    for (int32_t i = 0; i < n; ++i) {
        // One point stands at the start height (the spacing has no interval to divide).
        const double z = n > 1 ? z0 + double(i) * (z1 - z0) / double(n - 1) : z0;
        out.push_back(ExposeAdjust::beta() * std::exp(z / ExposeAdjust::lambda()) + ExposeAdjust::alpha());
    }
    return out;
}
