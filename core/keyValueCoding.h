#pragma once
// Key-value coding over dotted key paths, the way settings are reached.
//
// A KeyValueObject answers the keys of its own (values, or child objects that a path walks into);
// once a path reaches a dictionary (QVariantMap), the remaining names walk nested dictionaries.
// The roots the program uses:
//   ApplicationObject::shared()        "self.delegate.pref.<key>", "self.delegate.volatileGlobal.<key>"
//   UserDefaultsController::shared()   "values.<key>"
//
// One lock guards every read and write through key paths and the delegate's dictionaries, so
// worker threads may read settings while the main thread writes them. The primitives
// (childObject, valueForKey, setValueForKey, dictionaryForKey) run with that lock held and must not
// call back into key paths of another thread's making (they may, on the same thread: the lock is
// recursive).

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

class KeyValueObject {
 public:
  virtual ~KeyValueObject();

  // A child object that a key path walks into ("self" answers this object), or null.
  virtual KeyValueObject* childObject(const QString& key);
  // The value of a key of this object (an invalid QVariant for none).
  virtual QVariant valueForKey(const QString& key) const;
  // Stores a value for a key (an invalid QVariant removes it); false when the key is not settable.
  virtual bool setValueForKey(const QVariant& value, const QString& key);
  // The dictionary held under a key, for changing it in place; null when the key holds none that
  // may be changed in place.
  virtual QVariantMap* dictionaryForKey(const QString& key);

  // The value at a dotted key path; invalid when any step is missing.
  QVariant valueForKeyPath(const QString& path);
  // Stores a value at a dotted key path (an invalid QVariant removes the last key). Missing
  // dictionaries along the path are created; a step that holds something other than a
  // dictionary refuses the write. Answers whether the value was stored.
  bool setValueForKeyPath(const QVariant& value, const QString& path);

  // Called after every stored key-path write, outside the store lock, so that observers of the
  // value (the window layer's bindings) hear of it whoever wrote it. None until one is installed.
  using ChangeNotifier = void (*)(KeyValueObject* object, const QString& path);
  static void setChangeNotifier(ChangeNotifier notifier);

  // The lock of every key-value store.
  static std::recursive_mutex& storeLock();
};

// QVAppController: the base of the application delegate, owner of the two setting dictionaries:
// `pref` (saved in and loaded from the preference file by the application shell) and
// `volatileGlobal` (values that live until quit, never saved). Both start empty.
class QVAppController : public KeyValueObject {
 public:
  QVAppController() = default;
  ~QVAppController() override;

  // Copies, taken under the store lock.
  QVariantMap pref() const;
  QVariantMap volatileGlobal() const;
  // Replacing `pref` (the preference file does so when it loads) replaces every preference at once.
  void setPref(const QVariantMap& dictionary);
  void setVolatileGlobal(const QVariantMap& dictionary);

  QVariant valueForKey(const QString& key) const override;
  bool setValueForKey(const QVariant& value, const QString& key) override;
  QVariantMap* dictionaryForKey(const QString& key) override;

 private:
  QVariantMap pref_;
  QVariantMap volatileGlobal_;
};

// The application object: "delegate" leads to the installed application delegate. Until the
// application shell installs its delegate (and in tests and command-line tools), a built-in
// QVAppController stands in, so settings work without the shell.
class ApplicationObject : public KeyValueObject {
 public:
  static ApplicationObject& shared();

  // Installs the delegate (null: back to the built-in one). The caller keeps it alive until it
  // installs another or null.
  void setDelegate(QVAppController* delegate);
  // Installs null when `delegate` is the installed one (a delegate's destructor does so).
  void forgetDelegate(QVAppController* delegate);
  QVAppController* delegate();

  KeyValueObject* childObject(const QString& key) override;

 private:
  ApplicationObject();
  QVAppController* delegate_ = nullptr;
  std::unique_ptr<QVAppController> builtIn_;
};

// The user defaults of the application: "values" leads to them. Backed by QSettings (the user's
// configuration folder) unless a backing file is set; every write reaches the file at once.
class UserDefaultsController : public KeyValueObject {
 public:
  static UserDefaultsController& shared();

  // Uses an INI file at `path` from now on (empty: back to the standard location).
  void setBackingFile(const QString& path);

  KeyValueObject* childObject(const QString& key) override;

 private:
  UserDefaultsController();
  class Values;
  std::unique_ptr<Values> values_;
};
