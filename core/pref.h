#pragma once
// Preference accessors: one stack object names one setting; its class decides where it lives.
//
//   Pref(key)         "self.delegate.pref.<key>"            saved in the preference file
//   Global(key)       "self.delegate.volatileGlobal.<key>"  lives until quit, never saved
//   UserDefault(key)  "values.<key>"                        the user defaults of the application
//
// Dots in a key make a nested path ("A.b" is entry b of the dictionary stored under A). A typed
// getter supplies a default and writes it back when the key is missing, so every setting that has
// been read exists afterwards. Writes are carried out on the main thread: directly when called
// there, else queued on the main queue in order (the call returns before the value is visible).
// Keys are named after the class or window that owns them ("Autofocus_method").

#include "core/geometry.h"
#include "core/keyValueCoding.h"

#include <QString>
#include <QVariant>

#include <cstdint>

class PrefBase {
 public:
  explicit PrefBase(const QString& key) : key_(key.isNull() ? QString("") : key) {}
  virtual ~PrefBase();

  // The object the key path starts from.
  virtual KeyValueObject* root() const = 0;
  // The key-path prefix; empty here.
  virtual QString keyPrefix() const;

  const QString& key() const { return key_; }
  // keyPrefix() followed by the key.
  QString keyPath() const;

  // The value at the key path (invalid when missing).
  QVariant value() const;
  // The value; when missing and a default is given, the default is stored and returned.
  QVariant valueWithDefault(const QVariant& defaultValue);
  // Typed getters: a missing value is replaced by the default, which is stored (as an integer
  // number for intValue and doubleValue, a float number for floatValue, a boolean for getBool).
  // Values of another kind convert as the platform's objects do (a string by its numeric reading).
  int32_t intValue(int32_t defaultValue);
  double doubleValue(int32_t defaultValue);
  float floatValue(float defaultValue);
  bool getBool(bool defaultValue);
  // Reads the boolean (storing false when missing), then stores its negation.
  void toggle();
  // Window frames: the default is stored as a rectangle string "{{x, y}, {w, h}}" when the key is
  // missing; a string value is parsed, a rectangle value taken, anything else gives the zero rectangle.
  rectT<double> getRect(const rectT<double>& defaultValue);
  // Window positions: as getRect with a point string "{x, y}".
  vec2<double> getPoint(const vec2<double>& defaultValue);
  // Stores the value (an invalid QVariant removes the key).
  void setValue(const QVariant& value);

 private:
  QString key_;
};

class Pref : public PrefBase {
 public:
  explicit Pref(const QString& key) : PrefBase(key) {}
  ~Pref() override;
  KeyValueObject* root() const override;
  QString keyPrefix() const override;
};

class Global : public PrefBase {
 public:
  explicit Global(const QString& key) : PrefBase(key) {}
  ~Global() override;
  KeyValueObject* root() const override;
  QString keyPrefix() const override;
};

class UserDefault : public PrefBase {
 public:
  explicit UserDefault(const QString& key) : PrefBase(key) {}
  ~UserDefault() override;
  KeyValueObject* root() const override;
  QString keyPrefix() const override;
};

// The platform's rectangle and point strings: "{{x, y}, {w, h}}" and "{x, y}". Reading takes the
// numbers in order and leaves missing ones 0.
QString stringFromRect(const rectT<double>& r);
rectT<double> rectFromString(const QString& s);
QString stringFromPoint(const vec2<double>& p);
vec2<double> pointFromString(const QString& s);

// Conversions of a stored value as the platform's number and string objects answer them.
int32_t variantIntValue(const QVariant& v);
double variantDoubleValue(const QVariant& v);
bool variantBoolValue(const QVariant& v);
