// The option-menu dialogs: time stamp, animation rate and scale bar, driven pass by pass, and the
// commands that run them on an image.

#include "sequence/core/view/BioImageFrameDrawing.h"
#include "sequence/core/view/ImageOptionDialogs.h"
#include "sequence/core/view/BioImageView.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/roi/ScaleBar.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tests/sequence/core/imageWindowSpy.h"
#include "image/core/TimeStampFormat.h"
#include "tests/sequence/core/view/dialogPassScript.h"
#include "ui/dialogT.h"
#include "ui/SlideTextEdit.h"
#include "ui/SlideTextEditNS.h"
#include "core/pref.h"
#include "platform/dispatch/qvWindowPost.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A pass script: each step changes the dialog and answers the item that ends its pass.
constexpr auto script = dialogPassScript;

struct PickerGuard {
    std::function<bool(const QString&, QColor*)> saved = imageColourPicker();
    explicit PickerGuard(QColor pick)
    {
        imageColourPicker() = [pick](const QString&, QColor* c) {
            *c = pick;
            return true;
        };
    }
    ~PickerGuard() { imageColourPicker() = saved; }
};

std::vector<int64_t> postedCodes;
void recordPosted(int64_t code, int64_t, int64_t) { postedCodes.push_back(code); }

} // namespace

TEST(ImageOptionDialogs, TimeStampFieldsAreClampedOnOkAndCancelKeepsEverything)
{
    struct Case {
        const char* font;
        const char* decimals;
        int32_t wantFont, wantDecimals;
    };
    const Case cases[] = {{"1", "-3", 2, 0}, {"200", "15", 96, 10}, {"14", "2", 14, 2}, {"x", "", 2, 0}};
    for (const Case& c : cases) {
        TimeStampFormat r;
        PickerGuard picker(QColor(255, 0, 0));
        const statusT st = timeStampDialogWith(r, script({
            [](dialogT&) -> int64_t { return 20; },   // the colour button
            [&](dialogT& d) -> int64_t {
                d.setString(5, QString::fromLatin1(c.font));
                d.setString(18, QString::fromLatin1(c.decimals));
                d.turnControl(19, true, true);
                d.turnControl(15, true, true);   // milliseconds
                d.turnControl(13, false, true);  // minutes off
                d.setInt(7, 1);
                d.setInt(10, 1);
                return 1;
            }}));
        ASSERT_EQ(st, 0);
        EXPECT_EQ(r.fontSize, c.wantFont) << c.font;
        EXPECT_EQ(r.decimals, c.wantDecimals) << c.decimals;
        EXPECT_TRUE(r.show && r.milliseconds && r.seconds && !r.minutes && r.leftAligned && r.atTop);
        EXPECT_EQ(r.color[0], 65535);
    }
    TimeStampFormat r;
    PickerGuard picker(QColor(255, 0, 0));
    const statusT st = timeStampDialogWith(r, script({[](dialogT&) -> int64_t { return 20; },
                                                      [](dialogT& d) -> int64_t {
                                                          d.setString(5, QStringLiteral("40"));
                                                          d.turnControl(19, true, true);
                                                          return 2;
                                                      }}));
    EXPECT_EQ(st, 257);
    EXPECT_EQ(r.color[0], 0) << "a colour picked before Cancel is dropped";
    EXPECT_EQ(r.fontSize, 12);
    EXPECT_FALSE(r.show);
}

TEST(ImageOptionDialogs, TheDialogShowsTheRecordAsItIs)
{
    TimeStampFormat r;
    r.leftAligned = true;
    r.atTop = false;
    r.days = true;
    r.fontSize = 300;
    r.decimals = 4;
    timeStampDialogWith(r, script({[](dialogT& d) -> int64_t {
        EXPECT_EQ(d.getInt(7), 1);
        EXPECT_EQ(d.getInt(10), 2);
        EXPECT_TRUE(d.isControlOn(11));
        EXPECT_FALSE(d.isControlOn(12));
        EXPECT_EQ(d.getInt(5), 96) << "shown within range";
        EXPECT_EQ(d.getInt(18), 4);
        return 2;
    }}));
}

