// Preference accessors over key paths, with defaults written back and writes on the main thread.

#include "core/keyValueCoding.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include <QPointF>
#include <QFile>
#include <QRectF>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

namespace {

class PrefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApplicationObject::shared().setDelegate(&delegate);
    ASSERT_TRUE(dir.isValid());
    UserDefaultsController::shared().setBackingFile(dir.filePath("defaults.ini"));
  }
  void TearDown() override {
    qvDrainMainQueue();
    ApplicationObject::shared().setDelegate(nullptr);
    UserDefaultsController::shared().setBackingFile(QString());
  }

  QVAppController delegate;
  QTemporaryDir dir;
};

TEST_F(PrefTest, IntDefaultIsWrittenBack) {
  EXPECT_EQ(Pref("Autofocus_method").intValue(5), 5);
  const QVariant stored = delegate.pref().value("Autofocus_method");
  EXPECT_EQ(stored.metaType().id(), QMetaType::Int);
  EXPECT_EQ(stored.toInt(), 5);
  EXPECT_EQ(Pref("Autofocus_method").intValue(9), 5);  // now present: the default is not used
}

TEST_F(PrefTest, StringsAnswerTheirNumericReading) {
  delegate.setPref(QVariantMap{{"n", "12"}, {"d", " 2.5e1xyz"}, {"b", "YES"}, {"z", "0"}, {"neg", "-7.9"}});
  EXPECT_EQ(Pref("n").intValue(0), 12);
  EXPECT_EQ(Pref("d").doubleValue(0), 25.0);
  EXPECT_TRUE(Pref("b").getBool(false));
  EXPECT_FALSE(Pref("z").getBool(true));
  EXPECT_EQ(Pref("neg").intValue(0), -7);
  EXPECT_FLOAT_EQ(Pref("neg").floatValue(0), -7.9f);
}

TEST_F(PrefTest, StringsOutOfADoublesRangeReadAsTheirNearestEnd) {
  // Expected values are Python's float() of the same texts: too large is infinity, nearer to 0
  // than any double is 0 (with its sign), whatever the exponent's sign says alone.
  const std::string manyDigits = "1" + std::string(400, '0') + "e-5";
  const std::string deepFraction = "0." + std::string(400, '0') + "1";
  const struct {
    std::string text;
    double expected;
  } cases[] = {
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"12.5e-330 px", 0.0},
      {deepFraction, 0.0},
      {"1e400", HUGE_VAL},
      {"-1e400", -HUGE_VAL},
      {manyDigits, HUGE_VAL},
      {"0." + std::string(400, '0') + "1e300", 1e-101},
      {"100000e-320", 1e-315},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 24));
    Pref("edited").setValue(QString::fromStdString(c.text));
    const double d = Pref("edited").doubleValue(7);
    EXPECT_DOUBLE_EQ(d, c.expected);
    EXPECT_EQ(std::signbit(d), std::signbit(c.expected));
    EXPECT_EQ(Pref("edited").floatValue(7.0f), float(c.expected));
  }
  // The numbers of a stored window frame are read the same way.
  Pref("frame").setValue(QString("{{1e-400, 2}, {1e400, 4}}"));
  const rectT<double> r = Pref("frame").getRect(rectT<double>(9, 9, 9, 9));
  EXPECT_EQ(r.o.x, 0.0);
  EXPECT_EQ(r.o.y, 2.0);
  EXPECT_EQ(r.s.x, HUGE_VAL);
  EXPECT_EQ(r.s.y, 4.0);
}

TEST_F(PrefTest, TypedDefaultsKeepTheirKinds) {
  EXPECT_EQ(Pref("dbl").doubleValue(3), 3.0);
  EXPECT_EQ(delegate.pref().value("dbl").metaType().id(), QMetaType::Int);  // stored as an integer number
  EXPECT_FLOAT_EQ(Pref("flt").floatValue(1.5f), 1.5f);
  EXPECT_EQ(delegate.pref().value("flt").metaType().id(), QMetaType::Float);
  EXPECT_TRUE(Pref("flag").getBool(true));
  EXPECT_EQ(delegate.pref().value("flag").metaType().id(), QMetaType::Bool);
  // A double value answers its integer part.
  Pref("real").setValue(2.99);
  EXPECT_EQ(Pref("real").intValue(0), 2);
}

TEST_F(PrefTest, ToggleOnMissingKeyStoresTrue) {
  Pref("showGrid").toggle();
  EXPECT_EQ(delegate.pref().value("showGrid"), QVariant(true));
  Pref("showGrid").toggle();
  EXPECT_EQ(delegate.pref().value("showGrid"), QVariant(false));
}

