// The image commands' dialogs driven item by item: "Math between two images..." (candidates,
// modes, the formula check, acceptance) and the digital filter dialog (preview, OK, Cancel,
// frames, formula, sizes, wavelet members, OpenCV missing).
#include "sequence/core/BioImageFilter.h"
#include "sequence/core/view/BioImageFilterDialog.h"
#include "sequence/core/Calc2images.h"
#include "sequence/core/view/Calc2imagesDialog.h"
#include "image/core/ImageBase.h"
#include "tests/sequence/core/imageWindowSpy.h"
#include "ui/QVControl.h"
#include "sequence/core/SeqImageOffline.h"
#include "platform/gui/WindowNS.h"
#include "image/tools/imageWindowObject.h"
#include "ui/wincNS.h"
#include "ui/windowT.h"
#include "ui/dialogT.h"
#include "core/pref.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Step = std::function<int64_t(dialogT&)>;

// Answers the steps one per item wait; Cancel when they run out.
std::function<int64_t(dialogT&)> dialogScript(std::deque<Step> steps)
{
    auto shared = std::make_shared<std::deque<Step>>(std::move(steps));
    return [shared](dialogT& d) -> int64_t {
        if (shared->empty())
            return 2;
        Step s = std::move(shared->front());
        shared->pop_front();
        return s(d);
    };
}

Step hit(int64_t item) { return [item](dialogT&) { return item; }; }

std::unique_ptr<SeqImageOffline> rampImage(int w, int h, int frames, int binning = 1, int base = 0)
{
    auto img = std::make_unique<SeqImageOffline>();
    EXPECT_EQ(img->setupNewImage(vec2<int>(binning, 1), 2, w, h, 1, frames, 1,
                                 [&](SeqImageOnDisk* im) {
                                     for (int f = 0; f < frames; ++f) {
                                         auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                         for (int i = 0; i < w * h; ++i)
                                             p[i] = uint16_t(base + 10 * f + i);
                                     }
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    img->timeStamps.assign(size_t(frames), 0);
    return img;
}

std::vector<float> floatFrame(SeqImageOnDisk* r, int64_t f)
{
    const auto* p = static_cast<const float*>(r->rawDataPtr(f, 0, 0));
    return p ? std::vector<float>(p, p + r->pixelsPerFrame()) : std::vector<float>();
}

class Calc2imagesDialogTest : public ::testing::Test {
protected:
    void SetUp() override { calc2imagesSettings() = Calc2imagesSettings(); }
    void TearDown() override { calc2imagesSettings() = Calc2imagesSettings(); }
};

TEST_F(Calc2imagesDialogTest, NoImageWindowAnswers266WithoutDialog)
{
    auto a = rampImage(4, 3, 1);
    int waits = 0;
    EXPECT_EQ(calc2imagesDialogWith(a.get(), "A", {}, [&](dialogT&) { ++waits; return int64_t(1); }), 266);
    EXPECT_EQ(errorMessageStore(), "There is no image window.");
    EXPECT_EQ(waits, 0);
}

TEST_F(Calc2imagesDialogTest, AMinusAIsZeroAndTheResultIsMade)
{
    auto a = rampImage(4, 3, 1);
    std::snprintf(a->dataID, sizeof a->dataID, "%s", "cellA");
    SeqImageOffline* made = nullptr;
    const statusT st = calc2imagesDialogWith(a.get(), "A", {{a.get(), "A"}},
                                             dialogScript({[](dialogT& d) {
                                                         d.setInt(6, 2);
                                                         return int64_t(6);
                                                     },
                                                     [](dialogT& d) {
                                                         qobject_cast<QComboBox*>(d.viewWithTag(9))->setCurrentIndex(0);
                                                         return int64_t(1);
                                                     }}),
                                             &made);
    std::unique_ptr<SeqImageOffline> result(made);
    ASSERT_EQ(st, 0);
    ASSERT_TRUE(result);
    for (float v : floatFrame(result.get(), 0))
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(calc2imagesSettings().operatorCode, 2);
}

TEST_F(Calc2imagesDialogTest, CandidatesOfAnotherFormatAreListedButCannotBeUsed)
{
    auto a = rampImage(8, 3, 1);
    auto other = rampImage(8, 3, 1, 2);
    std::vector<Calc2imagesCandidate> list{{a.get(), "A"}, {other.get(), "B"}};
    bool seenDisabled = false;
    const statusT st = calc2imagesDialogWith(a.get(), "A", list, dialogScript({[&](dialogT& d) {
        auto* combo = qobject_cast<QComboBox*>(d.viewWithTag(9));
        auto* model = qobject_cast<QStandardItemModel*>(combo->model());
        EXPECT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->currentIndex(), -1); // nothing chosen for the user
        EXPECT_TRUE(model->item(0)->isEnabled());
        seenDisabled = !model->item(1)->isEnabled();
        combo->setCurrentIndex(1); // forced past the disabled item
        return int64_t(1);
    }}));
    EXPECT_TRUE(seenDisabled);
    EXPECT_EQ(st, 256);
}

TEST_F(Calc2imagesDialogTest, AllFramesBoxFollowsImageBAndTheFrameCounts)
{
    auto a = rampImage(4, 3, 3);
    auto same = rampImage(4, 3, 3);
    auto shorter = rampImage(4, 3, 2);
    std::vector<Calc2imagesCandidate> list{{a.get(), "A"}, {same.get(), "B"}, {shorter.get(), "C"}};
    std::vector<bool> enabled;
    auto choose = [&](int index) {
        return [&, index](dialogT& d) {
            enabled.push_back(d.isControlEnabled(24));
            qobject_cast<QComboBox*>(d.viewWithTag(9))->setCurrentIndex(index);
            return int64_t(9);
        };
    };
    calc2imagesDialogWith(a.get(), "A", list, dialogScript({choose(1), choose(2), [&](dialogT& d) {
                                                          enabled.push_back(d.isControlEnabled(24));
                                                          return int64_t(2);
                                                      }}));
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false}));

    auto single = rampImage(4, 3, 1);
    calc2imagesDialogWith(single.get(), "A", {{single.get(), "A"}}, dialogScript({[&](dialogT& d) {
        qobject_cast<QComboBox*>(d.viewWithTag(9))->setCurrentIndex(0);
        return int64_t(9);
    }, [&](dialogT& d) {
        enabled.push_back(d.isControlEnabled(24));
        return int64_t(2);
    }}));
    EXPECT_FALSE(enabled.back());
}