TEST(ImageOptionDialogs, AnimationRateButtonSevenPutsZeroAndIsGreyedOutOnTheNextPass)
{
    float rate = 12.5f;
    std::vector<QString> shown;
    std::vector<bool> greyed;
    auto look = [&](dialogT& d) {
        shown.push_back(d.getString(5));
        auto* b = d.viewWithTag(7);
        greyed.push_back(b && !b->isEnabled());
    };
    EXPECT_EQ(animationRateDialogWith(rate, script({[&](dialogT& d) -> int64_t { look(d); return 7; },
                                                     [&](dialogT& d) -> int64_t { look(d); return 2; }})),
              0);
    EXPECT_EQ(rate, 12.5f) << "Cancel after the button keeps the rate";
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], QStringLiteral("12.50"));
    EXPECT_FALSE(greyed[0]);
    EXPECT_EQ(shown[1], QStringLiteral("0"));
    EXPECT_TRUE(greyed[1]);
    EXPECT_EQ(animationRateDialogWith(rate, script({[](dialogT& d) -> int64_t {
                                                        d.setString(5, QStringLiteral("30"));
                                                        return 1;
                                                    }})),
              0);
    EXPECT_EQ(rate, 30.0f);
}

TEST(ImageOptionDialogs, ScaleBarStoresTheSizesAsTypedAndTheOthersWithinTheStoredRanges)
{
    struct Case {
        const char* pixel;
        const char* length;
        const char* font;
        const char* width;
        bool label;
        float wantPixel, wantLength;
        int32_t wantFont, wantWidth;
    };
    const Case cases[] = {
        {"0.25", "50", "10", "3", true, 0.25f, 50.0f, 10, 3},
        // Sizes of 0 or below are kept as typed (the bar is then not drawn).
        {"-1", "0", "0", "0", false, -1.0f, 0.0f, 0, 1},
        {"x", "nan", "200", "40", true, 0.0f, 0.0f, 127, 31},
        {"2", "-5", "-3", "31", true, 2.0f, -5.0f, 0, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixel);
        ScaleBarRec bar;
        bar.pixelSize = 0.5f;
        bar.fontSize = 12;
        PickerGuard picker(QColor(0, 0, 255));
        ASSERT_EQ(scaleBarDialogWith(bar, script({[](dialogT&) -> int64_t { return 10; },
                                                  [&](dialogT& d) -> int64_t {
                                                      d.setString(6, QString::fromLatin1(c.pixel));
                                                      d.setString(7, QString::fromLatin1(c.length));
                                                      d.setString(12, QString::fromLatin1(c.font));
                                                      d.setString(13, QString::fromLatin1(c.width));
                                                      d.turnControl(9, true, true);
                                                      d.turnControl(26, c.label, true);
                                                      d.setInt(15, 2);
                                                      d.setInt(17, 2);
                                                      return 1;
                                                  }})),
                  0);
        EXPECT_EQ(bar.pixelSize, c.wantPixel);
        EXPECT_EQ(bar.length, c.wantLength);
        EXPECT_EQ(bar.showLabel, c.label);
        EXPECT_EQ(bar.fontSize, c.wantFont);
        EXPECT_EQ(bar.lineWidth, c.wantWidth);
        EXPECT_TRUE(bar.show);
        EXPECT_FALSE(bar.left);
        EXPECT_FALSE(bar.top);
        EXPECT_EQ(bar.colour[2], 65535);
        EXPECT_EQ(bar.colour[0], 0);
    }
}

// The pixel size shows three decimals and the length one; OK on the fields as shown must not
// round the stored calibration to those decimals.
TEST(ImageOptionDialogs, ScaleBarOkOnUntouchedSizesDoesNotRoundThemToTheShownDecimals)
{
    ScaleBarRec bar;
    bar.pixelSize = 0.0645f;
    bar.length = 0.05f;
    bar.fontSize = 9;
    bar.showLabel = true;
    QString pixelShown, lengthShown;
    ASSERT_EQ(scaleBarDialogWith(bar, script({[&](dialogT& d) -> int64_t {
                  pixelShown = d.getString(6);
                  lengthShown = d.getString(7);
                  return 1;
              }})),
              0);
    EXPECT_EQ(pixelShown, QString::asprintf("%.3f", double(0.0645f)));
    EXPECT_EQ(lengthShown, QStringLiteral("0.1"));
    EXPECT_EQ(bar.pixelSize, 0.0645f);
    EXPECT_EQ(bar.length, 0.05f);
    EXPECT_EQ(bar.fontSize, 9);
    EXPECT_TRUE(bar.showLabel);
}

