#include "core/keyValueCoding.h"

#include <atomic>

#include <QCoreApplication>

namespace {

bool isMap(const QVariant& v) { return v.metaType().id() == QMetaType::QVariantMap; }

// Stores `value` at comps[i..] inside `map`, creating missing dictionaries on the way.
bool setInMap(QVariantMap& map, const QStringList& comps, qsizetype i, const QVariant& value) {
  const QString& key = comps[i];
  if (i == comps.size() - 1) {
    if (!value.isValid()) map.remove(key);
    else map.insert(key, value);
    return true;
  }
  auto it = map.find(key);
  if (it == map.end()) {
    if (!value.isValid()) return true;  // nothing to remove
    it = map.insert(key, QVariantMap());
  } else if (!isMap(*it)) {
    if (it->isValid() && !it->isNull()) return false;  // would overwrite a value that is not a dictionary
    *it = QVariantMap();
  }
  // In place: data() detaches the variant's own copy of the dictionary.
  QVariantMap* nested = static_cast<QVariantMap*>(it->data());
  return setInMap(*nested, comps, i + 1, value);
}

// Follows comps as far as they name child objects, from `obj` down; *i becomes the index of
// the first component that is not an object (comps.size() when all of them are).
KeyValueObject* deepestObject(KeyValueObject* obj, const QStringList& comps, qsizetype* i) {
  while (*i < comps.size()) {
    KeyValueObject* child = obj->childObject(comps[*i]);
    if (!child) break;
    obj = child;
    ++*i;
  }
  return obj;
}

}  // namespace

// ---- KeyValueObject -----------------------------------------------------------------------------

KeyValueObject::~KeyValueObject() = default;

std::recursive_mutex& KeyValueObject::storeLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

KeyValueObject* KeyValueObject::childObject(const QString& key) {
  return key == QLatin1String("self") ? this : nullptr;
}

QVariant KeyValueObject::valueForKey(const QString&) const { return QVariant(); }

bool KeyValueObject::setValueForKey(const QVariant&, const QString&) { return false; }

QVariantMap* KeyValueObject::dictionaryForKey(const QString&) { return nullptr; }

QVariant KeyValueObject::valueForKeyPath(const QString& path) {
  std::lock_guard<std::recursive_mutex> guard(storeLock());
  const QStringList comps = path.split(QLatin1Char('.'));
  qsizetype i = 0;
  KeyValueObject* obj = deepestObject(this, comps, &i);
  if (i >= comps.size()) return QVariant();
  QVariant v = obj->valueForKey(comps[i++]);
  for (; i < comps.size(); ++i) {
    if (!isMap(v)) return QVariant();
    v = v.toMap().value(comps[i]);
  }
  return v;
}

namespace {
std::atomic<KeyValueObject::ChangeNotifier> g_changeNotifier{nullptr};
}  // namespace

void KeyValueObject::setChangeNotifier(ChangeNotifier notifier) { g_changeNotifier.store(notifier); }

static bool storeValueForKeyPath(KeyValueObject* self, const QVariant& value, const QString& path) {
  std::lock_guard<std::recursive_mutex> guard(KeyValueObject::storeLock());
  const QStringList comps = path.split(QLatin1Char('.'));
  qsizetype i = 0;
  KeyValueObject* obj = deepestObject(self, comps, &i);
  if (i >= comps.size()) return false;
  if (i == comps.size() - 1) return obj->setValueForKey(value, comps[i]);
  if (QVariantMap* top = obj->dictionaryForKey(comps[i])) return setInMap(*top, comps, i + 1, value);
  // A dictionary that can only be read and written whole.
  const QVariant current = obj->valueForKey(comps[i]);
  QVariantMap m;
  if (isMap(current)) m = current.toMap();
  else if (current.isValid() && !current.isNull()) return false;
  else if (!value.isValid()) return true;
  if (!setInMap(m, comps, i + 1, value)) return false;
  return obj->setValueForKey(m, comps[i]);
}

bool KeyValueObject::setValueForKeyPath(const QVariant& value, const QString& path) {
  if (!storeValueForKeyPath(this, value, path)) return false;
  if (ChangeNotifier notify = g_changeNotifier.load()) notify(this, path);
  return true;
}

// ---- QVAppController ----------------------------------------------------------------------------

QVAppController::~QVAppController() {
  // Never leave the application object pointing at a delegate that is gone.
  ApplicationObject::shared().forgetDelegate(this);
}

