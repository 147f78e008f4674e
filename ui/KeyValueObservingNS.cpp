#include "ui/KeyValueObservingNS.h"

#include <QStringList>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "core/keyValueCoding.h"
#include "platform/dispatch/qvDispatch.h"

namespace {

// The object a path ends in after its child-object steps, and the names left after them.
struct Resolved {
    KeyValueObject* object = nullptr;
    QStringList rest;
};

struct Observation {
    KvoObservationId id;
    KeyValueObject* object;
    QStringList path;   // the key path without its "self" steps
    Resolved resolved;  // where the path led when the observer was added
    std::function<void()> changed;
};

// Main-thread state: no lock.
std::vector<Observation>& observations()
{
    static std::vector<Observation> list;
    return list;
}

KvoObservationId gNextId = 1;

QStringList withoutSelf(const QString& keyPath)
{
    QStringList comps = keyPath.split(QLatin1Char('.'));
    comps.removeAll(QStringLiteral("self"));
    return comps;
}

Resolved resolve(KeyValueObject* object, const QString& keyPath)
{
    // childObject runs under the store lock, as key paths do.
    std::lock_guard<std::recursive_mutex> guard(KeyValueObject::storeLock());
    Resolved r;
    r.object = object;
    const QStringList comps = keyPath.split(QLatin1Char('.'));
    qsizetype i = 0;
    while (r.object && i < comps.size()) {
        KeyValueObject* child = r.object->childObject(comps[i]);
        if (!child)
            break;
        r.object = child;
        ++i;
    }
    r.rest = comps.mid(i);
    return r;
}

// One path lies on the way of the other (or they are the same).
bool related(const QStringList& a, const QStringList& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// A change as it was made (the object and path named) and where its path led. Objects are only
// compared here, never used: a change reported from another thread, or an observer whose object
// has gone unnoticed, cannot lead into an object that no longer exists.
struct Change {
    KeyValueObject* object;
    QStringList path;
    Resolved resolved;
};

void notifyOnMain(const Change& changed)
{
    // Observers may add or remove observations (a control unbound by its own update): the ids
    // to call are taken first, and each is looked up again before it is called.
    std::vector<KvoObservationId> due;
    for (const Observation& o : observations()) {
        // The same start and path, or the same object reached through child objects (the
        // application object's "delegate.pref.x" is its delegate's "pref.x").
        const bool samePath = o.object == changed.object && related(o.path, changed.path);
        const bool sameTarget =
            o.resolved.object == changed.resolved.object && related(o.resolved.rest, changed.resolved.rest);
        if (samePath || sameTarget)
            due.push_back(o.id);
    }
    for (KvoObservationId id : due) {
        std::function<void()> call;
        for (const Observation& o : observations())
            if (o.id == id) {
                call = o.changed;
                break;
            }
        if (call)
            call();
    }
}

} // namespace

KvoObservationId kvoAddObserver(KeyValueObject* object, const QString& keyPath, std::function<void()> changed)
{
    // From the first observation on, every key-path write reports itself, whoever makes it.
    KeyValueObject::setChangeNotifier(&kvoDidChangeValueForKeyPath);
    const KvoObservationId id = gNextId++;
    observations().push_back(Observation{id, object, withoutSelf(keyPath), resolve(object, keyPath), std::move(changed)});
    return id;
}

void kvoRemoveObserver(KvoObservationId id)
{
    auto& list = observations();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->id == id) {
            list.erase(it);
            return;
        }
}

void kvoDidChangeValueForKeyPath(KeyValueObject* object, const QString& keyPath)
{
    if (!object)
        return;
    Change changed{object, withoutSelf(keyPath), resolve(object, keyPath)};
    if (qvIsMainThread()) {
        notifyOnMain(changed);
        return;
    }
    dispatch_async(dispatch_get_main_queue(), [changed = std::move(changed)] { notifyOnMain(changed); });
}

bool kvoSetValueForKeyPath(KeyValueObject* object, const QVariant& value, const QString& keyPath)
{
    // The store reports the change through the notifier installed with the first observer.
    return object && object->setValueForKeyPath(value, keyPath);
}