TEST(ImageOptionDialogs, ScaleBarShowSwitchWaitsForAPixelSizeAndTheLabelSwitchShowsTheFontSize)
{
    struct Seen {
        bool showEnabled, fontShown, fontLabelShown;
    };
    std::vector<Seen> seen;
    auto look = [&](dialogT& d) {
        QWidget* show = d.viewWithTag(9);
        seen.push_back({show && show->isEnabled(), !d.isControlHidden(12), !d.isControlHidden(11)});
    };
    ScaleBarRec bar;   // no pixel size, no label
    ASSERT_EQ(scaleBarDialogWith(bar, script({[&](dialogT& d) -> int64_t {
                                                  look(d);
                                                  d.setString(6, QStringLiteral("0.2"));
                                                  return 6;
                                              },
                                              [&](dialogT& d) -> int64_t {
                                                  look(d);
                                                  d.turnControl(26, true, true);
                                                  return 26;
                                              },
                                              [&](dialogT& d) -> int64_t {
                                                  look(d);
                                                  d.setString(6, QStringLiteral("0"));
                                                  d.turnControl(26, false, true);
                                                  return 26;
                                              },
                                              [&](dialogT& d) -> int64_t {
                                                  look(d);
                                                  return 2;
                                              }})),
              257);
    ASSERT_EQ(seen.size(), 4u);
    const bool want[4][2] = {{false, false}, {true, false}, {true, true}, {false, false}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].showEnabled, want[i][0]);
        EXPECT_EQ(seen[i].fontShown, want[i][1]);
        EXPECT_EQ(seen[i].fontLabelShown, want[i][1]);
    }
    EXPECT_EQ(bar.pixelSize, 0.0f) << "Cancel keeps the record";
}

TEST(ImageOptionDialogs, ScaleBarColourPickerAsksWithAnEmptyPromptAndCancelDropsThePick)
{
    const auto saved = imageColourPicker();
    QStringList prompts;
    imageColourPicker() = [&](const QString& prompt, QColor* c) {
        prompts << prompt;
        *c = QColor(255, 0, 0);
        return true;
    };
    ScaleBarRec bar;
    const statusT st = scaleBarDialogWith(bar, script({[](dialogT&) -> int64_t { return 10; },
                                                       [](dialogT&) -> int64_t { return 2; }}));
    imageColourPicker() = saved;
    EXPECT_EQ(st, 257);
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_TRUE(prompts[0].isEmpty());
    EXPECT_EQ(bar.colour[1], 65535) << "the picked colour is dropped by Cancel";
}

// The dialog hangs as a sheet on the image's window, as the image window's other questions do.
TEST(ImageOptionDialogs, ScaleBarDialogIsASheetOnTheImageWindow)
{
    WindowNS image(QRectF(100, 100, 300, 200), WindowNS::Titled);
    image.makeKeyAndOrderFront();
    ScaleBarRec bar;
    bool sheet = false;
    WindowNS* parent = nullptr;
    ASSERT_EQ(scaleBarDialogWith(bar, script({[&](dialogT& d) -> int64_t {
                                                  sheet = d.window()->isSheet();
                                                  parent = d.window()->sheetParent();
                                                  return 2;
                                              }}),
                                 &image),
              257);
    EXPECT_TRUE(sheet);
    EXPECT_EQ(parent, &image);
    // Gone with the dialog: the image window takes the mouse again.
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
}

TEST(ImageOptionDialogs, TheScaleCommandStoresTheBarWithTheImageAndCancelChangesNothing)
{
    SeqImageOnDisk img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, 8, 8, 1, 1, 1, nullptr, nullptr, 0), 0);
    img.pixelSizeUm = 1.0f;
    EXPECT_EQ(doImageOptionCommandWith(&img, nullptr, 4145, script({[](dialogT& d) -> int64_t {
                                           d.setString(7, QStringLiteral("20"));
                                           d.setString(6, QStringLiteral("0.5"));
                                           d.setString(12, QStringLiteral("9"));
                                           d.turnControl(9, true, true);
                                           return 1;
                                       }})),
              0);
    EXPECT_EQ(img.scaleLength, 20.0f);
    EXPECT_EQ(img.pixelSizeUm, 0.5f);
    EXPECT_TRUE(img.paramsChanged);
    const ScaleBarRec back = bioImageDrawing::scaleBarOf(&img);
    EXPECT_TRUE(back.show);
    EXPECT_EQ(back.fontSize, 9);
    EXPECT_EQ(back.length, 20.0f);
    img.paramsChanged = false;
    EXPECT_EQ(doImageOptionCommandWith(&img, nullptr, 4145, script({[](dialogT& d) -> int64_t {
                                           d.setString(7, QStringLiteral("70"));
                                           return 2;
                                       }})),
              257);
    EXPECT_EQ(img.scaleLength, 20.0f);
    EXPECT_FALSE(img.paramsChanged);
}