TEST_F(PrefTest, SetNilRemovesKey) {
  Pref("gone").setValue(4);
  EXPECT_TRUE(Pref("gone").value().isValid());
  Pref("gone").setValue(QVariant());
  EXPECT_FALSE(Pref("gone").value().isValid());
  EXPECT_FALSE(delegate.pref().contains("gone"));
}

TEST_F(PrefTest, ValueWithDefault) {
  EXPECT_EQ(Pref("name").valueWithDefault(QString("cell")), QVariant(QString("cell")));
  EXPECT_EQ(delegate.pref().value("name"), QVariant(QString("cell")));
  EXPECT_FALSE(Pref("other").valueWithDefault(QVariant()).isValid());
  EXPECT_FALSE(delegate.pref().contains("other"));
}

TEST_F(PrefTest, DottedKeysReachNestedDictionaries) {
  EXPECT_EQ(Pref("StageController.X_mm").intValue(3), 3);
  const QVariantMap nested = delegate.pref().value("StageController").toMap();
  EXPECT_EQ(nested.value("X_mm").toInt(), 3);
  Pref("StageController.Y_mm").setValue(4);
  EXPECT_EQ(delegate.pref().value("StageController").toMap().size(), 2);
  // A step that holds something other than a dictionary is not overwritten.
  Pref("scalar").setValue(1);
  Pref("scalar.inner").setValue(2);
  EXPECT_EQ(delegate.pref().value("scalar"), QVariant(1));
  // Removing below a missing dictionary creates nothing.
  Pref("missing.inner").setValue(QVariant());
  EXPECT_FALSE(delegate.pref().contains("missing"));
}

TEST_F(PrefTest, GlobalAndPrefLiveInDifferentDictionaries) {
  Global("sessionCounter").setValue(7);
  EXPECT_EQ(delegate.volatileGlobal().value("sessionCounter"), QVariant(7));
  EXPECT_FALSE(delegate.pref().contains("sessionCounter"));
  EXPECT_FALSE(Pref("sessionCounter").value().isValid());
  // Replacing pref (as loading the preference file does) replaces every Pref value at once.
  delegate.setPref(QVariantMap{{"loaded", 1}});
  EXPECT_EQ(Pref("loaded").intValue(0), 1);
  EXPECT_EQ(Global("sessionCounter").intValue(0), 7);
}

TEST_F(PrefTest, RectAndPointStrings) {
  const rectT<double> def(10, 20, 300.5, 400);
  const rectT<double> r = Pref("ResultWindow_windowShape").getRect(def);
  EXPECT_TRUE(r.sameAs(def));
  EXPECT_EQ(delegate.pref().value("ResultWindow_windowShape").toString(), "{{10, 20}, {300.5, 400}}");
  Pref("numberShape").setValue(42);
  EXPECT_TRUE(Pref("numberShape").getRect(def).sameAs(rectT<double>()));
  Pref("rectValue").setValue(QRectF(1, 2, 3, 4));
  EXPECT_TRUE(Pref("rectValue").getRect(def).sameAs(rectT<double>(1, 2, 3, 4)));

  Pref("pos").setValue(QString("{-12.5, 7}"));
  EXPECT_EQ(Pref("pos").getPoint(vec2<double>(1, 1)), vec2<double>(-12.5, 7));
  EXPECT_EQ(Pref("newPos").getPoint(vec2<double>(3, 4)), vec2<double>(3, 4));
  EXPECT_EQ(delegate.pref().value("newPos").toString(), "{3, 4}");
  Pref("pointValue").setValue(QPointF(5, 6));
  EXPECT_EQ(Pref("pointValue").getPoint(vec2<double>()), vec2<double>(5, 6));
  Pref("junk").setValue(true);
  EXPECT_EQ(Pref("junk").getPoint(vec2<double>(8, 8)), vec2<double>(0, 0));
}

TEST_F(PrefTest, RectStringRoundTrip) {
  const rectT<double> r(-1.25, 1e-3, 1920, 0.1);
  EXPECT_TRUE(rectFromString(stringFromRect(r)).sameAs(r));
  EXPECT_TRUE(rectFromString("{{1, 2}, {3}}").sameAs(rectT<double>(1, 2, 3, 0)));
}

TEST_F(PrefTest, WorkerWriteIsQueuedOnTheMainThread) {
  int answered = -1;
  std::thread worker([&] {
    answered = Pref("workerKey").intValue(5);
    Pref("workerSet").setValue(QString("late"));
  });
  worker.join();
  EXPECT_EQ(answered, 5);
  // Nothing is visible before the main queue ran.
  EXPECT_FALSE(delegate.pref().contains("workerKey"));
  EXPECT_FALSE(delegate.pref().contains("workerSet"));
  qvDrainMainQueue();
  EXPECT_EQ(delegate.pref().value("workerKey"), QVariant(5));
  EXPECT_EQ(delegate.pref().value("workerSet"), QVariant(QString("late")));
}

