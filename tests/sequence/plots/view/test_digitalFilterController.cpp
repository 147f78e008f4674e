#include <gtest/gtest.h>

#include "platform/gui/ApplicationNS.h"
#include "sequence/plots/view/DigitalFilterController.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "tests/sequence/plots/view/modalDialogPress.h"
#include "platform/gui/WindowControllerNS.h"
#include "core/pref.h"
#include "ui/SlideTextEditNS.h"
#include "ui/windowT.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Clears the remembered values before and after a test.
struct FilterDialogPrefReset {
    FilterDialogPrefReset() { clear(); }
    ~FilterDialogPrefReset() { clear(); }
    static void clear()
    {
        Pref(QStringLiteral("DigitalFilterK")).setValue(QVariant());
        for (int i = 0; i < 5; ++i)
            Pref(QStringLiteral("DigitalFilterParam%1").arg(i)).setValue(QVariant());
    }
};

struct FilterDialogTest : ::testing::Test {
    void SetUp() override { ApplicationNS::shared(); }
    // The controller of a shown filter dialog.
    static DigitalFilterController* ctl(dialogT& d) { return qobject_cast<DigitalFilterController*>(d.controller()); }
    static QString fieldText(dialogT& d, int64_t tag) { return d.getString(tag); }
    static void typeInto(dialogT& d, int64_t tag, const QString& text)
    {
        d.setString(tag, text);
        d.action(tag);
    }
    static void chooseMode(dialogT& d, int mode)
    {
        auto* c = qobject_cast<QComboBox*>(d.viewWithTag(DigitalFilterController::kTagMode));
        ASSERT_NE(nullptr, c);
        c->setCurrentIndex(c->findData(mode));
        d.action(DigitalFilterController::kTagMode);
    }
    static bool sameFilter(const DigitalFilter& a, const DigitalFilter& b)
    {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
};

// A record that is not set shows the remembered values and OK stores what was shown as the new
// remembered values; a set record shows its own.
TEST_F(FilterDialogTest, anUnsetRecordShowsTheRememberedValues)
{
    Pref(QStringLiteral("DigitalFilterK")).setValue(QVariant(1));
    Pref(QStringLiteral("DigitalFilterParam0")).setValue(QVariant(4));
    Pref(QStringLiteral("DigitalFilterParam1")).setValue(QVariant(150.0));
    Pref(QStringLiteral("DigitalFilterParam2")).setValue(QVariant(20.0));
    struct Case {
        DigitalFilter record;
        int32_t k;
        double p0, p1;
    } cases[] = {
        {{3, 0, {2, 0, 0, 0, 0}, 0}, 1, 4, 150},   // Butterworth without frequency: remembered
        {{3, 0, {2, 80, 0, 0, 0}, 0}, 0, 2, 80},   // set: its own
        {{1, 0, {0, 0, 0, 0, 0}, 0}, 1, 4, 150},   // moving average of 0 points: remembered
        {{1, 5, {0, 0, 0, 0, 0}, 0}, 5, 0, 0},     // 5 points: its own
    };
    for (Case& c : cases) {
        bool seen = false;
        QString shownFrequency, shownPoints;
        whenDialogShows<dialogT>(
            [&](dialogT& d) {
                ASSERT_NE(nullptr, ctl(d));
                shownFrequency = fieldText(d, DigitalFilterController::kTagFrequency);
                shownPoints = fieldText(d, DigitalFilterController::kTagPoints);
            },
            1, &seen);
        EXPECT_EQ(0, runDigitalFilterDialog(&c.record, nullptr, {}, QStringLiteral("Filter test")));
        ASSERT_TRUE(seen);
        EXPECT_EQ(c.k, c.record.k);
        EXPECT_DOUBLE_EQ(c.p0, c.record.p[0]);
        EXPECT_DOUBLE_EQ(c.p1, c.record.p[1]);
        EXPECT_EQ(QString::asprintf("%g", c.p1), shownFrequency);
        EXPECT_EQ(QString::asprintf("%d", c.k), shownPoints);
        // What OK took is remembered.
        EXPECT_EQ(c.k, Pref(QStringLiteral("DigitalFilterK")).intValue(-1));
        EXPECT_DOUBLE_EQ(c.p1, Pref(QStringLiteral("DigitalFilterParam1")).doubleValue(-1));
        Pref(QStringLiteral("DigitalFilterK")).setValue(QVariant(1));
        Pref(QStringLiteral("DigitalFilterParam0")).setValue(QVariant(4));
        Pref(QStringLiteral("DigitalFilterParam1")).setValue(QVariant(150.0));
    }
}

// Every change reaches the record at once and the caller hears of it; Cancel then gives the
// record back exactly as it came, its error word included, and says nothing more.
TEST_F(FilterDialogTest, cancelAfterLiveChangesRestoresTheRecord)
{
    DigitalFilter record{3, 0, {2, 100, 10, 0, 0}, 7};
    const DigitalFilter original = record;
    int calls = 0;
    DigitalFilter seenLive{};
    bool seen = false;
    whenDialogShows<dialogT>(
        [&](dialogT& d) {
            typeInto(d, DigitalFilterController::kTagFrequency, QStringLiteral("250"));
            seenLive = record;
            chooseMode(d, 5);
        },
        2, &seen);
    auto changed = [&] { ++calls; };
    EXPECT_EQ(kErrCancel, runDigitalFilterDialog(&record, nullptr, changed, QStringLiteral("Filter test")));
    ASSERT_TRUE(seen);
    EXPECT_EQ(2, calls);
    EXPECT_DOUBLE_EQ(250, seenLive.p[1]);
    EXPECT_EQ(3, seenLive.mode);
    EXPECT_EQ(7, seenLive.error);
    EXPECT_TRUE(sameFilter(original, record));
}

// One filter dialog at a time: a second request while one is open answers 256 and shows
// nothing; once closed, the dialog opens again.
TEST_F(FilterDialogTest, aSecondDialogIsRefusedWhileOneIsOpen)
{
    DigitalFilter a{1, 5, {0, 0, 0, 0, 0}, 0}, b = a;
    int64_t second = 0;
    bool seen = false;
    whenDialogShows<dialogT>([&](dialogT&) { second = runDigitalFilterDialog(&b, nullptr, {}, QString()); }, 2, &seen);
    EXPECT_EQ(kErrCancel, runDigitalFilterDialog(&a, nullptr, {}, QStringLiteral("Filter test")));
    ASSERT_TRUE(seen);
    EXPECT_EQ(kErrGeneral, second);
    seen = false;
    whenDialogShows<dialogT>({}, 1, &seen);
    EXPECT_EQ(0, runDigitalFilterDialog(&b, nullptr, {}, QStringLiteral("Filter test")));
    EXPECT_TRUE(seen);
}

// The content follows the mode: no filter, the averages with their point count, the IIR and
// FFT filters with the order only for Butterworth and Bessel and the wavelet choices only for
// the wavelet; the wavelet's member list follows its family.
TEST_F(FilterDialogTest, theContentFollowsTheMode)
{
    // Set (a frequency), so its own family (B-spline) and member (the third) are shown.
    DigitalFilter record{0, 0, {0, 50, 0, 4, 2}, 0};
    bool seen = false;
    whenDialogShows<dialogT>(
        [&](dialogT& d) {
            DigitalFilterController* c = ctl(d);
            ASSERT_NE(nullptr, c);
            EXPECT_EQ(c->viewNone.data(), c->contents->currentWidget());
            struct Case {
                int mode;
                QWidget* page;
                bool order, wavelet;
            } const cases[] = {
                {1, c->viewMovingAverage, false, false}, {7, c->viewMovingAverage, false, false},
                {3, c->viewButterworth, true, false},    {5, c->viewButterworth, true, false},
                {4, c->viewButterworth, false, false},   {6, c->viewButterworth, false, true},
                {0, c->viewNone, false, false},
            };
            for (const Case& k : cases) {
                chooseMode(d, k.mode);
                EXPECT_EQ(k.mode, c->mode);
                EXPECT_EQ(k.page, c->contents->currentWidget()) << k.mode;
                if (k.page == c->viewButterworth.data()) {
                    EXPECT_EQ(k.order, !d.isControlHidden(DigitalFilterController::kTagOrder)) << k.mode;
                    EXPECT_EQ(k.wavelet, !d.isControlHidden(DigitalFilterController::kTagWaveletMember)) << k.mode;
                }
            }
            chooseMode(d, 6);
            QComboBox* members = c->popupButtonWaveletK;
            ASSERT_NE(nullptr, members);
            ASSERT_EQ(11, members->count());   // B-spline (family 4)
            EXPECT_EQ(QStringLiteral("103"), members->itemText(0));
            EXPECT_EQ(QStringLiteral("309"), members->itemText(10));
            EXPECT_EQ(2, members->currentIndex());
            auto* family = qobject_cast<QComboBox*>(d.viewWithTag(DigitalFilterController::kTagWaveletFamily));
            ASSERT_NE(nullptr, family);
            family->setCurrentIndex(2);   // Haar
            d.action(DigitalFilterController::kTagWaveletFamily);
            ASSERT_EQ(1, members->count());
            EXPECT_EQ(QStringLiteral("2"), members->itemText(0));
            EXPECT_EQ(0, members->currentIndex());
            EXPECT_EQ(2, c->p[3]);
            EXPECT_EQ(2, c->p[4]);   // the member index is kept
        },
        1, &seen);
    EXPECT_EQ(0, runDigitalFilterDialog(&record, nullptr, {}, QStringLiteral("Filter test")));
    ASSERT_TRUE(seen);
    EXPECT_EQ(6, record.mode);
    EXPECT_EQ(2, record.p[3]);
}

// The parameters go into the record through single precision; mode, k and the error word as
// they are. A frequency typed into the dialog comes back as typed (a one-digit display format
// would turn 150 into "2e+02" and the record into 200 Hz).
TEST_F(FilterDialogTest, valuesPassAsTheControlsHoldThem)
{
    DigitalFilterController c;
    const DigitalFilter from{6, 2, {0.1, 1234.567, 3.3, 4, 5}, 9};
    c.copyfrom(&from);
    DigitalFilter to{0, 0, {0, 0, 0, 0, 0}, 42};
    c.copyto(&to);
    EXPECT_EQ(6, to.mode);
    EXPECT_EQ(2, to.k);
    EXPECT_EQ(42, to.error);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(double(float(from.p[i])), to.p[i]) << i;

    DigitalFilter record{3, 0, {2, 100, 0, 0, 0}, 0};
    bool seen = false;
    QString shown;
    whenDialogShows<dialogT>(
        [&](dialogT& d) {
            typeInto(d, DigitalFilterController::kTagFrequency, QStringLiteral("150"));
            ctl(d)->configureForMode(3);
            ctl(d)->showValues();
            shown = d.getString(DigitalFilterController::kTagFrequency);
        },
        1, &seen);
    EXPECT_EQ(0, runDigitalFilterDialog(&record, nullptr, {}, QStringLiteral("Filter test")));
    ASSERT_TRUE(seen);
    EXPECT_EQ(QStringLiteral("150"), shown);
    EXPECT_DOUBLE_EQ(150, record.p[1]);
}

// OK takes what the controls show; each change reaches the record before the callback runs,
// and the OK'd values are remembered.
TEST_F(FilterDialogTest, okTakesTheControlsAndChangesShowAtOnce)
{
    FilterDialogPrefReset prefs;
    DigitalFilter rec;   // none
    int changes = 0;
    int seenK = -1;
    bool seen = false;
    whenDialogShows<dialogT>(
        [&](dialogT& d) {
            DigitalFilterController* c = ctl(d);
            ASSERT_NE(nullptr, c);
            EXPECT_EQ(QStringLiteral("t"), d.window()->title());
            EXPECT_EQ(c->viewNone.data(), c->contents->currentWidget());
            chooseMode(d, 1);   // moving average
            EXPECT_EQ(c->viewMovingAverage.data(), c->contents->currentWidget());
            typeInto(d, DigitalFilterController::kTagPoints, QStringLiteral("7"));
        },
        1, &seen);
    const int64_t st = runDigitalFilterDialog(&rec, nullptr, [&] {
        ++changes;
        seenK = rec.k;
    }, QStringLiteral("t"));
    ASSERT_TRUE(seen);
    EXPECT_EQ(0, st);
    EXPECT_EQ(1, rec.mode);
    EXPECT_EQ(7, rec.k);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(7, seenK);   // the record already held the change when the callback ran
    EXPECT_EQ(7, Pref(QStringLiteral("DigitalFilterK")).value().toInt());
}

// A set Butterworth record shows its own pass, order and frequency; the order shows only for
// Butterworth and Bessel, the wavelet member only for the wavelet, and the members follow the
// family. Cancel leaves the record as it came.
TEST_F(FilterDialogTest, frequencyPagesAndWaveletMembers)
{
    FilterDialogPrefReset prefs;
    DigitalFilter rec{3, 1, {4, 5, 1, 4, 2}, 0};   // Butterworth high-pass at 5 Hz, order 4
    bool seen = false;
    whenDialogShows<dialogT>(
        [&](dialogT& d) {
            DigitalFilterController* c = ctl(d);
            ASSERT_NE(nullptr, c);
            EXPECT_EQ(c->viewButterworth.data(), c->contents->currentWidget());
            auto* pass = qobject_cast<QComboBox*>(d.viewWithTag(DigitalFilterController::kTagPass));
            ASSERT_NE(nullptr, pass);
            EXPECT_EQ(1, pass->currentIndex());
            EXPECT_EQ(QStringLiteral("4"), fieldText(d, DigitalFilterController::kTagOrder));
            EXPECT_EQ(QStringLiteral("5"), fieldText(d, DigitalFilterController::kTagFrequency));
            EXPECT_FALSE(d.isControlHidden(DigitalFilterController::kTagOrder));
            EXPECT_TRUE(d.isControlHidden(DigitalFilterController::kTagWaveletMember));
            chooseMode(d, 4);   // FFT: no order
            EXPECT_TRUE(d.isControlHidden(DigitalFilterController::kTagOrder));
            chooseMode(d, 6);   // wavelet: family B-spline (4) offers 103 .. 309
            EXPECT_FALSE(d.isControlHidden(DigitalFilterController::kTagWaveletMember));
            QComboBox* members = c->popupButtonWaveletK;
            ASSERT_NE(nullptr, members);
            EXPECT_EQ(11, members->count());
            EXPECT_EQ(QStringLiteral("103"), members->itemText(0));
            EXPECT_EQ(2, members->currentIndex());
            auto* family = qobject_cast<QComboBox*>(d.viewWithTag(DigitalFilterController::kTagWaveletFamily));
            ASSERT_NE(nullptr, family);
            family->setCurrentIndex(2);   // Haar
            d.action(DigitalFilterController::kTagWaveletFamily);
            EXPECT_EQ(1, members->count());
            EXPECT_EQ(QStringLiteral("2"), members->itemText(0));
        },
        2, &seen);
    EXPECT_EQ(kErrCancel, runDigitalFilterDialog(&rec, nullptr, {}, QString()));
    ASSERT_TRUE(seen);
    EXPECT_EQ(3, rec.mode);
    EXPECT_EQ(4, rec.p[3]);
}

// Beside an owner window the title is "Filter: " and the owner's; live changes reach the record,
// a second dialog is refused meanwhile, and Cancel gives the record back with its error word.
// Once closed, the dialog opens again.
TEST_F(FilterDialogTest, cancelAfterLiveChangesAndOneDialogAtATime)
{
    FilterDialogPrefReset prefs;
    if (!nibNS::hasNib("DigitalFilterOwnerTestNib"))
        nibNS::registerNib("DigitalFilterOwnerTestNib", [](WindowControllerNS*) {
            return new WindowNS(QRectF(40, 40, 200, 120), WindowNS::Titled);
        });
    windowT owner("DigitalFilterOwnerTestNib");
    ASSERT_TRUE(owner.isOpen());
    owner.window()->setTitle(QStringLiteral("raw1"));
    DigitalFilter rec{1, 5, {0, 0, 0, 0, 0}, 3};
    const DigitalFilter before = rec;
    int changes = 0;
    int liveK = 0, liveMode = 0;
    int64_t second = 0;
    bool seen = false;
    whenDialogShows<dialogT>(
        [&](dialogT& d) {
            EXPECT_EQ(QStringLiteral("Filter: raw1"), d.window()->title());
            EXPECT_EQ(QStringLiteral("5"), fieldText(d, DigitalFilterController::kTagPoints));
            typeInto(d, DigitalFilterController::kTagPoints, QStringLiteral("9"));
            liveK = rec.k;
            chooseMode(d, 7);
            liveMode = rec.mode;
            DigitalFilter other;
            second = runDigitalFilterDialog(&other, nullptr, {}, QString());
        },
        2, &seen);
    EXPECT_EQ(kErrCancel, runDigitalFilterDialog(&rec, &owner, [&] { ++changes; }, QString()));
    ASSERT_TRUE(seen);
    EXPECT_EQ(9, liveK);
    EXPECT_EQ(7, liveMode);
    EXPECT_EQ(kErrGeneral, second);
    EXPECT_GT(changes, 1);
    EXPECT_TRUE(sameFilter(before, rec));
    EXPECT_EQ(3, rec.error);
    seen = false;
    whenDialogShows<dialogT>({}, 2, &seen);
    EXPECT_EQ(kErrCancel, runDigitalFilterDialog(&rec, nullptr, {}, QString()));
    EXPECT_TRUE(seen);
}

// Regression: a frequency the user left alone is not replaced by what its field shows ("%g"
// keeps six digits, so 1234.5678 shows as 1234.57); a typed one is taken, also when it is the
// text first shown, typed back after another value.
TEST_F(FilterDialogTest, regressionFrequenciesAreNotRoundedByTheirFields)
{
    FilterDialogPrefReset prefs;
    DigitalFilter rec{3, 0, {2, 1234.5678, 0.125, 0, 0}, 0};
    bool seen = false;
    QString shownFrequency, shownBand;
    whenDialogShows<dialogT>(
        [&](dialogT& d) {
            shownFrequency = fieldText(d, DigitalFilterController::kTagFrequency);
            shownBand = fieldText(d, DigitalFilterController::kTagBandWidth);
            auto* pass = qobject_cast<QComboBox*>(d.viewWithTag(DigitalFilterController::kTagPass));
            ASSERT_NE(nullptr, pass);
            pass->setCurrentIndex(2);   // another control changes
            d.action(DigitalFilterController::kTagPass);
        },
        1, &seen);
    EXPECT_EQ(0, runDigitalFilterDialog(&rec, nullptr, {}, QString()));
    ASSERT_TRUE(seen);
    EXPECT_EQ(QStringLiteral("1234.57"), shownFrequency);
    EXPECT_EQ(QStringLiteral("0.125"), shownBand);
    EXPECT_EQ(2, rec.k);
    EXPECT_EQ(double(float(1234.5678)), rec.p[1]);   // not 1234.57
    EXPECT_EQ(0.125, rec.p[2]);

    struct Case {
        const char* what;
        QStringList typed;
        double p1;
    } const cases[] = {
        {"typed", {QStringLiteral("12")}, 12.0},
        {"typed back", {QStringLiteral("100"), QStringLiteral("1234.57")}, double(float(1234.57))},
        {"no number", {QStringLiteral("abc")}, double(float(1234.5678))},
        {"above the limit", {QStringLiteral("20000")}, 10000.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        rec = DigitalFilter{3, 0, {2, 1234.5678, 0.125, 0, 0}, 0};
        seen = false;
        whenDialogShows<dialogT>(
            [&](dialogT& d) {
                for (const QString& t : k.typed)
                    typeInto(d, DigitalFilterController::kTagFrequency, t);
            },
            1, &seen);
        EXPECT_EQ(0, runDigitalFilterDialog(&rec, nullptr, {}, QString()));
        ASSERT_TRUE(seen);
        EXPECT_EQ(k.p1, rec.p[1]);
        EXPECT_EQ(0.125, rec.p[2]);
    }
}

// Regression: choosing another wavelet family set the member back to the first one. The member
// index is kept; the member list shows the member the filter uses for it, the family's last one
// when the family has fewer, so passing a family of fewer members loses nothing. A member chosen
// in the list becomes the index.
TEST_F(FilterDialogTest, regressionAnotherWaveletFamilyKeepsTheMemberIndex)
{
    FilterDialogPrefReset prefs;
    struct Case {
        int fromFamily, fromIndex;
        std::vector<int> families;   // chosen one after the other
        int shownIndex;
        const char* member;
        int chosenMember;            // then chosen in the list; -1 none
        double index;                // the record's index after OK
    } const cases[] = {
        {4, 5, {0}, 5, "14", -1, 5},           // B-spline 206 to Daubechies: the sixth member
        {0, 3, {5}, 3, "204", -1, 3},          // Daubechies 10 to centred B-spline: the fourth
        {4, 10, {1}, 8, "20", -1, 10},         // B-spline 309: Daubechies' last, the member it filters with
        {0, 3, {2}, 0, "2", -1, 3},            // Haar has one
        {0, 3, {2, 3, 4}, 3, "204", -1, 3},    // past both Haar families to B-spline: still the fourth
        {2, 0, {4}, 0, "103", -1, 0},
        {0, 3, {2, 0}, 3, "10", 6, 6},         // back to Daubechies, then its seventh chosen
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.fromFamily) + " " + std::to_string(k.fromIndex) + " to " +
                     std::to_string(k.families.back()));
        DigitalFilter rec{6, 0, {0, 50, 0, double(k.fromFamily), double(k.fromIndex)}, 0};
        bool seen = false;
        int shownIndex = -1;
        QString shownMember;
        whenDialogShows<dialogT>(
            [&](dialogT& d) {
                auto* family = qobject_cast<QComboBox*>(d.viewWithTag(DigitalFilterController::kTagWaveletFamily));
                ASSERT_NE(nullptr, family);
                for (int f : k.families) {
                    family->setCurrentIndex(f);
                    d.action(DigitalFilterController::kTagWaveletFamily);
                }
                QComboBox* members = ctl(d)->popupButtonWaveletK;
                ASSERT_NE(nullptr, members);
                shownIndex = members->currentIndex();
                shownMember = members->currentText();
                if (k.chosenMember >= 0) {
                    members->setCurrentIndex(k.chosenMember);
                    d.action(DigitalFilterController::kTagWaveletMember);
                }
            },
            1, &seen);
        EXPECT_EQ(0, runDigitalFilterDialog(&rec, nullptr, {}, QStringLiteral("Filter test")));
        ASSERT_TRUE(seen);
        EXPECT_EQ(k.shownIndex, shownIndex);
        EXPECT_EQ(QString::fromLatin1(k.member), shownMember);
        EXPECT_EQ(double(k.families.back()), rec.p[3]);
        EXPECT_EQ(k.index, rec.p[4]);
    }
}

// The frequency fields slide in "%g": with the one-digit format a frequency of 150 Hz stepped by
// the wheel showed as "2e+02", and the record took 200 Hz from the field.
TEST_F(FilterDialogTest, aSlidFrequencyKeepsItsDigits)
{
    FilterDialogPrefReset prefs;
    DigitalFilter rec{3, 0, {2, 150, 20, 0, 0}, 0};
    bool seen = false;
    QString shown;
    whenDialogShows<dialogT>(
        [&](dialogT& d) {
            auto* field = qobject_cast<SlideTextEditNS*>(d.viewWithTag(DigitalFilterController::kTagFrequency));
            ASSERT_NE(nullptr, field);
            field->doSlideText(-1);   // one wheel step
            shown = d.getString(DigitalFilterController::kTagFrequency);
        },
        1, &seen);
    EXPECT_EQ(0, runDigitalFilterDialog(&rec, nullptr, {}, QStringLiteral("Filter test")));
    ASSERT_TRUE(seen);
    EXPECT_EQ(1.0, std::fabs(rec.p[1] - 150));   // one step of 1 Hz
    EXPECT_EQ(QString::asprintf("%g", rec.p[1]), shown);
}

} // namespace