TEST(ImageOptionDialogs, TheTimeStampCommandTellsEveryWindowOnlyAfterOk)
{
    const TimeStampFormat saved = timeStampFormat();
    const qvWindowPosterFn previous = qvWindowPoster();
    qvSetWindowPoster(recordPosted);
    postedCodes.clear();
    EXPECT_EQ(doImageOptionCommandWith(nullptr, nullptr, 4032, script({[](dialogT&) -> int64_t { return 2; }})), 0);
    EXPECT_TRUE(postedCodes.empty());
    EXPECT_EQ(doImageOptionCommandWith(nullptr, nullptr, 4032, script({[](dialogT& d) -> int64_t {
                                           d.turnControl(19, true, true);
                                           return 1;
                                       }})),
              0);
    EXPECT_EQ(postedCodes, std::vector<int64_t>{31031});
    EXPECT_TRUE(timeStampFormat().show);
    qvSetWindowPoster(previous);
    timeStampFormat() = saved;
    // Tags of other documents are not handled.
    EXPECT_EQ(doImageOptionCommandWith(nullptr, nullptr, 4036, script({})), 270);
}

TEST(ImageOptionDialogs, DerivedImageCommandsHandTheirNewImageOverWithItsTitle)
{
    SeqImageOnDisk img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, 4, 2, 2, 1, 1,
                                [](SeqImageOnDisk* s) -> statusT {
                                    for (int c = 0; c < 2; ++c) {
                                        auto* p = static_cast<uint8_t*>(s->rawDataPtr(0, c, 0));
                                        for (int i = 0; i < 8; ++i)
                                            p[i] = uint8_t(c == 1 ? 10 * i : 100 + i);
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.setDataID("cells", false);
    auto saved = derivedImageShower();
    std::vector<std::pair<std::unique_ptr<SeqImageOnDisk>, QString>> shown;
    derivedImageShower() = [&](std::unique_ptr<SeqImageOnDisk> made, const QString& title) {
        shown.emplace_back(std::move(made), title);
    };
    // Cross-mask: F2 (0, 10, .., 70) masks F1 at 25.9, so pixels 3 .. 7 are kept.
    EXPECT_EQ(doImageOptionCommandWith(&img, nullptr, 4071, script({[](dialogT& d) -> int64_t {
                                           d.setString(6, QStringLiteral("25.9"));
                                           return 1;
                                       }})),
              0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, QStringLiteral("cells crossmask"));
    const auto* px = static_cast<const uint8_t*>(shown[0].first->rawDataPtr(0, 0, 0));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(px[i], i >= 3 ? 100 + i : 0) << i;
    // Cancel makes nothing; F1/F2 needs one channel; reversing makes " rev".
    EXPECT_EQ(doImageOptionCommandWith(&img, nullptr, 4071, script({[](dialogT&) -> int64_t { return 2; }})), 0);
    EXPECT_EQ(doImageOptionCommandWith(&img, nullptr, 4152, script({})), 0);
    EXPECT_EQ(shown.size(), 1u);
    img.windowTitle = QStringLiteral("cells.dts");
    EXPECT_EQ(doImageOptionCommandWith(&img, nullptr, 4151, script({})), 0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].second, QStringLiteral("cells.dts rev"));
    EXPECT_EQ(static_cast<const uint8_t*>(shown[1].first->rawDataPtr(0, 0, 0))[0], 155);
    derivedImageShower() = saved;
}

TEST(ImageOptionDialogs, GapCorrectionAppliesLiveAndCancelRestoresAfterSeveralChanges)
{
    SeqImageOnDisk img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, 8, 8, 2, 1, 1, nullptr, nullptr, 0), 0);
    img.stored.gapCorrectX = 3;
    img.stored.gapCorrectY = -2;
    std::vector<double> seenX;
    EXPECT_EQ(gapCorrectionDialogWith(&img, script({[](dialogT& d) -> int64_t {
                                                        EXPECT_EQ(d.getString(4), QStringLiteral("3"));
                                                        d.setString(4, QStringLiteral("7.9"));
                                                        return 4;
                                                    },
                                                    [&](dialogT& d) -> int64_t {
                                                        seenX.push_back(img.stored.gapCorrectX);
                                                        d.setString(6, QStringLiteral("99999"));
                                                        return 6;
                                                    },
                                                    [&](dialogT&) -> int64_t {
                                                        EXPECT_EQ(img.stored.gapCorrectY, 10000) << "kept in range";
                                                        return 2;
                                                    }})),
              0);
    EXPECT_EQ(seenX, std::vector<double>{7});
    EXPECT_EQ(img.stored.gapCorrectX, 3);
    EXPECT_EQ(img.stored.gapCorrectY, -2);
    EXPECT_EQ(gapCorrectionDialogWith(&img, script({[](dialogT& d) -> int64_t {
                                                        d.setString(4, QStringLiteral("-4"));
                                                        return 4;
                                                    },
                                                    [](dialogT&) -> int64_t { return 1; }})),
              0);
    EXPECT_EQ(img.stored.gapCorrectX, -4);
}

