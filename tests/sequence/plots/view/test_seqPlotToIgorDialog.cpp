// The Igor layout export dialog, offscreen: its switches shown from the working copy, hidden
// plots the caller cannot offer, the grid fields, OK writing back and Cancel keeping the record,
// and the page preview placing the elements with the mouse.

#include "sequence/plots/view/SeqPlotToIgorDialog.h"
#include "sequence/plots/view/SeqIgorLayoutPreviewView.h"
#include "core/appleScript.h"
#include "sequence/core/SeqImageOffline.h"
#include "ui/SlideTextEditNS.h"
#include "ui/wincNS.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <QWidget>

#include <cstdlib>
#include <functional>

TEST(SeqPlotToIgorDialog, switchesFollowTheWorkingCopyAndOkWritesItBack) {
  const IgorExportSettings before = igorExportSettings();
  SeqIgorDialogOffer offer;
  offer.raw1 = offer.raw2 = offer.ratio = offer.timeCourses = true;
  DialogSeqPlotToIgor d(offer);
  ASSERT_TRUE(d.isOpen());
  d.fill(QStringLiteral("cell 3 / AB12"), QStringLiteral("AB12_img"));
  d.applyStates();
  EXPECT_EQ(d.getString(30), QStringLiteral("0.1"));
  EXPECT_EQ(d.getString(28), QStringLiteral("0.100000"));
  EXPECT_TRUE(d.isControlHidden(40));   // raw3 not offered
  EXPECT_TRUE(d.isControlHidden(23));   // no A/D record
  EXPECT_FALSE(d.isControlHidden(5));
  EXPECT_TRUE(d.isControlOn(32));
  EXPECT_FALSE(d.isControlOn(33));
  EXPECT_FALSE(d.viewWithTag(9)->isEnabled());

  // "as data": picture off; all frames becomes selectable.
  EXPECT_EQ(d.handleItem(33, nullptr, nullptr, nullptr), -1);
  EXPECT_FALSE(d.isControlOn(32));
  EXPECT_TRUE(d.isControlOn(33));
  EXPECT_TRUE(d.viewWithTag(59)->isEnabled());
  // Without a layout its name and note switches are greyed out.
  EXPECT_EQ(d.handleItem(8, nullptr, nullptr, nullptr), -1);
  EXPECT_FALSE(d.viewWithTag(22)->isEnabled());
  EXPECT_EQ(d.handleItem(8, nullptr, nullptr, nullptr), -1);
  // A grid field below 1 is taken as 1 and shown so.
  d.setString(39, QStringLiteral("0"));
  EXPECT_EQ(d.handleItem(39, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(d.getInt(39), 1);
  d.setString(41, QStringLiteral("3"));
  d.handleItem(41, nullptr, nullptr, nullptr);

  // Nothing reaches the program's record before OK.
  EXPECT_TRUE(igorExportSettings().imageAsPicture);
  d.setString(30, QStringLiteral("25"));
  d.setString(31, QStringLiteral("0"));
  d.setString(62, QStringLiteral("new title"));
  IgorExportSettings out;
  QString title, wave;
  EXPECT_EQ(d.handleItem(1, &out, &title, &wave), 0);
  EXPECT_EQ(title, QStringLiteral("new title"));
  EXPECT_EQ(wave, QStringLiteral("AB12_img"));
  EXPECT_FALSE(out.imageAsPicture);
  EXPECT_FLOAT_EQ(out.lineSize, 10);
  EXPECT_EQ(out.noteFontSize, 1);
  EXPECT_EQ(out.gridRows, 3);
  igorExportSettings() = before;
}

// The page grid's columns and rows are slide fields: whole steps of 1 from 1 to 10, each slide
// taken by the dialog as its grid (they were text fields that showed the slide cursor only).
TEST(SeqPlotToIgorDialog, gridFieldsSlideByOneWithinOneToTen) {
  DialogSeqPlotToIgor d(SeqIgorDialogOffer{});
  ASSERT_TRUE(d.isOpen());
  d.fill(QString(), QString());
  d.applyStates();
  for (int tag : {39, 41}) {
    SCOPED_TRACE(tag);
    auto* field = qobject_cast<SlideTextEditNS*>(d.viewWithTag(tag));
    ASSERT_TRUE(field && field->slideTextEdit()) << "no slide field";
    const SlideTextEdit& te = *field->slideTextEdit();
    EXPECT_DOUBLE_EQ(te.minValue, 1);
    EXPECT_DOUBLE_EQ(te.maxValue, 10);
    EXPECT_FLOAT_EQ(te.step, 1);
    EXPECT_TRUE(te.integerValues);
    d.setString(tag, QStringLiteral("5"));
    field->doSlideText(-1);  // one wheel step
    const int64_t once = d.getInt(tag);
    EXPECT_EQ(std::abs(once - 5), 1) << d.getString(tag).toStdString();
    EXPECT_EQ(d.handleItem(tag, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(tag == 39 ? d.model().work().gridColumns : d.model().work().gridRows, once);
    // However far it slides, it stays inside 1 .. 10.
    for (int i = 0; i < 20; ++i) field->doSlideText(-1);
    const int64_t far = d.getInt(tag);
    EXPECT_TRUE(far == 1 || far == 10) << far;
  }
}

TEST(SeqPlotToIgorDialog, cancelLeavesTheRecordAlone) {
  const IgorExportSettings before = igorExportSettings();
  DialogSeqPlotToIgor d(SeqIgorDialogOffer{});
  d.fill(QString(), QString());
  d.applyStates();
  d.handleItem(10, nullptr, nullptr, nullptr);
  EXPECT_FALSE(d.model().work().withImage);
  IgorExportSettings out = before;
  out.withNote = false;
  EXPECT_EQ(d.handleItem(2, &out, nullptr, nullptr), 257);
  EXPECT_FALSE(out.withNote);  // untouched by Cancel
  EXPECT_TRUE(igorExportSettings().withImage);
}

TEST(SeqPlotToIgorDialog, thePreviewPlacesTheElementsByDragAndShowsOnlyWithALayout) {
  const IgorExportSettings before = igorExportSettings();
  SeqIgorDialogOffer offer;
  offer.raw1 = offer.raw2 = offer.ratio = offer.timeCourses = true;
  DialogSeqPlotToIgor d(offer);
  ASSERT_TRUE(d.isOpen());
  d.show();
  d.fill(QString(), QString());
  d.setString(39, QStringLiteral("2"));
  d.handleItem(39, nullptr, nullptr, nullptr);
  SeqIgorLayoutPreviewView* view = d.previewView();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  view->resize(300, 400);
  const rectT<double> b = view->previewBounds();
  SeqIgorLayoutPreview& preview = *view->preview();
  IgorExportSettings& work = d.model().work();

  // The preview draws the grid line between the two columns and the elements' frames.
  QImage image(view->size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  view->render(&image);
  EXPECT_NE(image.pixel(150, 5), qRgb(255, 255, 255));   // the grid line
  const rectT<double> raw1 = preview.toView(work.elementRects[IgorExportSettings::Raw1], b);
  EXPECT_NE(image.pixel(int(raw1.o.x + raw1.s.x / 2), int(raw1.o.y)), qRgb(255, 255, 255));

  // Over raw1: the move cursor; pressed: 8006; dragged and released in the second column.
  auto mouse = [view](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), view->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(view, &e);
  };
  const QPoint grab(int(raw1.o.x + 10), int(raw1.o.y + 10));
  mouse(QEvent::MouseMove, grab, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(view->cursorId(), 8003);
  mouse(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(view->cursorId(), 8006);
  mouse(QEvent::MouseMove, QPoint(grab.x() + 20, grab.y() + 40), Qt::NoButton, Qt::LeftButton);
  const double moved = work.elementRects[IgorExportSettings::Raw1].o.x;
  EXPECT_NEAR(moved, before.elementRects[IgorExportSettings::Raw1].o.x + 20.0 / 150, 1e-9);
  mouse(QEvent::MouseButtonRelease, QPoint(200, 100), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(work.cellColumn, 1);
  // Cancel: nothing of it reaches the program's record.
  EXPECT_EQ(d.handleItem(2, nullptr, nullptr, nullptr), 257);
  EXPECT_EQ(igorExportSettings().cellColumn, before.cellColumn);
  EXPECT_DOUBLE_EQ(igorExportSettings().elementRects[IgorExportSettings::Raw1].o.x,
                   before.elementRects[IgorExportSettings::Raw1].o.x);

  // Without a layout the preview goes and the window narrows to the controls; back with it.
  const int wide = d.contentView()->width();
  d.handleItem(8, nullptr, nullptr, nullptr);
  EXPECT_FALSE(view->isVisible());
  EXPECT_LT(d.contentView()->width(), wide);
  d.handleItem(8, nullptr, nullptr, nullptr);
  EXPECT_TRUE(view->isVisible());
  EXPECT_GE(d.contentView()->width(), DialogSeqPlotToIgor::kWidthWithPreview);
  igorExportSettings() = before;
}

// The dialog's help hands the manual's section on the Igor export to the browser.
TEST(SeqPlotToIgorDialog, helpOpensItsSectionOfTheManual) {
  DialogSeqPlotToIgor d(SeqIgorDialogOffer{});
  ASSERT_TRUE(d.isOpen());
  QStringList scripts;
  registerAppleScriptHandler(QStringLiteral("Safari"), [&](const QString& source) -> std::optional<AppleScriptReply> {
    scripts << source;
    return AppleScriptReply{};
  });
  ASSERT_TRUE(d.controller() && d.controller()->respondsToAction("help:"));
  d.controller()->performAction("help:", nullptr);
  registerAppleScriptHandler(QStringLiteral("Safari"), {});
  ASSERT_EQ(scripts.size(), 1);
  EXPECT_TRUE(scripts[0].endsWith(QStringLiteral("Qorvane manual/imaging.html#exportToIgor%1").arg(QChar(u'"'))))
      << scripts[0].toStdString();
}

// "Note Options..." (13) runs the note's options dialog and "Picture Options..." (14) the
// picture options of the image being exported; neither ends the dialog or touches its copy.
TEST(SeqPlotToIgorDialog, noteAndPictureOptionButtonsRunTheirDialogs) {
  const std::function<void()> savedMemo = BioImage::memoOutDialogRunner();
  const SeqImage::Hooks savedHooks = SeqImage::hooks();
  int notes = 0;
  SeqImage* pictured = nullptr;
  BioImage::memoOutDialogRunner() = [&notes] { ++notes; };
  SeqImage::hooks().pictureOptionsDialog = [&pictured](SeqImage* s) -> statusT {
    pictured = s;
    return 0;
  };
  SeqImageOffline image(1);
  SeqIgorDialogOffer offer;
  offer.raw1 = offer.timeCourses = true;
  {
    DialogSeqPlotToIgor d(offer, &image);
    ASSERT_TRUE(d.isOpen());
    d.fill(QString(), QString());
    d.applyStates();
    EXPECT_TRUE(d.viewWithTag(13)->isEnabled());  // layout and note on
    EXPECT_TRUE(d.viewWithTag(14)->isEnabled());  // image as picture
    EXPECT_EQ(d.handleItem(13, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(d.handleItem(14, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(pictured, &image);
  }
  BioImage::memoOutDialogRunner() = savedMemo;
  SeqImage::hooks() = savedHooks;
}
