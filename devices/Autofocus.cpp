#include "devices/Autofocus.h"

#include "devices/OlympusIX71.h"
#include "core/pref.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

std::atomic<FocusDrive*> gFocusDrive{nullptr};

template <class T>
double sample(const uint8_t* base, int64_t index)
{
    T v;
    std::memcpy(&v, base + index * int64_t(sizeof(T)), sizeof v);
    return double(v);
}

template <class T>
double measure(int64_t method, int32_t region, const FocusFrame& f)
{
    const int64_t W = std::abs(int64_t(f.width)), H = std::abs(int64_t(f.height));
    int64_t x0 = 0, y0 = 0, w = W, h = H;
    if (region == 2) {
        w = W / 3;
        h = H / 3;
        x0 = W / 3;
        y0 = h;
    }
    const auto* p = static_cast<const uint8_t*>(f.pixels);
    if (!p || w <= 0 || h <= 0)
        return 0.0;
    if (method == 2) {
        double s = 0.0, s2 = 0.0;
        for (int64_t y = y0; y < y0 + h; ++y)
            for (int64_t x = x0; x < x0 + w; ++x) {
                const double v = sample<T>(p, y * W + x);
                s += v;
                s2 += v * v;
            }
        // A frame that sums to 0 carries no contrast to compare.
        if (s == 0.0)
            return 0.0;
        return (s2 - s * s / double(w * h)) / s;
    }
    if (method == 3) {
        if (w < 3)
            return 0.0;
        double a1 = 0.0, a2 = 0.0;
        for (int64_t y = y0; y < y0 + h; ++y) {
            const int64_t row = y * W + x0;
            for (int64_t x = 0; x <= w - 3; ++x) {
                const double v = sample<T>(p, row + x);
                a1 += v * sample<T>(p, row + x + 1);
                a2 += v * sample<T>(p, row + x + 2);
            }
        }
        return a1 - a2;
    }
    return 0.0;
}

} // namespace

double focusMeasure(int64_t method, int32_t region, const FocusFrame& f)
{
    switch (f.pixelType) {
    case 1: return measure<uint8_t>(method, region, f);
    case 2:
    case 4:
    case 5: return measure<uint16_t>(method, region, f);
    case 3: return measure<int16_t>(method, region, f);
    case 6: return measure<float>(method, region, f);
    case 7: return measure<int8_t>(method, region, f);
    default: return 0.0;
    }
}

// ---- FocusDrive ---------------------------------------------------------------------------

FocusDrive::~FocusDrive()
{
    FocusDrive* self = this;
    gFocusDrive.compare_exchange_strong(self, nullptr);
}

FocusDrive* FocusDrive::shared() { return gFocusDrive.load(); }

void FocusDrive::setShared(FocusDrive* drive) { gFocusDrive.store(drive); }

double FocusDrive::relativeOf(double v) const
{
    if (!std::isfinite(v))
        return NAN;
    return (v - double(origin)) * (isInverted() ? -1.0 : 1.0);
}

double FocusDrive::driveValueOf(double z) const
{
    if (!std::isfinite(z))
        return NAN;
    return z * (isInverted() ? -1.0 : 1.0) + double(origin);
}

double FocusDrive::readFocusPosition()
{
    double raw;
    {
        std::lock_guard<std::recursive_mutex> hold(lockObject());
        raw = rawPosition();
        // Where the drive stands now, also after a move made outside the program (the stand's
        // hand switch): the next step of the focus starts from here, not from the last target.
        if (std::isfinite(raw))
            setValueWithoutMove(float(raw));
    }
    const double sign = isInverted() ? -1.0 : 1.0;
    UserDefault key(QStringLiteral("microscopeControl_focusPos"));
    if (!std::isfinite(raw)) {
        key.setValue(QStringLiteral("---"));
        return NAN;
    }
    const double z = (raw - double(origin)) * sign;
    key.setValue(z);
    return z;
}

statusT FocusDrive::moveToFocus(double z)
{
    const double sign = isInverted() ? -1.0 : 1.0;
    const float target = std::isfinite(z) ? float(z * sign + double(origin)) : NAN;
    if (std::isnan(target))
        return kErrGeneral;  // a position that is not a number cannot be driven to
    return moveToValue(target, true, 0.0f);
}

// ---- Autofocus ----------------------------------------------------------------------------

Autofocus::~Autofocus()
{
    dispatch_group_wait(runs_, DISPATCH_TIME_FOREVER);
    // What the runs posted to the main queue and has not run yet finds the autofocus gone.
    alive_->store(false);
}

statusT Autofocus::init()
{
    if (initialised)
        return kNoErr;
    if (!FocusDrive::shared())
        return kErrNotSupported;
    if (OlympusIX71* body = FilterDrive::microscope(); body && body->isUsable()) {
        if (body->logIn(2) == kNoErr && body->isOnline() && body->hasZeroDriftUnit)
            hasZeroDriftUnit = true;
    }
    initialised = true;
    Pref methodKey(QStringLiteral("Autofocus_method"));
    method = methodKey.intValue(hasZeroDriftUnit ? 1 : 2);
    if (!hasZeroDriftUnit && method == 1) {
        method = 2;
        methodKey.setValue(qlonglong(2));
    }
    recalibrate = true;
    return kNoErr;
}

bool Autofocus::selectMethod(int64_t tag)
{
    if (tag == method)
        return false;
    Pref(QStringLiteral("Autofocus_method")).setValue(qlonglong(tag));
    method = tag;
    offset = 0.0;
    recalibrate = true;
    return true;
}