// The gap is nudged with the mouse while watching the picture: both fields are slide fields of
// whole pixels within -10000 to 10000, and a wheel step applies at once.
TEST(ImageOptionDialogs, GapCorrectionFieldsSlideByWholePixelsWithinTheirRange)
{
    SeqImageOnDisk img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, 8, 8, 2, 1, 1, nullptr, nullptr, 0), 0);
    img.stored.gapCorrectX = 3;
    img.stored.gapCorrectY = 9999;
    double xAfterStep = 0;
    QString yShown;
    const auto slider = [](dialogT& d, int64_t tag) { return qobject_cast<SlideTextEditNS*>(d.viewWithTag(tag)); };
    EXPECT_EQ(gapCorrectionDialogWith(&img, script({[&](dialogT& d) -> int64_t {
                                                        for (int64_t tag : {4, 6}) {
                                                            SlideTextEditNS* f = slider(d, tag);
                                                            EXPECT_TRUE(f && f->slideTextEdit()) << tag;
                                                            if (!f || !f->slideTextEdit())
                                                                return 2;
                                                            const SlideTextEdit& te = *f->slideTextEdit();
                                                            EXPECT_TRUE(te.integerValues) << tag;
                                                            EXPECT_TRUE(te.linearStep) << tag;
                                                            EXPECT_EQ(te.step, 1.0f) << tag;
                                                            EXPECT_EQ(te.minValue, -10000) << tag;
                                                            EXPECT_EQ(te.maxValue, 10000) << tag;
                                                        }
                                                        slider(d, 4)->doSlideText(-1);   // one wheel notch up
                                                        return 4;
                                                    },
                                                    [&](dialogT& d) -> int64_t {
                                                        xAfterStep = img.stored.gapCorrectX;
                                                        if (SlideTextEditNS* f = slider(d, 6))
                                                            f->doSlideText(-3);
                                                        return 6;
                                                    },
                                                    [&](dialogT& d) -> int64_t {
                                                        yShown = d.getString(6);
                                                        return 1;
                                                    }})),
              0);
    EXPECT_EQ(xAfterStep, 4) << "a step of one pixel, applied at once";
    EXPECT_EQ(yShown, QStringLiteral("10000")) << "the slide stops at the top of the range";
    EXPECT_EQ(img.stored.gapCorrectX, 4);
    EXPECT_EQ(img.stored.gapCorrectY, 10000);
}

TEST(ImageOptionDialogs, TilingShowsTheBoundariesWhileItRunsAndRestoresThePreference)
{
    SeqImageOnDisk img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, 8, 8, 1, 1, 1, nullptr, nullptr, 0), 0);
    img.stored.tileOverlapX = 5;
    img.stored.tileOverlapY = 6;
    for (int ending : {1, 2}) {
        Pref(QStringLiteral("BioImage_showSubrectBoundary")).setValue(false);
        bool shownDuring = false;
        const statusT st = tilingDialogWith(&img, script({[&](dialogT& d) -> int64_t {
                                                              shownDuring =
                                                                  Pref(QStringLiteral("BioImage_showSubrectBoundary"))
                                                                      .value()
                                                                      .toBool();
                                                              d.setString(3, QStringLiteral("12"));
                                                              return 3;
                                                          },
                                                          [&](dialogT&) -> int64_t { return ending; }}));
        EXPECT_TRUE(shownDuring);
        EXPECT_FALSE(Pref(QStringLiteral("BioImage_showSubrectBoundary")).value().toBool()) << ending;
        EXPECT_EQ(st, ending == 1 ? 0 : 257);
        EXPECT_EQ(img.stored.tileOverlapX, ending == 1 ? 12 : 5);
        EXPECT_EQ(img.stored.tileOverlapY, 6);
        img.stored.tileOverlapX = 5;
    }
    Pref(QStringLiteral("BioImage_showSubrectBoundary")).setValue(QVariant());
}