TEST_F(Calc2imagesDialogTest, StoredAllFramesWithOtherFrameCountsCombinesCurrentFramesOnly)
{
    calc2imagesSettings().allFrames = true;
    auto a = rampImage(4, 3, 3);
    auto b = rampImage(4, 3, 2);
    SeqImageOffline* made = nullptr;
    const statusT st = calc2imagesDialogWith(a.get(), "A", {{a.get(), "A"}, {b.get(), "B"}}, dialogScript({[](dialogT& d) {
        qobject_cast<QComboBox*>(d.viewWithTag(9))->setCurrentIndex(1);
        d.turnControl(24, true, true);
        return int64_t(1);
    }}), &made);
    std::unique_ptr<SeqImageOffline> result(made);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(result->frameCount, 1);
}

TEST_F(Calc2imagesDialogTest, FormulaCheckMarksAndAFailedFormulaIsShownNextTime)
{
    auto a = rampImage(4, 3, 1);
    std::vector<bool> markShown;
    const statusT st = calc2imagesDialogWith(a.get(), "A", {{a.get(), "A"}}, dialogScript({
        [](dialogT& d) { d.setString(21, "p + ("); return int64_t(23); },
        [&](dialogT& d) {
            markShown.push_back(!d.isControlHidden(22));
            EXPECT_EQ(QVControl::selectedTag(d.viewWithTag(19)), 2); // formula mode by the check
            d.setString(21, "p * q");
            return int64_t(23);
        },
        [&](dialogT& d) {
            markShown.push_back(!d.isControlHidden(22));
            d.setString(21, "P - (");
            return int64_t(1);
        }}));
    EXPECT_EQ(markShown, (std::vector<bool>{true, false}));
    EXPECT_EQ(st, 256);
    EXPECT_EQ(calc2imagesSettings().formula, "P - (");
    QString shown;
    calc2imagesDialogWith(a.get(), "A", {{a.get(), "A"}}, dialogScript({[&](dialogT& d) {
        shown = d.getString(21);
        return int64_t(2);
    }}));
    EXPECT_EQ(shown, "P - (");
}

