// Controls bound to values reached by key-value coding: a bound text field writes what it is
// given into the bound object and shows it when the binding brings it back; changes of the object
// reach the field; an unbound field just shows its text. Check boxes and the enabled and hidden
// bindings go through the same mechanism, with the named value transformers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <memory>
#include <thread>

#include "ui/BindingNS.h"
#include "ui/KeyValueObservingNS.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEditNS.h"
#include "ui/ValueTransformerNS.h"
#include "core/keyValueCoding.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/ui/uiTestWindows.h"

using namespace uitest;

namespace {

// An object of the program with plain keys. Its setter reports the change, as the program's own
// objects do when a value changes outside a binding.
class Settings : public KeyValueObject {
public:
    QVariantMap values;
    int writes = 0;
    QVariant valueForKey(const QString& key) const override { return values.value(key); }
    bool setValueForKey(const QVariant& value, const QString& key) override
    {
        if (key == "readOnly")
            return false;
        ++writes;
        if (value.isValid())
            values.insert(key, value);
        else
            values.remove(key);
        return true;
    }
    QVariantMap* dictionaryForKey(const QString& key) override
    {
        auto it = values.find(key);
        if (it == values.end() || it->typeId() != QMetaType::QVariantMap)
            return nullptr;
        return static_cast<QVariantMap*>(it->data());
    }
    void set(const QString& key, const QVariant& v)
    {
        values.insert(key, v);
        kvoDidChangeValueForKeyPath(this, key);
    }
};

TEST(FieldBinding, SetStringValueOnABoundFieldGoesIntoTheObjectAndComesBack)
{
    Settings s;
    s.values["threshold"] = 1.5;
    TextFieldNS f;
    ASSERT_TRUE(f.bindValue(&s, "threshold"));
    EXPECT_TRUE(f.hasValueBinding());
    EXPECT_EQ(f.text(), "1.5"); // shown at once, written with "."

    f.setStringValue("2.25");
    EXPECT_EQ(s.values.value("threshold").toString(), "2.25");
    EXPECT_EQ(f.text(), "2.25");

    // The window layer's uniform setter takes the same way.
    QVControl::setStringValue(&f, "7");
    EXPECT_EQ(s.values.value("threshold").toString(), "7");
    EXPECT_EQ(f.text(), "7");
    EXPECT_EQ(s.writes, 2);
}

TEST(FieldBinding, ChangeOfTheObjectUpdatesTheField)
{
    Settings s;
    TextFieldNS f;
    ASSERT_TRUE(f.bindValue(&s, "gain"));
    EXPECT_EQ(f.text(), ""); // nothing stored yet
    s.set("gain", 12);
    EXPECT_EQ(f.text(), "12");
    ASSERT_TRUE(kvoSetValueForKeyPath(&s, QString("high"), "gain"));
    EXPECT_EQ(f.text(), "high");
    s.set("gain", true);
    EXPECT_EQ(f.text(), "1");
    // Another key leaves the field alone.
    s.values["gain"] = 99; // changed without a word: not seen
    s.set("other", 5);
    EXPECT_EQ(f.text(), "1");
}

TEST(FieldBinding, UnboundFieldJustShowsTheText)
{
    Settings s;
    TextFieldNS f;
    EXPECT_FALSE(f.hasValueBinding());
    f.setStringValue("abc");
    EXPECT_EQ(f.text(), "abc");

    ASSERT_TRUE(f.bindValue(&s, "k"));
    f.unbindValue();
    EXPECT_FALSE(f.hasValueBinding());
    f.setStringValue("def");
    EXPECT_EQ(f.text(), "def");
    EXPECT_TRUE(s.values.isEmpty());
    s.set("k", "from object");
    EXPECT_EQ(f.text(), "def");
}

TEST(FieldBinding, NestedKeyPathsSeeChangesAboveAndBelowThem)
{
    Settings s;
    s.values["dlg"] = QVariantMap{{"width", 3}};
    TextFieldNS f;
    ASSERT_TRUE(f.bindValue(&s, "dlg.width"));
    EXPECT_EQ(f.text(), "3");
    f.setStringValue("4");
    EXPECT_EQ(s.values["dlg"].toMap().value("width").toString(), "4");
    // The whole dictionary replaced: the field follows.
    s.set("dlg", QVariantMap{{"width", 8}});
    EXPECT_EQ(f.text(), "8");
    // A field bound to the dictionary's owner path hears an entry change below it.
    Settings t;
    t.values["dlg"] = QVariantMap{{"width", 1}};
    QLabel whole;
    ASSERT_NE(BindingNS::bind(&whole, "value", &t, "dlg"), nullptr);
    int heard = 0;
    const KvoObservationId id = kvoAddObserver(&t, "dlg", [&] { ++heard; });
    ASSERT_TRUE(kvoSetValueForKeyPath(&t, 2, "dlg.width"));
    EXPECT_EQ(heard, 1);
    kvoRemoveObserver(id);
    ASSERT_TRUE(kvoSetValueForKeyPath(&t, 3, "dlg.width"));
    EXPECT_EQ(heard, 1);
}

// Reporting a change never walks into the objects other observers watch: one of them may be gone
// already (a window that closes after its dialog's object is destroyed).
TEST(FieldBinding, ChangeDoesNotTouchOtherObservedObjects)
{
    struct Counting : Settings {
        mutable int walks = 0;
        KeyValueObject* childObject(const QString& key) override
        {
            ++walks;
            return Settings::childObject(key);
        }
    };
    Counting watched, other;
    int heard = 0;
    const KvoObservationId id = kvoAddObserver(&watched, "a.b", [&] { ++heard; });
    const int walksWhenAdded = watched.walks;
    kvoDidChangeValueForKeyPath(&other, "a.b");
    EXPECT_EQ(watched.walks, walksWhenAdded);
    EXPECT_EQ(heard, 0);
    kvoDidChangeValueForKeyPath(&watched, "self.a");
    EXPECT_EQ(heard, 1);
    kvoRemoveObserver(id);
}

TEST(FieldBinding, PreferenceReachedThroughTheApplicationObject)
{
    const QString key = "FieldBindingTest_step";
    QVAppController* delegate = ApplicationObject::shared().delegate();
    ASSERT_NE(delegate, nullptr);
    Pref(key).setValue(QVariant());
    TextFieldNS f;
    ASSERT_TRUE(f.bindValue(&ApplicationObject::shared(), "self.delegate.pref." + key));
    f.setStringValue("0.5");
    EXPECT_EQ(Pref(key).value().toString(), "0.5");
    EXPECT_EQ(f.text(), "0.5");
    // The same value reached from the delegate itself is the same value.
    ASSERT_TRUE(kvoSetValueForKeyPath(delegate, 2, "pref." + key));
    EXPECT_EQ(f.text(), "2");
    // The preference dictionary replaced whole (as when the preference file loads).
    QVariantMap prefs = delegate->pref();
    prefs.insert(key, 9);
    delegate->setPref(prefs);
    kvoDidChangeValueForKeyPath(delegate, "pref");
    EXPECT_EQ(f.text(), "9");
    f.unbindValue();
    Pref(key).setValue(QVariant());
}

TEST(FieldBinding, PlainPreferenceWritesReachBoundFields)
{
    // Settings code writes preferences without knowing about bindings; the field still follows.
    const QString key = "FieldBindingTest_plain";
    Pref(key).setValue(QVariant());
    TextFieldNS f;
    ASSERT_TRUE(f.bindValue(&ApplicationObject::shared(), "self.delegate.pref." + key));
    Pref(key).setValue(7);
    EXPECT_EQ(f.text(), "7");
    ASSERT_TRUE(ApplicationObject::shared().setValueForKeyPath(QString("eight"), "self.delegate.pref." + key));
    EXPECT_EQ(f.text(), "eight");
    f.unbindValue();
    Pref(key).setValue(QVariant());
}

TEST(FieldBinding, RefusedWriteLeavesTheFieldShowingTheBoundValue)
{
    Settings s;
    s.values["readOnly"] = "fixed";
    TextFieldNS f;
    ASSERT_TRUE(f.bindValue(&s, "readOnly"));
    EXPECT_EQ(f.text(), "fixed");
    f.setStringValue("other");
    EXPECT_EQ(s.values["readOnly"].toString(), "fixed");
    EXPECT_EQ(f.text(), "fixed"); // not a value that was never stored

    // A path through something that is not a dictionary takes no value either.
    s.values["num"] = 5;
    TextFieldNS g;
    ASSERT_TRUE(g.bindValue(&s, "num.sub"));
    g.setStringValue("x");
    EXPECT_EQ(g.text(), "");
    EXPECT_EQ(s.values["num"].toInt(), 5);
}

TEST(FieldBinding, TransformersOnTheWayInAndOut)
{
    Settings s;
    s.values["mode"] = 2;
    QCheckBox box("mode two");
    ASSERT_NE(BindingNS::bind(&box, "value", &s, "mode", "Is2Transformer"), nullptr);
    EXPECT_TRUE(box.isChecked());
    box.click(); // the user turns it off: the reverse of YES/NO goes in
    EXPECT_EQ(s.values["mode"].toInt(), 0);
    box.click();
    EXPECT_EQ(s.values["mode"].toInt(), 2);
    s.set("mode", 3);
    EXPECT_FALSE(box.isChecked());
    s.set("mode", 2);
    EXPECT_TRUE(box.isChecked());

    // A transformer without a reverse takes nothing back.
    TextFieldNS f;
    ASSERT_TRUE(f.bindValue(&s, "mode", "Not0Transformer"));
    EXPECT_EQ(f.text(), "1");
    f.setStringValue("0");
    EXPECT_EQ(s.values["mode"].toInt(), 2);
    EXPECT_EQ(f.text(), "1");

    // Unknown transformer: nothing bound.
    TextFieldNS g;
    EXPECT_FALSE(g.bindValue(&s, "mode", "NoSuchTransformer"));
    EXPECT_FALSE(g.hasValueBinding());
}

TEST(FieldBinding, EnabledAndHiddenFollowTheirValues)
{
    Settings s;
    s.values["items"] = QVariantList{};
    s.values["kind"] = 0;
    QWidget host;
    auto* button = new QPushButton("Go", &host);
    auto* extra = new QLabel("extra", &host);
    ASSERT_NE(BindingNS::bind(button, "enabled", &s, "items", "CountNot0Transformer"), nullptr);
    ASSERT_NE(BindingNS::bind(extra, "hidden", &s, "kind", "Not2Transformer"), nullptr);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(extra->isHidden());
    s.set("items", QVariantList{1});
    EXPECT_TRUE(button->isEnabled());
    s.set("kind", 2);
    EXPECT_FALSE(extra->isHidden());
    // Only labels, line edits and checkable buttons take a value; unknown binding names none.
    EXPECT_EQ(BindingNS::bind(button, "value", &s, "kind"), nullptr);
    EXPECT_EQ(BindingNS::bind(button, "colour", &s, "kind"), nullptr);
}

TEST(FieldBinding, EndingAnEditStoresTheTypedText)
{
    Settings s;
    s.values["name"] = "cell 1";
    TextFieldNS f;
    ASSERT_TRUE(f.bindValue(&s, "name"));
    f.setText("cell 2"); // typed
    EXPECT_EQ(s.values["name"].toString(), "cell 1");
    emit f.editingFinished();
    EXPECT_EQ(s.values["name"].toString(), "cell 2");
    const int writes = s.writes;
    f.validateEditing(); // nothing new: nothing written
    emit f.editingFinished();
    EXPECT_EQ(s.writes, writes);
}

TEST(FieldBinding, BindingEndsWithItsControlOrItsObject)
{
    auto s = std::make_unique<Settings>();
    auto f = std::make_unique<TextFieldNS>();
    ASSERT_TRUE(f->bindValue(s.get(), "a"));
    f.reset();
    s->set("a", 1); // no field any more: nothing to update, nothing breaks

    TextFieldNS g;
    ASSERT_TRUE(g.bindValue(s.get(), "a"));
    EXPECT_EQ(g.text(), "1");
    BindingNS::unbindObject(s.get());
    EXPECT_FALSE(g.hasValueBinding());
    s.reset();
    g.setStringValue("free");
    EXPECT_EQ(g.text(), "free");

    // Binding again replaces the binding of that name.
    Settings t, u;
    TextFieldNS h;
    ASSERT_TRUE(h.bindValue(&t, "x"));
    ASSERT_TRUE(h.bindValue(&u, "x"));
    h.setStringValue("to u");
    EXPECT_FALSE(t.values.contains("x"));
    EXPECT_EQ(u.values["x"].toString(), "to u");
}

TEST(FieldBinding, ChangeReportedFromAnotherThreadArrivesOnTheMainThread)
{
    Settings s;
    TextFieldNS f;
    ASSERT_TRUE(f.bindValue(&s, "v"));
    s.values["v"] = 42;
    std::thread worker([&] { kvoDidChangeValueForKeyPath(&s, "v"); });
    worker.join();
    EXPECT_EQ(f.text(), ""); // not yet: the main queue has not run
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return f.text() == "42"; }, dispatch_time(DISPATCH_TIME_NOW, 5000000000LL)));
}