// An overlap typed and then OK pressed, without Return in the field, is the one kept.
TEST(ImageOptionDialogs, TilingOkTakesTheOverlapsTheFieldsShow)
{
    SeqImageOnDisk img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, 8, 8, 1, 1, 1, nullptr, nullptr, 0), 0);
    img.stored.tileOverlapX = 5;
    img.stored.tileOverlapY = 6;
    EXPECT_EQ(tilingDialogWith(&img, script({[](dialogT& d) -> int64_t {
                                                 d.setString(3, QStringLiteral("12"));
                                                 d.setString(4, QStringLiteral("-3"));
                                                 return 1;
                                             }})),
              0);
    EXPECT_EQ(img.stored.tileOverlapX, 12);
    EXPECT_EQ(img.stored.tileOverlapY, -3);
    Pref(QStringLiteral("BioImage_showSubrectBoundary")).setValue(QVariant());
}

// The tiling item opens its dialog right below the window of the image whose tiles it moves,
// left edges aligned, wherever that window stands.
TEST(ImageOptionDialogs, TilingOpensBelowTheImageWindow)
{
    SeqImageOnDisk img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, 8, 8, 1, 1, 1, nullptr, nullptr, 0), 0);
    img.stored.tileColumns = 2;
    img.stored.tileRows = 1;
    for (const QRectF at : {QRectF(120, 400, 300, 200), QRectF(500, 600, 260, 240)}) {
        WindowNS imageWindow;
        auto* view = new BioImageView(&img);
        imageWindow.setContentView(view);
        imageWindow.setFrame(at);
        imageWindow.orderFront();
        QRectF dialogFrame, windowFrame;
        const statusT st = doImageOptionCommandWith(&img, view, 4043, script({[&](dialogT& d) -> int64_t {
                                                                           dialogFrame = d.window()->frame();
                                                                           windowFrame = imageWindow.frame();
                                                                           return 1;
                                                                       }}));
        EXPECT_EQ(st, 0);
        ASSERT_FALSE(dialogFrame.isEmpty());
        EXPECT_DOUBLE_EQ(dialogFrame.x(), windowFrame.x()) << "left edges aligned";
        EXPECT_DOUBLE_EQ(dialogFrame.y() + dialogFrame.height(), windowFrame.y()) << "its top at the window's bottom";
    }
    Pref(QStringLiteral("BioImage_showSubrectBoundary")).setValue(QVariant());
}

