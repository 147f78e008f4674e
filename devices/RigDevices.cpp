#include "devices/RigDevices.h"

#include "devices/DeviceElement.h"
#include "devices/OlympusIX71.h"
#include "core/pref.h"
#include "core/sprintfNS.h"
#include "core/timerT.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- BodyFocusDrive ------------------------------------------------------------------------

int64_t BodyFocusDrive::openDevice()
{
    if (!body_.isUsable())
        return kErrGeneral;
    return body_.logIn(2);
}

double BodyFocusDrive::rawPosition()
{
    if (!body_.isUsable())
        return NAN;
    cstring answer;
    if (body_.query("POS", answer, 2) != kNoErr || answer.isEmpty())
        return NAN;
    char* end = nullptr;
    const long counts = std::strtol(answer.text(), &end, 10);
    if (end == answer.text())
        return NAN;
    return double(counts) / 100.0;
}

int64_t BodyFocusDrive::setDeviceValue(float um, float)
{
    if (!std::isfinite(um) || !body_.isUsable())
        return kErrGeneral;
    const long target = std::lround(double(um) * 100.0);
    const double now = rawPosition();
    const char direction = std::isfinite(now) && double(um) < now ? 'N' : 'F';
    char argument[40];
    std::snprintf(argument, sizeof argument, "%c,%ld", direction, target);
    // The box acknowledges once the focus has arrived, so the move has settled on return.
    const statusT st = body_.command("MOV", argument, 2, nullptr);
    return st == kNoErr ? 0 : st;
}

// ---- SigmaXYStage --------------------------------------------------------------------------

SigmaXYStage::SigmaXYStage() = default;

SigmaXYStage::~SigmaXYStage()
{
    waitQueuedMoves();
    port.close();
}

statusT SigmaXYStage::open() { return port.isOpen() ? kNoErr : kErrGeneral; }

void SigmaXYStage::close() {}

statusT SigmaXYStage::ask(const char* line, cstring* reply)
{
    std::lock_guard<std::mutex> hold(lineLock_);
    if ((secondsNow() - failedAt_) * 1000.0 < quietAfterFailureMs)
        return kErrGeneral;
    int64_t n = int64_t(std::strlen(line));
    statusT st = port.write(n, line);
    if (st == kNoErr && reply)
        st = port.readUntil(*reply, "\r\n", replyTimeoutMs);
    if (st != kNoErr)
        failedAt_ = secondsNow();
    return st;
}

void SigmaXYStage::moveAbsolute(vec2<double> p)
{
    const long x = std::lround(p.x * pulsesPerMm);
    const long y = std::lround(p.y * pulsesPerMm);
    char line[80];
    std::snprintf(line, sizeof line, "A:W%cP%ld%cP%ld\r\n", x < 0 ? '-' : '+', std::labs(x), y < 0 ? '-' : '+',
                  std::labs(y));
    cstring ack;
    if (ask(line, &ack) == kNoErr && std::strncmp(ack.text(), "OK", 2) == 0)
        ask("G:\r\n", &ack);
}

rectT<double> SigmaXYStage::range()
{
    return rectT<double>(-halfTravelMm, -halfTravelMm, 2.0 * halfTravelMm, 2.0 * halfTravelMm);
}

vec2<double> SigmaXYStage::position()
{
    cstring reply;
    long x = 0, y = 0;
    if (ask("Q:\r\n", &reply) == kNoErr && std::sscanf(reply.text(), " %ld , %ld", &x, &y) == 2) {
        known_ = vec2<double>(double(x) / pulsesPerMm, double(y) / pulsesPerMm);
        return known_;
    }
    return lastTarget();
}

bool SigmaXYStage::isMoving()
{
    cstring reply;
    // A controller that does not answer counts as still: a move waiting on it ends.
    return ask("!:\r\n", &reply) == kNoErr && reply.text()[0] == 'B';
}

// ---- following the hand switch -------------------------------------------------------------

HandSwitchFollower::~HandSwitchFollower() { stop(); }