QVariantMap QVAppController::pref() const {
  std::lock_guard<std::recursive_mutex> guard(storeLock());
  return pref_;
}

QVariantMap QVAppController::volatileGlobal() const {
  std::lock_guard<std::recursive_mutex> guard(storeLock());
  return volatileGlobal_;
}

void QVAppController::setPref(const QVariantMap& dictionary) {
  std::lock_guard<std::recursive_mutex> guard(storeLock());
  pref_ = dictionary;
}

void QVAppController::setVolatileGlobal(const QVariantMap& dictionary) {
  std::lock_guard<std::recursive_mutex> guard(storeLock());
  volatileGlobal_ = dictionary;
}

QVariant QVAppController::valueForKey(const QString& key) const {
  if (key == QLatin1String("pref")) return pref_;
  if (key == QLatin1String("volatileGlobal")) return volatileGlobal_;
  return QVariant();
}

bool QVAppController::setValueForKey(const QVariant& value, const QString& key) {
  QVariantMap* d = dictionaryForKey(key);
  if (!d) return false;
  if (value.isValid() && !isMap(value)) return false;
  *d = value.toMap();
  return true;
}

QVariantMap* QVAppController::dictionaryForKey(const QString& key) {
  if (key == QLatin1String("pref")) return &pref_;
  if (key == QLatin1String("volatileGlobal")) return &volatileGlobal_;
  return nullptr;
}

// ---- ApplicationObject --------------------------------------------------------------------------

ApplicationObject::ApplicationObject() : builtIn_(nullptr) {}

ApplicationObject& ApplicationObject::shared() {
  static ApplicationObject* app = new ApplicationObject;  // lives for the whole run
  return *app;
}

void ApplicationObject::setDelegate(QVAppController* delegate) {
  std::lock_guard<std::recursive_mutex> guard(storeLock());
  delegate_ = delegate;
}

void ApplicationObject::forgetDelegate(QVAppController* delegate) {
  std::lock_guard<std::recursive_mutex> guard(storeLock());
  if (delegate_ == delegate) delegate_ = nullptr;
}

QVAppController* ApplicationObject::delegate() {
  std::lock_guard<std::recursive_mutex> guard(storeLock());
  if (delegate_) return delegate_;
  if (!builtIn_) {
    // Made on first use; a QVAppController's destructor looks at the application object, so the
    // stand-in is only ever destroyed with it (never).
    builtIn_.reset(new QVAppController);
  }
  return builtIn_.get();
}

KeyValueObject* ApplicationObject::childObject(const QString& key) {
  if (key == QLatin1String("delegate")) return delegate();
  return KeyValueObject::childObject(key);
}

// ---- UserDefaultsController ---------------------------------------------------------------------

class UserDefaultsController::Values : public KeyValueObject {
 public:
  QString file;
  mutable std::unique_ptr<QSettings> settings;

  QSettings& store() const {
    if (!settings) {
      if (!file.isEmpty()) {
        settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
      } else {
        QString org = QCoreApplication::organizationName();
        QString app = QCoreApplication::applicationName();
        if (org.isEmpty()) org = QStringLiteral("Qorvane");
        if (app.isEmpty()) app = QStringLiteral("Qorvane");
        settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, org, app);
      }
    }
    return *settings;
  }

  QVariant valueForKey(const QString& key) const override { return store().value(key); }

  bool setValueForKey(const QVariant& value, const QString& key) override {
    if (!value.isValid()) store().remove(key);
    else store().setValue(key, value);
    // Written through at once: QSettings would wait for a turn of the event loop of the thread
    // that made it (a worker's, perhaps, which has none), and none need come before the program
    // ends.
    store().sync();
    return true;
  }
};

UserDefaultsController::UserDefaultsController() : values_(std::make_unique<Values>()) {}

UserDefaultsController& UserDefaultsController::shared() {
  static UserDefaultsController* c = new UserDefaultsController;
  return *c;
}

void UserDefaultsController::setBackingFile(const QString& path) {
  std::lock_guard<std::recursive_mutex> guard(storeLock());
  if (values_->settings) values_->settings->sync();
  values_->settings.reset();
  values_->file = path;
}

KeyValueObject* UserDefaultsController::childObject(const QString& key) {
  if (key == QLatin1String("values")) return values_.get();
  return KeyValueObject::childObject(key);
}