namespace {

std::unique_ptr<SeqImageOffline> fourFrames()
{
    auto img = std::make_unique<SeqImageOffline>();
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 4, 3, 1, 4, 1,
                                 [](SeqImageOnDisk* im) {
                                     for (int f = 0; f < 4; ++f) {
                                         auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                         for (int i = 0; i < 12; ++i)
                                             p[i] = uint16_t(100 * f + i);
                                     }
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    img->timeStamps.assign(4, 0);
    return img;
}

SeqImageOnDisk* lastOpened(ImageWindowSpy& spy)
{
    return spy.opened.empty() ? nullptr : dynamic_cast<SeqImageOnDisk*>(spy.opened.back());
}

} // namespace

TEST(ImageOptionDialogs, FloatImageOfATypedRangeAndOfTheCurrentFrame)
{
    ImageWindowSpy spy;
    auto img = fourFrames();
    img->setFrame(3, false);
    bool fieldsShown = false;
    QString firstShown, lastShown;
    ASSERT_EQ(doImageOptionCommandWith(img.get(), nullptr, 4150, script({[&](dialogT& d) -> int64_t {
                  fieldsShown = !d.isControlHidden(6) && !d.isControlHidden(8);
                  firstShown = d.getString(6);
                  lastShown = d.getString(8);
                  d.setInt(4, 2);
                  d.setString(6, "2");
                  d.setString(8, "99");   // cut to the last plane
                  return 1;
              }})),
              0);
    EXPECT_TRUE(fieldsShown);
    EXPECT_EQ(firstShown, "1");
    EXPECT_EQ(lastShown, "4");
    std::unique_ptr<SeqImageOnDisk> range(lastOpened(spy));
    ASSERT_TRUE(range);
    ASSERT_EQ(range->frameCount, 3);
    EXPECT_EQ(static_cast<const float*>(range->rawDataPtr(0, 0, 0))[5], 105.0f);
    EXPECT_EQ(static_cast<const float*>(range->rawDataPtr(2, 0, 0))[5], 305.0f);

    ASSERT_EQ(doImageOptionCommandWith(img.get(), nullptr, 4150, script({[](dialogT&) -> int64_t { return 1; }})), 0);
    std::unique_ptr<SeqImageOnDisk> current(lastOpened(spy));
    ASSERT_TRUE(current);
    ASSERT_EQ(current->frameCount, 1);
    EXPECT_EQ(static_cast<const float*>(current->rawDataPtr(0, 0, 0))[0], 300.0f);

    const size_t before = spy.opened.size();
    EXPECT_EQ(doImageOptionCommandWith(img.get(), nullptr, 4150, script({[](dialogT&) -> int64_t { return 2; }})), 0);
    EXPECT_EQ(spy.opened.size(), before);
}

TEST(ImageOptionDialogs, FloatImageCountsOnlyDataFramesOfTheLayout)
{
    // The F2 planes of a one-channel recording are no data frames: the first is a leading
    // extra frame, the last is left out of the range; two channels keep every frame.
    struct Case {
        const char* name;
        int channels, planes;
        uint16_t layoutFlags;
        bool firstF2;
        int lastF2;
        bool dialog, rangeShown;
        const char *firstField, *lastField;
    };
    const Case cases[] = {
        {"plain", 1, 4, 0, false, 0, true, true, "1", "4"},
        {"first F2", 1, 4, 0, true, 0, true, true, "2", "4"},
        {"first and last F2", 1, 4, 0, true, 1, true, true, "2", "3"},
        {"dark and first F2", 1, 4, 0x1, true, 0, true, true, "3", "4"},
        {"one data frame between F2 planes", 1, 3, 0, true, 1, true, false, "2", "2"},
        {"only F2 planes", 1, 2, 0, true, 1, false, false, "", ""},
        {"two channels with F2 flags", 2, 4, 0, true, 1, true, true, "1", "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageWindowSpy spy;
        auto img = std::make_unique<SeqImageOffline>();
        ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 4, 3, c.channels, c.planes, 1,
                                     [](SeqImageOnDisk*) { return statusT(0); }, nullptr, 0),
                  0);
        img->timeStamps.assign(size_t(c.planes), 0);
        img->stored.frameLayoutFlags = c.layoutFlags;
        img->stored.firstF2 = c.firstF2;
        img->stored.lastF2 = c.lastF2;
        bool asked = false, rangeShown = false;
        QString firstShown, lastShown;
        const statusT st = doImageOptionCommandWith(img.get(), nullptr, 4150, script({[&](dialogT& d) -> int64_t {
                                                        asked = true;
                                                        rangeShown = !d.isControlHidden(6) && !d.isControlHidden(8);
                                                        firstShown = d.getString(6);
                                                        lastShown = d.getString(8);
                                                        return 2;
                                                    }}));
        EXPECT_EQ(st, c.dialog ? 0 : 256);
        EXPECT_EQ(asked, c.dialog);
        EXPECT_TRUE(spy.opened.empty());
        if (!c.dialog)
            continue;
        EXPECT_EQ(rangeShown, c.rangeShown);
        EXPECT_EQ(firstShown, c.firstField);
        EXPECT_EQ(lastShown, c.lastField);
    }
}

TEST(ImageOptionDialogs, ImageArithmeticAndFilterCommandsRunTheirDialogs)
{
    ImageWindowSpy spy;
    auto img = fourFrames();
    // No image window is open in a test: the arithmetic answers so without a dialog.
    EXPECT_EQ(doImageOptionCommandWith(img.get(), nullptr, 4069, script({})), 266);
    EXPECT_EQ(errorMessageStore(), "There is no image window.");
    bool filterDialogShown = false;
    EXPECT_EQ(doImageOptionCommandWith(img.get(), nullptr, 4070, script({[&](dialogT& d) -> int64_t {
                  filterDialogShown = d.viewWithTag(27) != nullptr;   // the formula field
                  return 2;
              }})),
              257);
    EXPECT_TRUE(filterDialogShown);
    EXPECT_EQ(spy.deleted, 1);   // the preview went with Cancel
}