QString Autofocus::statusText(statusT status)
{
    return status == kNoErr ? QStringLiteral("Autofocusing") : QStringLiteral("error: %1").arg(qlonglong(status));
}

void Autofocus::run(bool force, bool wait)
{
    if (runStarted)
        qvRunOnMainOrPost(runStarted);
    const bool measure = recalibrate || force;
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
    dispatch_group_async(runs_, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [this, measure, done] {
        const statusT st = perform(measure);
        dispatch_semaphore_signal(done);
        if (runEnded) {
            auto ended = runEnded;
            auto alive = alive_;
            dispatch_async(dispatch_get_main_queue(), [ended, st, alive] {
                if (alive->load())
                    ended(st);
            });
        }
    });
    if (wait)
        dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
}

statusT Autofocus::perform(bool measureOffset)
{
    std::lock_guard<std::mutex> one(runLock_);
    statusT st = init();
    FocusDrive* drive = FocusDrive::shared();
    const double start = (measureOffset && drive) ? drive->readFocusPosition() : 0.0;
    if (st == kNoErr && !measureOffset)
        st = drive->moveToFocus(double(float(drive->readFocusPosition() - double(float(offset)))));
    if (st == kNoErr)
        st = method == 1 ? zeroDriftRun() : search();
    recalibrate = st != kNoErr;
    if (measureOffset)
        offset = st == kNoErr ? start - drive->readFocusPosition() : 0.0;
    if (st == kNoErr)
        st = drive->moveToFocus(double(float(double(float(offset)) + drive->readFocusPosition())));
    return st;
}

statusT Autofocus::zeroDriftRun()
{
    OlympusIX71* body = FilterDrive::microscope();
    if (!body)
        return kErrGeneral;
    if (recalibrate) {
        const int32_t p = body->focusPosition();
        const int32_t up = Pref(QStringLiteral("Autofocus_ZDC_upwardSearchRangeUm")).intValue(100);
        const int32_t down = Pref(QStringLiteral("Autofocus_ZDC_downwardSearchRangeUm")).intValue(300);
        const int32_t table = UserDefault(QStringLiteral("OlympusZDCAFTBL")).intValue(19);
        const int64_t args[] = {body->nearLimit, body->farLimit, int64_t(up) * 100 + p, p - int64_t(down) * 100, table};
        const char* words[] = {"NEARLMT", "FARLMT", "AFNLMT", "AFFLMT", "AFTBL"};
        for (int k = 0; k < 5; ++k) {
            const std::string arg = std::to_string(args[k]);
            if (const statusT st = body->command(words[k], arg.c_str(), 2, nullptr))
                return st;
        }
    }
    return body->command("AF", "SHOT", 2, nullptr);
}

void Autofocus::redisplay()
{
    if (Camera* c = camera) {
        auto alive = alive_;
        qvRunOnMainOrPost([c, alive] {
            if (alive->load())
                c->redisplay();
        });
    }
}

statusT Autofocus::grabAndMeasure(double* score)
{
    Camera* c = camera;
    FocusDrive* drive = FocusDrive::shared();
    if (!c)
        return kErrGeneral;
    const bool hooks = drive && drive->isOnline() && c->planesPerExposure() >= 2 && drive->takesPartInExposures();
    statusT st = c->beginExposure();
    if (st != kNoErr)
        return st;
    if (hooks)
        st = drive->beforeExposure();
    if (st == kNoErr)
        st = c->capture();
    if (st != kNoErr) {
        c->abortCapture();
        if (hooks)
            drive->afterExposure();
        return st;
    }
    st = c->endExposure();
    if (hooks && st == kNoErr)
        st = drive->afterExposure();
    if (score && st == kNoErr)
        *score = focusMeasure(method, region, c->frame());
    return st;
}

statusT Autofocus::search()
{
    FocusDrive* drive = FocusDrive::shared();
    if (!drive || !camera)
        return kErrGeneral;
    statusT st = camera->prepare();
    // The search's frames show in the live image's window, opened when it is closed (when the
    // caller waits for the search on the main thread, once it is free).
    if (Camera* c = camera) {
        auto alive = alive_;
        qvRunOnMainOrPost([c, alive] {
            if (alive->load())
                c->showWindow();
        });
    }
    if (st != kNoErr) {
        camera->restFilter();  // the filter drive ends at its rest position whatever happened
        return st;
    }
    const double rmin = minimalRange;
    double r = startingRange;
    double c = drive->readFocusPosition();
    bool failed = false;
    if (r > rmin) {
        for (;;) {
            const double lo = c - r, span = (c + r) - lo;
            double scores[6] = {};
            double best = 0.0;
            int bestIndex = 0;
            for (int i = 0; i < 6; ++i) {
                const float z = float(i * span / 5 + lo);
                st = drive->moveToFocus(double(z));
                if (st == kNoErr)
                    st = grabAndMeasure(&scores[i]);
                redisplay();
                drive->readFocusPosition();
                if (scores[i] > best)
                    bestIndex = i;
                if (st != kNoErr)
                    break;
                best = std::max(scores[i], best);
            }
            c = lo + span * bestIndex / 5;
            if (st != kNoErr) {
                failed = true;
                break;
            }
            if (!(r / 4 > rmin))
                break;
            r /= 4;
        }
    }
    if (!failed) {
        st = drive->moveToFocus(double(float(c)));
        if (st == kNoErr)
            grabAndMeasure(nullptr);
    }
    drive->readFocusPosition();
    redisplay();
    camera->restFilter();
    return st;
}