void HandSwitchFollower::start(OlympusIX71* body, double periodSeconds)
{
    stop();
    if (!body)
        return;
    idling_ = std::make_unique<OlympusIC71CubuRotateIdling>(body);
    finish_ = std::make_shared<std::atomic<bool>>(false);
    wake_ = dispatch_semaphore_create(0);
    ended_ = dispatch_semaphore_create(0);
    OlympusIC71CubuRotateIdling* idling = idling_.get();
    const auto finish = finish_;
    const dispatch_semaphore_t wake = wake_, ended = ended_;
    const auto periodNs = int64_t(std::max(periodSeconds, 0.001) * 1e9);
    // The pause is one of dispatch's own waits, so the worker it parks is not missing from the
    // pool that runs the passes.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [idling, finish, wake, ended, periodNs] {
        while (!finish->load()) {
            idling->doIdling();
            dispatch_semaphore_wait(wake, dispatch_time(DISPATCH_TIME_NOW, periodNs));
        }
        dispatch_semaphore_signal(ended);
    });
}

void HandSwitchFollower::stop()
{
    if (!idling_)
        return;
    finish_->store(true);
    dispatch_semaphore_signal(wake_);
    dispatch_semaphore_wait(ended_, DISPATCH_TIME_FOREVER);
    // Waits for a pass still running before the body can go.
    idling_.reset();
    finish_.reset();
}

// ---- the stored ports ----------------------------------------------------------------------

const std::vector<RigDeviceKind>& rigDeviceKinds()
{
    static const std::vector<RigDeviceKind> kinds = {
        {"RigDevicePortMicroscopeBody", "Microscope body and focus (Olympus IX71):"},
        {"RigDevicePortXYStage", "XY stage (Sigma two-axis controller):"},
    };
    return kinds;
}

QStringList storedRigDevicePorts()
{
    QStringList out;
    for (const RigDeviceKind& k : rigDeviceKinds())
        out << Pref(QString::fromLatin1(k.key)).value().toString();
    return out;
}

void storeRigDevicePorts(const QStringList& ports)
{
    const auto& kinds = rigDeviceKinds();
    for (size_t i = 0; i < kinds.size(); ++i)
        Pref(QString::fromLatin1(kinds[i].key)).setValue(i < size_t(ports.size()) ? ports[qsizetype(i)].trimmed() : QString());
}

// ---- the devices ---------------------------------------------------------------------------

RigDevices& RigDevices::shared()
{
    static RigDevices devices;
    return devices;
}

void RigDevices::closeAll()
{
    // No pass over the hand switch may reach a body that is about to go.
    handSwitch_.stop();
    // The quit path deletes registered devices itself; the process-wide references tell whether
    // ours still live (their destructors clear them).
    if (focus_ && FocusDrive::shared() == focus_) {
        // No new reader finds it; one reading now (under the drive's lock) is let finish.
        FocusDrive::setShared(nullptr);
        { std::lock_guard<std::recursive_mutex> hold(focus_->lockObject()); }
        delete focus_;
    }
    focus_ = nullptr;
    if (body_ && FilterDrive::microscope() == body_) {
        body_->savePositionNames();
        delete body_;
    }
    body_ = nullptr;
    stage_.reset();
}

namespace {
QString openFailure(const QString& device, const QString& path, statusT st)
{
    const QString why = st == kErrMessage ? errorMessageStore() : QString();
    return sprintfNS("The %@ could not be opened on \"%@\" (error %d).", device, path, int(st)) +
           (why.isEmpty() ? QString() : QStringLiteral(" ") + why);
}
} // namespace

QStringList RigDevices::apply(const QStringList& ports)
{
    closeAll();
    QStringList failures;
    const QString bodyPath = ports.value(0).trimmed();
    if (!bodyPath.isEmpty()) {
        auto* body = new OlympusIX71;
        const statusT st = body->port.open(bodyPath.toUtf8().constData(), false);
        if (st != kNoErr) {
            failures << openFailure(QStringLiteral("microscope body"), bodyPath, st);
            delete body;
        } else {
            body_ = body;
            // On line at once: its sub-devices and the hand switch answer from the start.
            body->connect();
            FilterDrive::setMicroscope(body);
            focus_ = new BodyFocusDrive(*body);
            focus_->host = body;
            FocusDrive::setShared(focus_);
            handSwitch_.start(body, kHandSwitchPeriodSeconds);
        }
    }
    const QString stagePath = ports.value(1).trimmed();
    if (!stagePath.isEmpty()) {
        auto stage = std::make_unique<SigmaXYStage>();
        const statusT st = stage->port.open(stagePath.toUtf8().constData(), false);
        if (st != kNoErr)
            failures << openFailure(QStringLiteral("XY stage"), stagePath, st);
        else
            stage_ = std::move(stage);
    }
    return failures;
}