// Regression: the dialog offered the recorded interval in seconds while OK takes the field in the
// image's time units, so confirming the offered value on frames stamped every 2 s by a millisecond
// clock put them 2 ms apart. The offered value keeps the recorded interval, in either time unit.
TEST(ImageOptionDialogs, RegressionTheOfferedFrameIntervalKeepsTheRecordedInterval)
{
    struct Case {
        double unitMs;
        std::vector<uint32_t> stamps;
        int32_t offered;
    };
    const Case cases[] = {
        {1.0, {0, 2000, 4000, 6000}, 2000},   // a millisecond clock, a frame every 2 s
        {1000.0, {0, 3, 6, 9}, 3},            // a clock of seconds, a frame every 3 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unitMs);
        auto img = fourFrames();
        img->timeStamps = c.stamps;
        img->timeUnitMs = c.unitMs;
        const double recordedMs = c.stamps[1] * c.unitMs;
        ASSERT_DOUBLE_EQ(img->frameTimeSec(1) - img->frameTimeSec(0), recordedMs);
        int32_t shown = -1;
        ASSERT_EQ(frameIntervalDialogWith(img.get(), script({[&shown](dialogT& d) -> int64_t {
                                              shown = d.getInt(10);
                                              d.setInt(11, 2);   // the assigned interval, as offered
                                              return 1;
                                          }})),
                  0);
        EXPECT_EQ(shown, c.offered);
        EXPECT_TRUE(img->lapseIntervalSet);
        EXPECT_DOUBLE_EQ(img->frameTimeSec(3) - img->frameTimeSec(0), 3 * recordedMs);
    }
    // Frames without times have no interval to offer.
    auto untimed = fourFrames();
    untimed->timeStamps.clear();
    ASSERT_FALSE(untimed->hasFrameTimes());
    QString field = QStringLiteral("?");
    ASSERT_EQ(frameIntervalDialogWith(untimed.get(), script({[&field](dialogT& d) -> int64_t {
                                          field = d.getString(10);
                                          return 2;
                                      }})),
              0);
    EXPECT_TRUE(field.isEmpty()) << field.toStdString();
}

// Frames without times are plotted by number; a frame interval set in "Change frame interval..."
// gives them seconds, and the plots' shared range, which held frame numbers, spans the recording
// in seconds (it kept 1 to 4 "seconds" of a 1.5-second recording); the plots are told to redraw.
TEST(ImageOptionDialogs, RegressionAFrameIntervalSetRespansThePlotsRangeInSeconds)
{
    std::vector<int64_t> sent;
    SeqImage::hooks().sendToChildWindows = [&sent](SeqImage*, int64_t code, int64_t, int64_t, int64_t, bool) {
        sent.push_back(code);
    };
    auto img = fourFrames();
    img->timeStamps.clear();   // no times in the file
    img->timeUnitMs = 1;
    img->spanPlotTimeRange();
    EXPECT_EQ(img->plotTimeRange[0], 1.0);
    EXPECT_EQ(img->plotTimeRange[1], 4.0);
    ASSERT_EQ(frameIntervalDialogWith(img.get(), script({[](dialogT& d) -> int64_t {
                                          d.setInt(11, 2);
                                          d.setInt(10, 500);   // 500 ms a frame
                                          return 1;
                                      }})),
              0);
    EXPECT_TRUE(img->hasFrameTimes());
    EXPECT_DOUBLE_EQ(img->plotTimeRange[0], 0.0);
    EXPECT_DOUBLE_EQ(img->plotTimeRange[1], 1.5);
    EXPECT_EQ(sent, (std::vector<int64_t>{31052, 31047}));
    // The same interval again changes no time: the range the user set is kept.
    img->plotTimeRange[1] = 0.5;
    sent.clear();
    ASSERT_EQ(frameIntervalDialogWith(img.get(), script({[](dialogT&) -> int64_t { return 1; }})), 0);
    EXPECT_DOUBLE_EQ(img->plotTimeRange[1], 0.5);
    EXPECT_EQ(sent, (std::vector<int64_t>{31047}));
    SeqImage::hooks() = SeqImage::Hooks();
}
