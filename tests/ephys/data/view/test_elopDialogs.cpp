// The packet-selection dialog, the save panel's accessory and the drawing of event marks.
#include "ephys/data/view/ElOpDialogs.h"
#include "ephys/data/view/EventMarksView.h"
#include "core/pref.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

listT<ElOp::ElopPacketInfo> tenPackets() {
  listT<ElOp::ElopPacketInfo> l(0, 1000);
  l.resize(10);
  for (int i = 0; i < 10; ++i) {
    l.elementAt(i)->position = 1028 * i;
    std::snprintf(l.elementAt(i)->text, sizeof l.elementAt(i)->text, "ab%04d 00:00:%02d", i, i);
  }
  l.elementAt(3)->text[0] = 0;  // an empty text shows as the empty string
  return l;
}

TEST(SelectPacketDialog, ListsThePacketsAndReturnsTheChosenRowsInOrder) {
  const auto packets = tenPackets();
  SelectPacketDialog d(packets, 4, false);
  ASSERT_EQ(d.table()->rowCount(), 10);
  EXPECT_EQ(d.table()->item(2, 0)->text(), "ab0002 00:00:02");
  EXPECT_EQ(d.table()->item(3, 0)->text(), "");
  EXPECT_EQ(d.selectedRows(), std::vector<int64_t>({4}));
  EXPECT_FALSE(d.selectAllButton()->isHidden());
  d.table()->clearSelection();
  d.table()->selectionModel()->select(d.table()->model()->index(5, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  d.table()->selectionModel()->select(d.table()->model()->index(2, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(d.selectedRows(), std::vector<int64_t>({2, 5}));
  d.selectAllButton()->click();
  EXPECT_EQ(d.selectedRows().size(), 10u);
}

TEST(SelectPacketDialog, ARowCutInsideACharacterStillShowsItsText) {
  // The row text is cut by bytes: a comment ending in a two-byte character may lose its second
  // byte, and the row must not come up empty for it.
  listT<ElOp::ElopPacketInfo> packets(0, 1000);
  packets.resize(1);
  std::snprintf(packets.elementAt(0)->text, sizeof packets.elementAt(0)->text, "ab0001 10:20:30 5 \xc2");
  SelectPacketDialog d(packets, 0, false);
  const QString text = d.table()->item(0, 0)->text();
  EXPECT_TRUE(text.startsWith("ab0001 10:20:30 5 ")) << text.toStdString();
  EXPECT_EQ(text.size(), 19);
  EXPECT_EQ(text.back(), QChar(QChar::ReplacementCharacter));
}

TEST(SelectPacketDialog, ASingleChoiceHidesSelectAll) {
  const auto packets = tenPackets();
  SelectPacketDialog d(packets, 9, true);
  EXPECT_TRUE(d.selectAllButton()->isHidden());
  EXPECT_EQ(d.table()->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(d.selectedRows(), std::vector<int64_t>({9}));
}

namespace {

// The save panel's request for a record "cell1.dat" in `dir`.
ElOpSavePanelRequest datRequest(const QTemporaryDir& dir) {
  ElOpSavePanelRequest r;
  r.prompt = "Select";
  r.name = "cell1.dat";
  r.directory = dir.path();
  r.allowedType = "dat";
  return r;
}

}  // namespace

TEST(ElOpSaveAsPanel, AccessoryShowsCompressionAndTheAutoNameFillsTheNameField) {
  QTemporaryDir dir;
  ElOpSavePanelRequest r = datRequest(dir);
  r.compressEnabled = true;
  r.compress = true;
  QString askedFolder;
  ElOpSaveAsPanel panel(r, [&](const QString& folder) {
    askedFolder = folder;
    return QString("3N0701.dat");
  });
  EXPECT_TRUE(panel.compressBox()->isEnabled());
  EXPECT_TRUE(panel.compressBox()->isChecked());
  EXPECT_TRUE(panel.testOption(QFileDialog::DontConfirmOverwrite));
  panel.autoNameButton()->click();
  EXPECT_EQ(askedFolder, QDir(dir.path()).absolutePath());
  ElOpSavePanelAnswer a;
  panel.answer(&a);
  EXPECT_EQ(a.fname, "3N0701.dat");
  EXPECT_EQ(a.directory, QDir(dir.path()).absolutePath());
  EXPECT_TRUE(a.compress);

  r.compressEnabled = false;
  r.compress = false;
  ElOpSaveAsPanel plain(r, {});
  EXPECT_FALSE(plain.compressBox()->isEnabled());
}

// A name typed without an extension saved the record into a file without its type's extension.
TEST(ElOpSaveAsPanel, RegressionANameTypedWithoutExtensionGetsTheRecordsOwn) {
  QTemporaryDir dir;
  const ElOpSavePanelRequest r = datRequest(dir);
  const struct {
    const char* typed;
    const char* saved;
  } cases[] = {{"rec", "rec.dat"}, {"rec.dat", "rec.dat"}, {"cell.2", "cell.2"}};
  for (const auto& c : cases) {
    ElOpSaveAsPanel panel(r, {});
    auto* edit = panel.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromLatin1(c.typed));
    ElOpSavePanelAnswer a;
    panel.answer(&a);
    EXPECT_EQ(a.fname, QString::fromLatin1(c.saved)) << c.typed;
  }
}

QColor pixel(const QImage& img, double x, double y) { return img.pixelColor(int(x), int(y)); }

TEST(EventMarksDrawing, MarksAreFilledInTheirKindColourAndSkippedOnesPale) {
  Pref("ElOp_EventMarks_colors").setValue(QVariant());
  ElOp rec;
  rec.setComment("mark0.5sec");
  ElOp::EventMark m;
  m.time = 1.0;
  m.kind = 1;  // red
  rec.eventMarks.append(m);
  m.time = 1.5;
  m.kind = 3;  // blue, skipped
  m.skip = true;
  rec.eventMarks.append(m);
  QImage img(1000, 100, QImage::Format_ARGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    drawEventMarks(&p, &rec.eventMarks, rectT<double>(0, 0, 1000, 100), 0, 2);
  }
  const EventMarkShape s = eventMarkShape(rectT<double>(0, 0, 1000, 100), 0, 2);
  const double y = s.yb - 3;  // on the shaft, just above the base
  EXPECT_EQ(pixel(img, 250, y), QColor(128, 128, 128));  // comment mark: colour 0
  EXPECT_EQ(pixel(img, 500, y), QColor(255, 0, 0));
  const QColor pale = pixel(img, 750, y);
  EXPECT_EQ(pale.blue(), 255);
  EXPECT_GT(pale.red(), 150);  // blue at alpha 0.3 over white
  EXPECT_EQ(pixel(img, 600, y), QColor(Qt::white));
  EXPECT_EQ(pixel(img, 500, s.top() - 3), QColor(Qt::white));  // above the tip

  // The hovered mark is drawn brightened: red stays at full red, the comment mark lightens.
  rec.eventMarks.mouseMovedInComment = true;
  rec.eventMarks.mouseMovedIndex = 0;
  img.fill(Qt::white);
  {
    QPainter p(&img);
    drawEventMarks(&p, &rec.eventMarks, rectT<double>(0, 0, 1000, 100), 0, 2);
  }
  EXPECT_EQ(pixel(img, 250, y), QColor(191, 191, 191));  // 32768 x 1.5 / 65535 of 255
}

// The arrow hung from just under the plot's top edge with its tip pointing down, where the
// trace is, instead of standing under the trace on a base just above the plot's lower edge.
TEST(EventMarksDrawing, RegressionTheArrowHungFromThePlotsTopPointingDown) {
  Pref("ElOp_EventMarks_colors").setValue(QVariant());
  for (const char* k : {"ElOp_EventMarks_w", "ElOp_EventMarks_h", "ElOp_EventMarks_ah", "ElOp_EventMarks_aw",
                        "ElOp_EventMarks_yb"})
    Pref(k).setValue(QVariant());
  ElOp rec;
  ElOp::EventMark m;
  m.time = 1.0;
  m.kind = 12;  // black
  rec.eventMarks.append(m);
  QImage img(1000, 200, QImage::Format_ARGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    drawEventMarks(&p, &rec.eventMarks, rectT<double>(0, 50, 1000, 100), 0, 2);
  }
  // The plot spans y 50-150. The default shape: a 10 wide shaft at x 500 from its base 5 above
  // the lower edge (y 145) up to the tip 20 higher (y 125), the head the upper 4 of it, 10 wider
  // than the shaft on each side.
  auto black = [&](int x, int y) { return img.pixelColor(x, y) == QColor(Qt::black); };
  auto white = [&](int x, int y) { return img.pixelColor(x, y) == QColor(Qt::white); };
  EXPECT_TRUE(black(500, 143));   // the shaft above the base
  EXPECT_TRUE(black(503, 135));
  EXPECT_TRUE(white(509, 135));   // beside the shaft
  EXPECT_TRUE(black(510, 128));   // the head, wider than the shaft
  EXPECT_TRUE(white(500, 147));   // below the base
  EXPECT_TRUE(white(500, 122));   // above the tip
  for (int y = 50; y < 120; ++y) EXPECT_TRUE(white(500, y)) << y;  // the upper part of the plot
}

TEST(EventMarksMenu, TheContextMenuHoldsOnlyTheColourItem) {
  QMenu menu;
  menu.addAction("something else");
  markContextMenu(&menu);
  ASSERT_EQ(menu.actions().size(), 1);
  EXPECT_EQ(menu.actions()[0]->text(), "color...");
  EXPECT_EQ(menu.actions()[0]->data().toInt(), 9999);
  EXPECT_FALSE(runMarkMenuCommand(1));
}

TEST(EventMarksDrawing, NothingIsDrawnOutsideThePlot) {
  ElOp rec;
  rec.setComment("mark5sec");  // past the plotted range
  QImage img(200, 100, QImage::Format_ARGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    drawEventMarks(&p, &rec.eventMarks, rectT<double>(0, 0, 100, 100), 0, 2);
  }
  for (int x = 0; x < 200; ++x)
    for (int y = 0; y < 100; ++y) ASSERT_EQ(img.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
}

}  // namespace
