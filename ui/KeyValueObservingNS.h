#pragma once
// Observation of values reached by key-value coding (keyValueCoding.h): an observer names an
// object and a dotted key path and is called whenever the value there may have changed.
//
// A change is known when it is written through a key path (setValueForKeyPath reports every stored
// write once an observer exists), or when the code that changed a value some other way (a
// primitive setter) says so with kvoDidChangeValueForKeyPath. An observer hears a
// change of its own path, of a path above it (a dictionary along its way was replaced) and of a
// path below it (an entry inside the dictionary it observes changed). Paths are also compared
// after walking the child objects they name, so "self.delegate.pref.x" of the application object
// and "pref.x" of its delegate are the same value; an observer's walk is taken when it is added.
//
// Observers are called on the main thread; a change reported on another thread is handed to the
// main queue. An observed object must outlive its observations (remove them before it goes).

#include <cstdint>
#include <functional>

#include <QString>
#include <QVariant>

class KeyValueObject;

using KvoObservationId = uint64_t;

// Main thread. Answers an id for kvoRemoveObserver (never 0).
KvoObservationId kvoAddObserver(KeyValueObject* object, const QString& keyPath, std::function<void()> changed);
// Main thread. Unknown ids (and 0) are ignored; an observer removed while observers are being
// called is not called any more.
void kvoRemoveObserver(KvoObservationId id);

// Tells the observers of `object` that the value at `keyPath` changed. Any thread.
void kvoDidChangeValueForKeyPath(KeyValueObject* object, const QString& keyPath);

// Stores the value at the key path (KeyValueObject::setValueForKeyPath) and, when it was stored,
// tells the observers. Answers whether it was stored. Any thread (observers hear it on the main).
bool kvoSetValueForKeyPath(KeyValueObject* object, const QVariant& value, const QString& keyPath);