// The slide text field is a TextFieldNS: its slides, its dialog setter and its typed edits all go
// through the binding, and the value is in the bound object before the action is heard.
class BoundSlideField : public ::testing::Test {
protected:
    class Dialog : public CountingDialog {
    public:
        Settings* settings = nullptr;
        QVariant valueAtAction;
        bool action(int64_t tag) override
        {
            valueAtAction = settings->values.value("level");
            return CountingDialog::action(tag);
        }
    };
    void SetUp() override
    {
        registerTestNibs();
        dlg = std::make_unique<Dialog>();
        ASSERT_TRUE(dlg->isOpen());
        dlg->settings = &settings;
        dlg->show();
        drain();
        field = qobject_cast<SlideTextEditNS*>(dlg->viewWithTag(20));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->bindValue(&settings, "level"));
    }
    // The dialog's window may go after the fixture's object does: the binding ends first.
    void TearDown() override { BindingNS::unbindObject(&settings); }
    Settings settings;
    std::unique_ptr<Dialog> dlg;
    SlideTextEditNS* field = nullptr;
};

TEST_F(BoundSlideField, SlidesAndTheDialogSetterWriteThroughTheBinding)
{
    dlg->setString(20, "3");
    EXPECT_EQ(settings.values["level"].toString(), "3");
    postWheel(field, 240); // two notches up
    drain();
    EXPECT_EQ(settings.values["level"].toString(), "5");
    EXPECT_EQ(dlg->getString(20), "5");
    EXPECT_EQ(dlg->valueAtAction.toString(), "5");
    settings.set("level", 11);
    EXPECT_EQ(dlg->getString(20), "11");
}

TEST_F(BoundSlideField, TypedValueIsStoredBeforeTheAction)
{
    settings.set("level", 1);
    QPointF in(field->width() / 2.0, field->height() / 2.0);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, in, field->mapToGlobal(in), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(field, &dbl);
    ASSERT_TRUE(field->typingMode());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_8, Qt::NoModifier, "8");
    QCoreApplication::sendEvent(field, &key); // the text was selected: "8" replaces it
    EXPECT_EQ(settings.values["level"].toInt(), 1);
    dlg->actions.clear();
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &ret);
    EXPECT_EQ(settings.values["level"].toString(), "8");
    ASSERT_FALSE(dlg->actions.empty());
    EXPECT_EQ(dlg->valueAtAction.toString(), "8");
}

} // namespace
