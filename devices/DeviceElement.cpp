#include "devices/DeviceElement.h"

#include "platform/archive/keyedArchive.h"
#include "core/pref.h"
#include "core/qvStatus.h"
#include "core/timerT.h"

#include <QByteArray>
#include <QVariantList>
#include <QVariantMap>

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <typeinfo>
#include <chrono>
#include <cstring>

namespace {

const QString kNameClass = QStringLiteral("DeviceElementPosName");

// The names as the position-name holder archives them: an array of name objects.
QByteArray archiveNames(const QStringList& names)
{
    QVariantList list;
    for (const QString& n : names) {
        QVariantMap o;
        o.insert(QStringLiteral("$classname"), kNameClass);
        o.insert(QStringLiteral("$classes"), QStringList{kNameClass, QStringLiteral("NSObject")});
        o.insert(QStringLiteral("name"), n);
        list.append(o);
    }
    return keyedArchive(list);
}

} // namespace

DeviceElement::DeviceElement(bool registerInList) : registered_(registerInList), moveStart_(secondsNow())
{
    if (registered_)
        list().push_back(this);
}

DeviceElement::~DeviceElement()
{
    // The base close only: a derived part is already gone.
    closeTree();
    if (registered_) {
        auto& l = list();
        l.erase(std::remove(l.begin(), l.end(), this), l.end());
    }
}

void DeviceElement::closeDevice() {}

QString DeviceElement::positionNamesKey() const
{
    return QStringLiteral("DeviceElement_") + name() + QStringLiteral("_posname");
}

int64_t DeviceElement::setDeviceValue(float, float) { return kErrNotSupported; }

int64_t DeviceElement::moveTo(int32_t position, bool wait, int32_t argument, float extra)
{
    if (!isOnline())
        return kErrGeneral;
    if (position == position_)
        return kNoErr;
    if (host && host->batchMode) {
        movePending_ = true;
        pendingPosition_ = position;
        pendingExtra_ = extra;
        pendingArgument_ = argument;
        return kNoErr;
    }
    int64_t st;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        st = moveDevice(position, argument, extra);
    }
    if (st == kErrGeneral)
        return errorMessage("Error in %@.", name());
    if (st != kNoErr)
        return st;
    position_ = position;
    if (!positionKey.isEmpty())
        UserDefault(positionKey).setValue(int(position));
    return settleWait(wait);
}

int64_t DeviceElement::moveToValue(float v, bool wait, float extra)
{
    if (!isOnline())
        return kErrGeneral;
    const double a = minValue(), b = maxValue();
    const double lo = std::min(a, b), hi = std::max(a, b);
    const float clamped = float(double(v) > hi ? hi : std::max(double(v), lo));
    if (clamped == value_)
        return kNoErr;
    int64_t st;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        st = setDeviceValue(clamped, extra);
    }
    if (st != kNoErr)
        return st;
    value_ = clamped;
    if (!valueKey.isEmpty())
        UserDefault(valueKey).setValue(clamped);
    return settleWait(wait);
}

int64_t DeviceElement::moveBy(bool wait, float step, float extra)
{
    return moveToValue(value_ + step, wait, extra);
}

int64_t DeviceElement::settleWait(bool wait)
{
    // A move that never settles must not pass for a finished one.
    return wait ? waitIdle(float(moveWaitLimit)) : kNoErr;
}

void DeviceElement::startSettle(double seconds)
{
    {
        std::lock_guard<std::mutex> hold(settleMutex_);
        moveStart_ = secondsNow();
        settleTime_ = seconds;
    }
    settleChanged_.notify_all();
}

int64_t DeviceElement::isSettling(bool* busy)
{
    std::lock_guard<std::mutex> hold(settleMutex_);
    *busy = settleTime_ - (secondsNow() - moveStart_) > 0;
    return kNoErr;
}

