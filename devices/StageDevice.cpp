#include "devices/StageDevice.h"

#include <QFileInfo>

#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"
#include "core/sprintfNS.h"
#include "core/timerT.h"

#include <cmath>
#include <cstring>
#include <set>

StageDevice::~StageDevice() = default;

vec2<double> StageDevice::lastTarget() const
{
    std::lock_guard<std::mutex> hold(targetLock_);
    return lastTarget_;
}

statusT StageDevice::waitStill()
{
    const double start = secondsNow();
    while (isMoving()) {
        if (secondsNow() - start > moveWaitLimit)
            return kErrTimeout;
        sleepMsec(2.0);
    }
    return kNoErr;
}

void StageDevice::waitQueuedMoves()
{
    while (absoluteCue_.busy() || relativeCue_.busy())
        sleepMsec(1.0);
}

statusT StageDevice::goTo(vec2<double> p, bool noWait)
{
    if (movesRelatively())
        return goBy(p - position(), noWait);
    const rectT<double> r = range();
    const vec2<double> t(std::clamp(p.x, r.minX(), r.maxX()), std::clamp(p.y, r.minY(), r.maxY()));
    {
        std::lock_guard<std::mutex> hold(targetLock_);
        lastTarget_ = t;
    }
    absoluteCue_.cue(t, [this](vec2<double> v) { moveAbsolute(v); });
    return noWait ? kNoErr : waitStill();
}

statusT StageDevice::goBy(vec2<double> d, bool noWait)
{
    if (movesRelatively()) {
        relativeCue_.cue(d, [this](vec2<double> v) { moveRelative(v); });
        return noWait ? kNoErr : waitStill();
    }
    const vec2<double> base = absoluteCue_.busy() ? lastTarget() : position();
    return goTo(base + d, noWait);
}

QVariantList defaultKeyNfactors() { return {1.0, 2.5, 6.0, 15.0, 40.0, 100.0}; }

double keyNfactor(int n)
{
    const QVariantList steps = Pref(QStringLiteral("StageControllerStepSettingUm")).valueWithDefault(defaultKeyNfactors()).toList();
    if (steps.isEmpty() || n < 0 || n > steps.size() - 1)
        return 0.0;
    return double(steps[n].toFloat()) * 0.001;
}

int countKeyN(uint64_t flags, const ArduinoMouseEvent& prev)
{
    int n = 0;
    for (int bit = 16; bit <= 20; ++bit)
        n += (flags >> bit) & 1;
    const vec4<int>& b = prev.buttonsPressed;
    return n + b.x + b.y + b.z + b.w;
}

bool StageManualMoves::keyDown(char16_t key, uint64_t flags)
{
    vec2<double> unit;
    switch (key) {
    case 0xF700: unit = {0, 1}; break;
    case 0xF701: unit = {0, -1}; break;
    case 0xF702: unit = {-1, 0}; break;
    case 0xF703: unit = {1, 0}; break;
    default: return false;
    }
    const double f = keyNfactor(remember(flags, nullptr));
    device_->goBy(vec2<double>(unit.x * f, unit.y * f), true);
    return true;
}

void StageManualMoves::flagsChanged(uint64_t flags) { showLevel(remember(flags, nullptr)); }

int StageManualMoves::remember(uint64_t flags, const ArduinoMouseEvent* event)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (event)
        prev_ = *event;
    else
        modifiers_ = flags;
    return countKeyN(modifiers_, prev_);
}

void StageManualMoves::showLevel(int level)
{
    level_ = level;
    if (levelChanged)
        levelChanged(level_);
}

ArduinoMouseEvent StageManualMoves::previousEvent() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return prev_;
}

namespace {
int buttonSum(const ArduinoMouseEvent& e)
{
    return e.buttonsPressed.x + e.buttonsPressed.y + e.buttonsPressed.z + e.buttonsPressed.w;
}
} // namespace

void StageManualMoves::arduinoMouseEvent(const ArduinoMouseEvent& e)
{
    vec2<int> b;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (e.motion.x == 0 && e.motion.y == 0 && buttonSum(e) == buttonSum(prev_))
            return;
        motionBuf_ = motionBuf_ + e.motion;
        if (bufBusy_)
            return;
        bufBusy_ = true;
        b = motionBuf_;
        motionBuf_ = {};
    }
    qvRunOnMainOrPost([this, e, b] { applyOnMain(e, b); });
}

void StageManualMoves::applyOnMain(const ArduinoMouseEvent& e, vec2<int> b)
{
    if (heldModifiers) {
        const uint64_t flags = heldModifiers();
        std::lock_guard<std::mutex> hold(lock_);
        modifiers_ = flags;
    }
    showLevel(remember(0, &e));
    if (e.motion.x != 0 || e.motion.y != 0) {
        const double f = keyNfactor(level_);
        device_->goBy(vec2<double>(b.x * f, -b.y * f), true);
    }
    std::lock_guard<std::mutex> hold(lock_);
    bufBusy_ = false;
}

bool StagePositionWatch::poll(StageDevice& device)
{
    const vec2<double> p = device.position();
    if (p == remembered)
        return false;
    bool limits[4];
    device.limitSwitches(limits);
    UserDefault(QStringLiteral("StageController_X_mm")).setValue(p.x);
    UserDefault(QStringLiteral("StageController_Y_mm")).setValue(p.y);
    if (changed)
        changed(limits);
    remembered = p;
    return true;
}