TEST_F(Calc2imagesDialogTest, CancelKeepsEverythingButTheMode)
{
    auto a = rampImage(4, 3, 1);
    EXPECT_EQ(calc2imagesDialogWith(a.get(), "A", {{a.get(), "A"}}, dialogScript({
        [](dialogT& d) { d.setString(15, "3.5"); return int64_t(15); },
        [](dialogT&) { return int64_t(21); },
        [](dialogT&) { return int64_t(2); }})),
        257);
    EXPECT_EQ(calc2imagesSettings().factorA, 1.0);
    EXPECT_FALSE(calc2imagesSettings().useOperator);
}

TEST_F(Calc2imagesDialogTest, OkWithoutImageBMakesNothing)
{
    auto a = rampImage(4, 3, 1);
    SeqImageOffline* made = nullptr;
    EXPECT_EQ(calc2imagesDialogWith(a.get(), "A", {{a.get(), "A"}}, dialogScript({hit(1)}), &made), 0);
    EXPECT_EQ(made, nullptr);
}

class FilterDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bioImageFilterSettings() = BioImageFilterParam();
        setFilterDialogOpenCvState(1);
        Pref("BioImageDigitalFilterWaveletMode").setValue(0);
        Pref("BioImageDigitalFilterWaveletLowOrHi").setValue(0);
    }
    void TearDown() override
    {
        bioImageFilterSettings() = BioImageFilterParam();
        setFilterDialogOpenCvState(0);
    }
    // Keeps the preview the dialog made, once it is handed over.
    std::unique_ptr<SeqImageOnDisk> kept;
};

TEST_F(FilterDialogTest, CancelAfterPreviewsDeletesThePreviewAndKeepsTheSettings)
{
    ImageWindowSpy spy;
    auto img = rampImage(8, 6, 3);
    const statusT st = bioImageFilterDialogWith(img.get(), dialogScript({hit(13), hit(20), hit(2)}));
    EXPECT_EQ(st, 257);
    EXPECT_EQ(spy.opened.size(), 1u); // the first preview opened it, later ones filled it again
    EXPECT_EQ(spy.deleted, 1);
    EXPECT_EQ(bioImageFilterSettings().kind, 0);
}

TEST_F(FilterDialogTest, OkFiltersTheChosenFramesIntoThePreview)
{
    ImageWindowSpy spy;
    auto img = rampImage(8, 6, 4);
    img->setFrame(1, false);
    SeqImageOnDisk* preview = nullptr;
    const statusT st = bioImageFilterDialogWith(img.get(), dialogScript({hit(20), hit(33), hit(1)}), &preview);
    kept.reset(preview);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(spy.opened.size(), 1u);
    EXPECT_EQ(static_cast<ImageBase*>(preview), spy.opened[0]);
    EXPECT_EQ(spy.deleted, 0);
    EXPECT_EQ(preview->frameCount, 4); // all frames on OK, one while previewing
    EXPECT_EQ(bioImageFilterSettings().kind, 8);
    EXPECT_EQ(bioImageFilterSettings().frameMode, 2);
    EXPECT_EQ(img->currentFrame, 1);
}

// Taken with OK from the menu, where no caller keeps the result, the filtered image is handed to
// the window it shows in, as every analysis's result is: it used to belong to nobody and outlived
// its window at quit. A caller that asks for it keeps it instead.
TEST_F(FilterDialogTest, OkHandsTheResultToItsWindowUnlessTheCallerKeepsIt)
{
    auto img = rampImage(8, 6, 4);
    {
        ImageWindowSpy spy;
        ASSERT_EQ(bioImageFilterDialogWith(img.get(), dialogScript({hit(20), hit(1)})), 0);
        ASSERT_EQ(spy.opened.size(), 1u);
        ASSERT_EQ(spy.handed.size(), 1u);
        EXPECT_EQ(spy.handed[0], spy.opened[0]);
        kept.reset(dynamic_cast<SeqImageOnDisk*>(spy.handed[0]));   // the spy's window keeps nothing
        EXPECT_TRUE(kept);
    }
    ImageWindowSpy spy;
    SeqImageOnDisk* preview = nullptr;
    ASSERT_EQ(bioImageFilterDialogWith(img.get(), dialogScript({hit(20), hit(1)}), &preview), 0);
    std::unique_ptr<SeqImageOnDisk> own(preview);
    EXPECT_TRUE(spy.handed.empty());
}