int64_t DeviceElement::waitIdle(float limit)
{
    const double start = secondsNow();
    for (;;) {
        bool busy = false;
        int64_t st;
        {
            std::lock_guard<std::recursive_mutex> hold(lock_);
            st = isSettling(&busy);
        }
        if (st != kNoErr)
            return st;
        if (!busy)
            return kNoErr;
        const double elapsed = secondsNow() - start;
        if (elapsed > double(limit))
            return kErrTimeout;
        // Sleep until the base settle time ends (a device that asks its hardware is asked again
        // every few milliseconds), the limit passes, or a new move changes the settle time.
        std::unique_lock<std::mutex> hold(settleMutex_);
        double remaining = settleTime_ - (secondsNow() - moveStart_);
        if (!(remaining > 0))
            remaining = 0.002;
        const double wait = std::clamp(std::min(remaining, double(limit) - elapsed) + 1e-4, 1e-4, 3600.0);
        settleChanged_.wait_for(hold, std::chrono::duration<double>(wait));
    }
}

int64_t DeviceElement::flushPendingMoves()
{
    for (DeviceElement* e : subElements) {
        if (!e->movePending_)
            continue;
        {
            std::lock_guard<std::recursive_mutex> hold(e->lock_);
            e->moveDevice(e->pendingPosition_, e->pendingArgument_, e->pendingExtra_);
        }
        if (!e->positionKey.isEmpty()) {
            UserDefault(e->positionKey).setValue(int(e->pendingPosition_));
            qInfo("%s", sprintfNS("key %@ pos %d", e->positionKey, e->pendingPosition_).toUtf8().constData());
        }
    }
    return kNoErr;
}

int64_t DeviceElement::connect()
{
    if (online_)
        return kNoErr;
    online_ = true;
    if (host) {
        const int64_t st = host->connect();
        if (st != kNoErr) {
            online_ = false;
            return st;
        }
    }
    const int64_t st = openDevice();
    online_ = st == kNoErr;
    if (st != kNoErr)
        return st;
    for (DeviceElement* e : subElements)
        e->connect();
    batchMode = false;
    loadPositionNames();
    return kNoErr;
}

void DeviceElement::savePositionNames() { closeTree(); }

void DeviceElement::closeTree()
{
    if (!online_)
        return;
    online_ = false;
    if (host)
        host->savePositionNames();
    if (!positionNames.isEmpty())
        UserDefault(positionNamesKey()).setValue(archiveNames(positionNames));
    for (DeviceElement* e : subElements)
        e->savePositionNames();
    std::lock_guard<std::recursive_mutex> hold(lock_);
    closeDevice();
}

int64_t DeviceElement::loadPositionNames()
{
    const QByteArray data = UserDefault(positionNamesKey()).value().toByteArray();
    if (data.isEmpty())
        return kErrGeneral;
    QVariant root;
    if (!keyedUnarchive(data, &root) || root.typeId() != QMetaType::QVariantList)
        return kErrGeneral;
    QStringList names;
    for (const QVariant& v : root.toList())
        names.append(v.toMap().value(QStringLiteral("name")).toString());
    positionNames = names;
    return kNoErr;
}

int64_t DeviceElement::positionNameRows() const
{
    return std::max<int64_t>(int64_t(lastPosition()) - int64_t(firstPosition()) + 1, 0);
}

QString DeviceElement::positionNameCell(int64_t row, int column) const
{
    if (row < 0 || row >= positionNameRows())
        return {};
    const QString number = QString::number(row + 1);
    if (column == 1)
        return number;
    if (column != 2)
        return {};
    const QString name = row < positionNames.size() ? positionNames[qsizetype(row)] : QString();
    return name.isEmpty() ? number : name;
}

bool DeviceElement::setPositionNameCell(int64_t row, int column, const QString& value)
{
    if (column != 2 || row < 0 || row >= positionNameRows())
        return false;
    while (positionNames.size() <= row)
        positionNames.append(QString::number(positionNames.size() + 1));
    positionNames[qsizetype(row)] = value;
    return true;
}

std::function<int64_t(DeviceElement&, QObject*)>& DeviceElement::positionNameSheet()
{
    static std::function<int64_t(DeviceElement&, QObject*)> sheet;
    return sheet;
}

int64_t DeviceElement::configurePositionNames(QObject* parent)
{
    const auto& sheet = positionNameSheet();
    if (!sheet)
        return kErrCancel;
    const QStringList before = positionNames;
    if (sheet(*this, parent) == kNoErr)
        return kNoErr;
    // Cancel gives back the names as they were, not half an edit.
    positionNames = before;
    return kErrCancel;
}