TEST_F(PrefTest, WorkerWritesKeepTheirOrder) {
  std::thread worker([] {
    for (int i = 0; i < 100; ++i) Pref("order").setValue(i);
  });
  worker.join();
  qvDrainMainQueue();
  EXPECT_EQ(delegate.pref().value("order"), QVariant(99));
}

TEST_F(PrefTest, ReadersOnWorkersWhileMainWrites) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      const int v = Pref("busy").intValue(0);
      EXPECT_GE(v, 0);
    }
  });
  for (int i = 0; i < 5000; ++i) Pref("busy").setValue(i);
  stop = true;
  reader.join();
  qvDrainMainQueue();
}

TEST_F(PrefTest, UserDefaultsPersistInTheBackingFile) {
  EXPECT_EQ(UserDefault("exportABFconcat").intValue(1), 1);
  UserDefault("lastFolder").setValue(QString("/data/2024"));
  // A fresh controller state reads the same file.
  UserDefaultsController::shared().setBackingFile(dir.filePath("defaults.ini"));
  EXPECT_EQ(UserDefault("exportABFconcat").intValue(7), 1);
  EXPECT_EQ(UserDefault("lastFolder").value().toString(), "/data/2024");
  EXPECT_TRUE(UserDefault("exportABFconcat").getBool(false));
}

TEST_F(PrefTest, UserDefaultWritesReachTheFileAsTheyAreMade) {
  // Nothing promises a turn of an event loop between a device's last write and the end of the
  // program (the quit closes the devices last), nor an event loop on the thread that first read a
  // user default: the file itself must hold every write once it is made.
  const QString path = dir.filePath("defaults.ini");
  std::thread firstReader([] { EXPECT_EQ(UserDefault("OlympusZDCAFTBL").intValue(19), 19); });
  firstReader.join();
  qvDrainMainQueue();
  UserDefault("StageController_X_mm").setValue(12.5);
  UserDefault("lastFolder").setValue(QString("/data/2025"));
  std::thread worker([] { UserDefault("AOD2P_SPCslave_IPADDRESS").setValue(QString("10.0.0.7")); });
  worker.join();
  qvDrainMainQueue();
  const auto fileText = [&path] {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };
  const QStringList lines = fileText().split(QLatin1Char('\n'));
  EXPECT_TRUE(lines.contains("OlympusZDCAFTBL=19"));
  EXPECT_TRUE(lines.contains("StageController_X_mm=12.5"));
  EXPECT_TRUE(lines.contains("lastFolder=/data/2025"));
  EXPECT_TRUE(lines.contains("AOD2P_SPCslave_IPADDRESS=10.0.0.7"));
  UserDefault("lastFolder").setValue(QVariant());
  EXPECT_FALSE(fileText().contains("lastFolder"));
}

TEST(PrefWithoutShell, BuiltInDelegateStandsIn) {
  ApplicationObject::shared().setDelegate(nullptr);
  EXPECT_EQ(Global("PrefWithoutShell_key").intValue(11), 11);
  EXPECT_EQ(ApplicationObject::shared().delegate()->volatileGlobal().value("PrefWithoutShell_key"), QVariant(11));
}

TEST(PrefWithoutShell, DestroyedDelegateIsForgotten) {
  {
    QVAppController temporary;
    ApplicationObject::shared().setDelegate(&temporary);
    Pref("t").setValue(1);
  }
  EXPECT_NE(ApplicationObject::shared().delegate(), nullptr);
  EXPECT_FALSE(Pref("t").value().isValid());
}

TEST(KeyPath, SelfAndPrefixes) {
  QVAppController d;
  ApplicationObject::shared().setDelegate(&d);
  EXPECT_EQ(Pref("a").keyPath(), "self.delegate.pref.a");
  EXPECT_EQ(Global("a").keyPath(), "self.delegate.volatileGlobal.a");
  EXPECT_EQ(UserDefault("a").keyPath(), "values.a");
  ApplicationObject::shared().setValueForKeyPath(3, "self.self.delegate.pref.x");
  EXPECT_EQ(d.pref().value("x"), QVariant(3));
  EXPECT_FALSE(ApplicationObject::shared().valueForKeyPath("self.delegate.unknown.x").isValid());
  ApplicationObject::shared().setDelegate(nullptr);
}

}  // namespace