TEST_F(FilterDialogTest, FrameCheckBoxesToggleTheFrameMode)
{
    auto img = rampImage(8, 6, 5);
    std::vector<std::pair<bool, bool>> boxes;
    auto look = [&](int64_t next) {
        return [&, next](dialogT& d) {
            boxes.emplace_back(d.isControlOn(30), d.isControlOn(33));
            return next;
        };
    };
    ImageWindowSpy spy;
    bioImageFilterDialogWith(img.get(), dialogScript({hit(30), look(30), look(30), look(33), look(2)}));
    EXPECT_EQ(boxes, (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}, {true, false}, {false, true}}));
}

TEST_F(FilterDialogTest, LastFrameDisablesFramesFromTheCurrentOne)
{
    ImageWindowSpy spy;
    auto img = rampImage(8, 6, 3);
    img->setFrame(2, false);
    bool enabled = true, hidden = false;
    bioImageFilterDialogWith(img.get(), dialogScript({[&](dialogT& d) {
        enabled = d.isControlEnabled(30);
        hidden = d.isControlHidden(31);
        return int64_t(2);
    }}));
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(hidden);
}

TEST_F(FilterDialogTest, EditedFormulaHoldsOkUntilTakenAndABadOneKeepsItHeld)
{
    ImageWindowSpy spy;
    auto img = rampImage(8, 6, 2);
    std::vector<std::pair<bool, bool>> okAndMark;
    auto look = [&](Step then) {
        return [&, then](dialogT& d) {
            okAndMark.emplace_back(d.isControlEnabled(1), !d.isControlHidden(28));
            return then(d);
        };
    };
    bioImageFilterDialogWith(img.get(), dialogScript({hit(26), [](dialogT& d) { d.setString(27, "v * 2"); return int64_t(27); },
                                                look(hit(29)), look([](dialogT& d) { d.setString(27, "v * ("); return int64_t(29); }),
                                                look(hit(2))}));
    // The empty formula the dialog opens with does not parse either.
    EXPECT_EQ(okAndMark, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}, {false, true}}));
}