std::vector<DeviceElement*>& DeviceElement::list()
{
    static std::vector<DeviceElement*> devices;
    return devices;
}

// ---- FilterDrive ---------------------------------------------------------------------------

FilterDrive::FilterDrive() : DeviceElement(true) {}

FilterDrive::~FilterDrive() = default;

FilterDrive* FilterDrive::shared()
{
    for (DeviceElement* e : list())
        if (auto* d = dynamic_cast<FilterDrive*>(e); d && typeid(*d) == typeid(FilterDrive))
            return d;
    return nullptr;
}

namespace {
std::atomic<OlympusIX71*> gMicroscope{nullptr};
}

OlympusIX71* FilterDrive::microscope() { return gMicroscope.load(); }

void FilterDrive::setMicroscope(OlympusIX71* body) { gMicroscope.store(body); }

int64_t FilterDrive::moveTo(int32_t position, bool wait, int32_t argument, float extra)
{
    if (!useFilter)
        return kNoErr;
    return DeviceElement::moveTo(position, wait, argument, extra);
}

int64_t FilterDrive::readParams(const uint8_t*, const uint8_t*) { return kNoErr; }

void FilterDrive::writeParams(uint8_t*, uint8_t*) const {}

void FilterDrive::saveSettings()
{
    QByteArray rec(kFilterDriveParamRecSize, '\0');
    QByteArray rec2(kFilterDriveParamRec2Size, '\0');
    const int16_t unit = int16_t(unitNumber());
    std::memcpy(rec.data(), &unit, sizeof unit);
    writeParams(reinterpret_cast<uint8_t*>(rec.data()), reinterpret_cast<uint8_t*>(rec2.data()));
    QVariantMap d;
    d.insert(QStringLiteral("FilterDriveParamRec"), rec);
    d.insert(QStringLiteral("FilterDriveParamRec2"), rec2);
    d.insert(QStringLiteral("kDur"), QByteArray(reinterpret_cast<const char*>(exposeTimeFactor), sizeof exposeTimeFactor));
    d.insert(QStringLiteral("useSw"), useFilter);
    Pref(QStringLiteral("FilterDrive_%1").arg(unitNumber())).setValue(d);
}

int64_t FilterDrive::connectReporting(bool report)
{
    int64_t s = connect();
    if (s == kNoErr) {
        s = moveTo(0, true, 0, 0.0f);
        if (s == kNoErr)
            return kNoErr;
        savePositionNames();
    }
    if (s == kErrCancel)
        return s;
    if (report) {
        const QString detail = s == kErrMessage ? currentErrorText() : QString::number(s);
        alertError(QString(), 0, "Filter drive does not respond! (%@)", detail);
    }
    return s;
}

int64_t FilterDrive::loadSettings()
{
    const QVariantMap d = Pref(QStringLiteral("FilterDrive_%1").arg(unitNumber())).value().toMap();
    const QByteArray rec = d.value(QStringLiteral("FilterDriveParamRec")).toByteArray();
    const QByteArray rec2 = d.value(QStringLiteral("FilterDriveParamRec2")).toByteArray();
    if (rec.isEmpty() || rec2.isEmpty())
        return kErrGeneral;
    // Records are read at their full size; a shorter stored one counts as zero-padded.
    QByteArray r1 = rec.left(kFilterDriveParamRecSize), r2 = rec2.left(kFilterDriveParamRec2Size);
    r1.append(QByteArray(kFilterDriveParamRecSize - r1.size(), '\0'));
    r2.append(QByteArray(kFilterDriveParamRec2Size - r2.size(), '\0'));
    const int64_t st = readParams(reinterpret_cast<const uint8_t*>(r1.constData()),
                                  reinterpret_cast<const uint8_t*>(r2.constData()));
    if (st != kNoErr)
        return st;
    // A factor block shorter than the five factors changes none of them.
    const QByteArray k = d.value(QStringLiteral("kDur")).toByteArray();
    if (k.size() >= qsizetype(sizeof exposeTimeFactor))
        std::memcpy(exposeTimeFactor, k.constData(), sizeof exposeTimeFactor);
    useFilter = variantBoolValue(d.value(QStringLiteral("useSw")));
    return kNoErr;
}