std::vector<StageTile> tilingOrder(vec2<int> n, vec2<double> T, vec2<double> L)
{
    std::vector<StageTile> out;
    if (n.x <= 0 || n.y <= 0)
        return out;
    out.reserve(size_t(n.x) * size_t(n.y));
    for (int j = 0; j < n.y; ++j)
        for (int k = 0; k < n.x; ++k) {
            const int i = (j % 2 == 0) ? k : n.x - 1 - k;
            out.push_back({vec2<double>(L.x + i * T.x, L.y + j * T.y), j * n.x + i});
        }
    return out;
}

vec2<int32_t> tileGap(vec2<int32_t> px, double pixelSizeUm, vec2<double> T)
{
    const double p = pixelSizeUm > 0 ? pixelSizeUm : 1.0;
    const double fx = px.x * p / 1000.0, fy = px.y * p / 1000.0;
    return {saturatingTrunc<int32_t>((fx - T.x) / (p / 1000.0)), saturatingTrunc<int32_t>((fy - T.y) / (p / 1000.0))};
}

statusT copyTile(void* tile, int64_t tileBytes, const void* frame, int64_t frameBytes)
{
    if (!tile || !frame || tileBytes != frameBytes || tileBytes <= 0)
        return kErrNotSupported;
    std::memcpy(tile, frame, size_t(tileBytes));
    return kNoErr;
}

statusT runTiling(StageDevice& stage, const std::vector<StageTile>& tiles, const TilingHooks& hooks,
                  const std::atomic<bool>& abort)
{
    for (const StageTile& t : tiles) {
        if (abort)
            return kNoErr;
        // A frame taken while the stage may still travel would be smeared and out of place.
        const statusT moved = stage.goTo(t.target, false);
        if (moved != kNoErr)
            return moved;
        while (hooks.cameraBusy && hooks.cameraBusy() && !abort)
            sleepMsec(5.0);
        if (abort)
            return kNoErr;
        if (hooks.takeFrame)
            hooks.takeFrame(t.index);
    }
    return kNoErr;
}

QString locationTitle(double x, double y, double z, bool focusOnline)
{
    QString t = sprintfNS("%.1f, %.1f mm", x, y);
    if (focusOnline)
        t = sprintfNS("(%@), %.0f µm", t, z);
    return t;
}

std::vector<QString> locationFileNames(const QString& base, const std::vector<StageLocation>& locs, bool focusOnline)
{
    std::vector<QString> stems;
    std::vector<QString> suffixes;
    for (const StageLocation& l : locs) {
        const float x = float(l.x), y = float(l.y), z = float(l.z);
        stems.push_back(base + sprintfNS("%.2f_%.2f", double(x), double(y)));
        suffixes.push_back(focusOnline && std::isfinite(z) ? sprintfNS("_%d", saturatingTrunc<int32_t>(z)) : QString());
    }
    std::vector<QString> names;
    std::set<QString> seen;
    for (size_t k = 0; k < locs.size(); ++k) {
        QString name = stems[k] + suffixes[k] + QStringLiteral(".dtf");
        if (seen.count(name))
            name = stems[k] + sprintfNS("-%d", int(k)) + suffixes[k] + QStringLiteral(".dtf");
        seen.insert(name);
        names.push_back(name);
    }
    return names;
}

void runLocationLoop(StageDevice& stage, const std::vector<StageLocation>& given, const QString& base,
                     const LocationLoopHooks& hooks, const std::atomic<bool>& running)
{
    for (int pass = 0; pass < (hooks.passCount ? hooks.passCount() : 0); ++pass) {
        if (hooks.passStarted)
            hooks.passStarted(pass);
        const double t0 = secondsNow();
        const std::vector<StageLocation> locs = hooks.passLocations ? hooks.passLocations() : given;
        const bool focus = hooks.focusOnline && hooks.focusOnline();
        QString passBase = base, folder;
        std::vector<QString> names = locationFileNames(base, locs, focus);
        for (size_t k = 0; k < locs.size(); ++k) {
            const StageLocation& l = locs[k];
            if (hooks.currentBase) {
                const QFileInfo now(hooks.currentBase());
                folder = now.absolutePath();
                if (now.fileName() != passBase) {
                    passBase = now.fileName();
                    names = locationFileNames(passBase, locs, focus);
                }
            }
            if (focus && hooks.moveFocus && std::isfinite(l.z))
                hooks.moveFocus(double(float(l.z)));
            if (stage.goTo(vec2<double>(double(float(l.x)), double(float(l.y))), false) != kNoErr) {
                // No image is taken where the stage may still travel; the other locations go on.
                if (hooks.log)
                    hooks.log(sprintfNS("The stage did not come to rest at location %d (%@); no image was taken there.\n",
                                        int(k) + 1, l.title.isEmpty() ? locationTitle(l.x, l.y, 0, false) : l.title));
                continue;
            }
            if (hooks.panelsIdle && !hooks.panelsIdle())
                continue;
            if (hooks.acquire)
                hooks.acquire();
            if (hooks.save)
                hooks.save(hooks.currentBase ? folder + QLatin1Char('/') + names[k] : names[k], int(k));
        }
        if (!running)
            return;
        // The rest of the interval, cut short when the loop is stopped meanwhile.
        const double interval = hooks.intervalSeconds ? hooks.intervalSeconds() : 0.0;
        while (running && secondsNow() - t0 < interval)
            sleepMsec(std::min(50.0, (interval - (secondsNow() - t0)) * 1000.0));
        if (!running)
            return;
    }
}