// A formula longer than its 127-byte field was cut inside a character, and the text field kept
// the longer text, so the formula never counted as taken and OK stayed held for good.
TEST_F(FilterDialogTest, FormulaCutAt127BytesInsideACharacter)
{
    ImageWindowSpy spy;
    auto img = rampImage(8, 6, 2);
    const auto padded = [](int n) { return QStringLiteral("v*2") + QString(n, QLatin1Char(' ')); };
    const auto paddedBytes = [](int n) { return QByteArray("v*2") + QByteArray(n, ' '); };
    // field text typed; the formula kept; whether it parses (OK enabled, no mark)
    const struct {
        QString typed;
        QByteArray kept;
        bool parses;
    } cases[] = {
        // A two-byte "é" at bytes 127-128, a three-byte "€" at 126-128 and a four-byte emoji at
        // 125-128 each go whole.
        {padded(123) + QStringLiteral("éé"), paddedBytes(123), true},
        {padded(122) + QStringLiteral("€"), paddedBytes(122), true},
        {padded(121) + QStringLiteral("😀x"), paddedBytes(121), true},
        // Exactly 127 bytes ending in a whole character are kept as they are; this one does not
        // parse, so OK stays held and the mark shows.
        {QStringLiteral("v*(") + QString(122, QLatin1Char(' ')) + QStringLiteral("é"),
         QByteArray("v*(") + QByteArray(122, ' ') + QByteArray("\xC3\xA9"), false},
        // A longer formula that still parses once cut is taken and can be confirmed.
        {QStringLiteral("v") + QString(127, QLatin1Char(' ')) + QStringLiteral("+1"), QByteArray("v") + QByteArray(126, ' '),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        bioImageFilterSettings() = BioImageFilterParam();
        QString shown;
        bool ok = false, mark = true, take = true;
        const QString typed = c.typed;
        const bool parses = c.parses;
        SeqImageOnDisk* preview = nullptr;
        const statusT st = bioImageFilterDialogWith(img.get(),
                                                    dialogScript({hit(26),
                                                                  [typed](dialogT& d) {
                                                                      d.setString(27, typed);
                                                                      return int64_t(27);
                                                                  },
                                                                  hit(29),
                                                                  [&](dialogT& d) {
                                                                      shown = d.getString(27);
                                                                      ok = d.isControlEnabled(1);
                                                                      mark = !d.isControlHidden(28);
                                                                      take = d.isControlEnabled(29);
                                                                      return int64_t(parses ? 1 : 2);
                                                                  }}),
                                                    &preview);
        std::unique_ptr<SeqImageOnDisk> result(st == 0 ? preview : nullptr);
        EXPECT_EQ(st, c.parses ? 0 : 257);
        if (c.parses) {
            EXPECT_EQ(QByteArray(bioImageFilterSettings().formula), c.kept);
        }
        // The field shows what was kept, whole characters only, so the formula counts as taken.
        EXPECT_EQ(shown.toUtf8(), c.kept);
        EXPECT_FALSE(take);
        EXPECT_EQ(ok, c.parses);
        EXPECT_EQ(mark, !c.parses);
    }
}

TEST_F(FilterDialogTest, BinningSizesAreClampedToTheFrame)
{
    ImageWindowSpy spy;
    auto img = rampImage(512, 2, 1);
    SeqImageOnDisk* preview = nullptr;
    bioImageFilterDialogWith(img.get(),
                             dialogScript({hit(13), [](dialogT& d) {
                                         d.setString(5, "0");
                                         d.setString(7, "5000");
                                         return int64_t(5);
                                     },
                                     hit(1)}),
                             &preview);
    kept.reset(preview);
    EXPECT_EQ(bioImageFilterSettings().sizeX, 1);
    EXPECT_EQ(bioImageFilterSettings().sizeY, 2);
    bioImageFilterDialogWith(img.get(), dialogScript({[](dialogT& d) {
        d.setString(5, "5000");
        return int64_t(5);
    }, hit(1)}), &preview);
    delete preview;
    EXPECT_EQ(bioImageFilterSettings().sizeX, 512);
}

// An image recorded from a camera sub-region stores frames narrower than the sensor, and the
// filter works on that stored frame: the binning sizes are clamped to it, so the largest bins the
// stored frame into one pixel instead of into none (the sizes were clamped to the sensor frame,
// and 64 x 48 bins of a 32 x 24 frame left an empty result).
TEST_F(FilterDialogTest, BinningSizesOfACameraSubRegionAreClampedToItsStoredFrame)
{
    ImageWindowSpy spy;
    constexpr int w = 32, h = 24;
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 64, 48, 1, 1, 1, nullptr, nullptr, 0), 0);
    img.resetImageArea(rectT<int>(0, 0, 64, 48), rectT<int>(16, 8, w, h), vec2<int>(1, 1));
    ASSERT_EQ(img.clearData(), 0);
    auto* p = static_cast<uint16_t*>(img.rawDataPtr(0, 0, 0));
    for (int i = 0; i < w * h; ++i)
        p[i] = uint16_t(i % 7);
    img.timeStamps.assign(1, 0);
    img.setDataLoaded(true);
    SeqImageOnDisk* preview = nullptr;
    bioImageFilterDialogWith(&img,
                             dialogScript({hit(13), [](dialogT& d) {
                                         d.setString(5, "5000");
                                         d.setString(7, "5000");
                                         return int64_t(5);
                                     },
                                     hit(1)}),
                             &preview);
    kept.reset(preview);
    EXPECT_EQ(bioImageFilterSettings().sizeX, w);
    EXPECT_EQ(bioImageFilterSettings().sizeY, h);
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->pixelsPerFrame(), 1);
    // The one bin holds the sum of the stored frame's pixels.
    int64_t sum = 0;
    for (int i = 0; i < w * h; ++i)
        sum += i % 7;
    EXPECT_EQ(*static_cast<const uint16_t*>(preview->rawDataPtr(0, 0, 0)), uint16_t(std::min<int64_t>(sum, 65535)));
}

TEST_F(FilterDialogTest, WaveletFamilyChoosesTheMemberTitles)
{
    ImageWindowSpy spy;
    auto img = rampImage(8, 8, 1);
    QStringList before, after, band;
    auto titles = [](dialogT& d) {
        QStringList t;
        auto* c = qobject_cast<QComboBox*>(d.viewWithTag(42));
        for (int i = 0; i < c->count(); ++i)
            t << c->itemText(i);
        return t;
    };
    bioImageFilterDialogWith(img.get(), dialogScript({[&](dialogT& d) {
        before = titles(d);
        d.setInt(43, 5); // B-spline
        return int64_t(43);
    }, [&](dialogT& d) {
        after = titles(d);
        d.setInt(44, 3); // band pass
        return int64_t(44);
    }, [&](dialogT& d) {
        band << d.getString(38) << (d.isControlHidden(41) ? "hidden" : "shown");
        return int64_t(2);
    }}));
    EXPECT_EQ(before, (QStringList{"4", "6", "8", "10", "12", "14", "16", "18", "20"}));
    EXPECT_EQ(after, (QStringList{"103", "105", "202", "204", "206", "208", "301", "303", "305", "307", "309"}));
    EXPECT_EQ(band, (QStringList{"center size [px]", "shown"}));
    EXPECT_EQ(Pref("BioImageDigitalFilterWaveletMode").intValue(0), 4);
}

TEST_F(FilterDialogTest, WithoutOpenCvTheEdgeDetectorsCannotBeChosen)
{
    ImageWindowSpy spy;
    setFilterDialogOpenCvState(2);
    bioImageFilterSettings().kind = 16;
    auto img = rampImage(8, 6, 1);
    bool smoothOn = false, edgeEnabled = true;
    QString tip;
    const statusT st = bioImageFilterDialogWith(img.get(), dialogScript({[&](dialogT& d) {
        smoothOn = d.isControlOn(14);
        auto* box = d.controlRoot()->findChild<QGroupBox*>("edgeDetectBox");
        edgeEnabled = box->isEnabled();
        tip = box->toolTip();
        return int64_t(101);
    }, hit(1)}), nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(smoothOn);
    EXPECT_FALSE(edgeEnabled);
    EXPECT_EQ(tip, "OpenCV is needed to be installed.");
    EXPECT_EQ(bioImageFilterSettings().kind, 0);
    for (ImageBase* b : spy.opened)
        delete dynamic_cast<SeqImageOnDisk*>(b);
}

} // namespace

namespace {

// An image document with a window object on a titled window of its own.
struct ListedImage {
    std::unique_ptr<SeqImageOffline> image = rampImage(4, 3, 1);
    windowT object;
    std::unique_ptr<WindowNS> window = std::make_unique<WindowNS>(QRectF(0, 0, 80, 60));
    ListedImage(const QString& title, bool open)
    {
        window->setTitle(title);
        if (open) {
            auto* c = new wincNS;
            c->initWithWindow(window.release(), &object);
        }
        setImageWindowObject(image.get(), &object);
    }
    ~ListedImage() { setImageWindowObject(image.get(), nullptr); }
};

TEST(Calc2imagesCandidates, OpenImageWindowsSortedByTitle)
{
    ListedImage b("b", true), a("a", true), upper("C", true), closed("0", false);
    std::vector<Calc2imagesCandidate> list = calc2imagesCandidates();
    QStringList titles;
    for (const Calc2imagesCandidate& c : list)
        titles << c.title;
    EXPECT_EQ(titles, (QStringList{"C", "a", "b"}));
    EXPECT_EQ(list[0].image, upper.image.get());
}

// Regression: the image window took no input while the digital filter dialog ran from the
// image's menu, whose loop waits for the items itself: only a runner that nothing called let the
// window through. Whatever waits for the items, the dialog lets the image's window take input.
TEST_F(FilterDialogTest, TheImageWindowTakesInputWhileTheDialogRuns)
{
    ImageWindowSpy spy;
    ListedImage listed("image", true);
    QWidget* imageWindow = listed.object.window();
    ASSERT_NE(imageWindow, nullptr);
    bool passed = false;
    SeqImageOnDisk* preview = nullptr;
    const statusT st = bioImageFilterDialogWith(listed.image.get(), dialogScript({[&](dialogT& d) {
                                                    const auto& also = d.alsoTakingInput;
                                                    passed = std::find(also.begin(), also.end(), imageWindow) != also.end();
                                                    return int64_t(2);
                                                }}),
                                                &preview);
    EXPECT_EQ(st, 257);
    EXPECT_TRUE(passed);
}

} // namespace
