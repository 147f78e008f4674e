#include "sequence/plots/view/SeqPlotToIgorDialog.h"

#include "platform/gui/ControlActionNS.h"
#include "sequence/core/SeqImage.h"
#include "sequence/plots/view/SeqPlotOptionsDialog.h"
#include "sequence/plots/view/SeqIgorLayoutPreviewView.h"
#include "ui/CursorNS.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/formBuilding.h"
#include "core/qvStatus.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

struct ToIgorControl {
  int tag;
  const char* title;
  int kind;  // 0 check box, 1 radio button, 2 push button
};
constexpr ToIgorControl kToIgorControls[] = {
    {10, "seq image", 0},        {32, "as picture", 1},        {33, "as data", 1},
    {100, "as z stack", 1},      {14, "Picture Options...", 2}, {59, "all frames", 0},
    {63, "pixel waves", 0},      {21, "full image", 0},        {5, "raw1", 0},
    {6, "raw2", 0},              {40, "raw3", 0},              {7, "ratio", 0},
    {36, "ratioF2", 0},          {60, "ratioF3", 0},           {200, "sparse-image plot", 0},
    {9, "A/D channels", 0},      {11, "overlay A/D channels", 0}, {8, "make layout", 0},
    {22, "layout named by title", 0}, {12, "note", 0},         {13, "Note Options...", 2},
    {26, "no time wave", 0},     {20, "Default Layout", 2},
};
constexpr struct {
  int tag;
  const char* label;
} kToIgorFields[] = {{62, "title:"},          {35, "image wave:"}, {30, "line size:"},
                     {23, "A/D graphs:"},     {28, "A/D line size:"}, {31, "note font size:"},
                     {39, "grid columns:"},   {41, "grid rows:"}};

WindowNS* buildToIgorDialog(WindowControllerNS* owner) {
  WindowNS* w = newSeqPlotDialogWindow(QObject::tr("Export to Igor"), QSizeF(DialogSeqPlotToIgor::kWidthWithPreview, 620));
  auto* layout = new QVBoxLayout(w->contentView());
  auto* grid = new QGridLayout;
  int row = 0;
  for (const ToIgorControl& c : kToIgorControls) {
    QAbstractButton* b = nullptr;
    if (c.kind == 0)
      b = new QCheckBox(QObject::tr(c.title));
    else if (c.kind == 1)
      b = new QRadioButton(QObject::tr(c.title));
    else
      b = new QPushButton(QObject::tr(c.title));
    if (c.kind == 1) b->setAutoExclusive(false);  // the working copy decides which is on
    setControlActionNS(tagged(b, c.tag), "action:", owner);
    grid->addWidget(b, row / 2, row % 2);
    ++row;
  }
  row = (row + 1) / 2;
  for (const auto& f : kToIgorFields) {
    grid->addWidget(tagged(new QLabel(QObject::tr(f.label)), f.tag == 23 ? 24 : 0), row, 0);
    const bool gridField = f.tag == 39 || f.tag == 41;
    // The grid fields slide their value with the mouse (set up by the dialog).
    QLineEdit* e = tagged(gridField ? new SlideTextEditNS : new QLineEdit, f.tag);
    if (gridField) {
      setControlActionNS(e, "action:", owner);
      if (QCursor* c = cursorForID(18005)) e->setCursor(*c);
    }
    grid->addWidget(e, row++, 1);
  }
  auto* row2 = new QHBoxLayout;
  row2->addLayout(grid);
  row2->addWidget(new SeqIgorLayoutPreviewView, 1);
  layout->addLayout(row2);
  addOkCancel(w, layout, owner);
  return w;
}

}  // namespace

void DialogSeqPlotToIgor::registerNibs() {
  if (!nibNS::hasNib(kNib)) nibNS::registerNib(kNib, buildToIgorDialog);
}

DialogSeqPlotToIgor::DialogSeqPlotToIgor(const SeqIgorDialogOffer& offer, SeqImage* image)
    : dialogT((registerNibs(), kNib), nullptr, "imaging.html#exportToIgor"), image_(image),
      model_(igorExportSettings(), offer),
      preview_(&model_.work(), offer) {
  if (SeqIgorLayoutPreviewView* v = previewView()) v->setPreview(&preview_);
  // Columns and rows slide by whole steps of 1 from 1 to 10; each slide is an item of the
  // dialog, which takes the new grid.
  const double range[8] = {1, 10, 1, 10, 0, 0, 0, 0};
  const double steps[4] = {1, 1, 0, 0};
  setupTextItems(slideTextEdits(39, 41), 0x0101, range, steps);
}

SeqIgorLayoutPreviewView* DialogSeqPlotToIgor::previewView() const {
  QWidget* content = const_cast<DialogSeqPlotToIgor*>(this)->contentView();
  if (!content) return nullptr;
  // The view class has no meta-object of its own: it is told apart from the other widgets by type.
  for (QWidget* w : content->findChildren<QWidget*>())
    if (auto* v = dynamic_cast<SeqIgorLayoutPreviewView*>(w)) return v;
  return nullptr;
}

DialogSeqPlotToIgor::~DialogSeqPlotToIgor() = default;

void DialogSeqPlotToIgor::fill(const QString& title, const QString& imageWaveName) {
  const IgorExportSettings& s = model_.work();
  setString(62, title);
  setString(35, imageWaveName);
  setString(30, QString::asprintf("%.1f", double(s.lineSize)));
  setInt(23, s.adGraphCount);
  setString(28, QString::asprintf("%f", double(s.adLineSize)));
  setInt(31, s.noteFontSize);
  setInt(39, s.gridColumns);
  setInt(41, s.gridRows);
}

void DialogSeqPlotToIgor::applyStates() {
  model_.normalizeGrid();
  // The preview shows only with a layout, and follows the grid and the switches; the window
  // narrows to the controls without it.
  if (SeqIgorLayoutPreviewView* v = previewView()) {
    const bool show = model_.work().makeLayout;
    QWidget* content = contentView();
    if (v->isVisibleTo(content) != show || !previewPlaced_) {
      previewPlaced_ = true;
      v->setVisible(show);
      QLayout* l = content ? content->layout() : nullptr;
      if (WindowNS* w = window(); w && l) {
        l->activate();
        const int width = show ? std::max(l->sizeHint().width(), kWidthWithPreview) : l->minimumSize().width();
        w->setContentSize(QSizeF(width, content->height()));
      }
    }
    v->update();
  }
  if (model_.work().makeLayout) {
    setInt(39, model_.work().gridColumns);
    setInt(41, model_.work().gridRows);
  }
  for (const SeqIgorControlState& c : model_.controlStates()) {
    if (c.hidden) {
      hideControl(c.tag);
      continue;
    }
    unhideControl(c.tag);
    if (c.tag == 13 || c.tag == 14 || c.tag == 23 || c.tag == 24) {
      if (QWidget* w = viewWithTag(c.tag)) w->setEnabled(c.enabled);
    } else {
      turnControl(c.tag, c.on, c.enabled);
    }
  }
}

int64_t DialogSeqPlotToIgor::handleItem(int64_t item, IgorExportSettings* out, QString* title,
                                        QString* imageWaveName) {
  if (item == 1) {
    if (title) *title = getString(62);
    if (imageWaveName) *imageWaveName = getString(35);
    model_.accept(getDouble(30), getDouble(28), getInt(23), getInt(31), out);
    return 0;
  }
  if (item == 2) return kErrCancel;
  // The note's text box options and the window picture's options, each a dialog of its own over
  // the program-wide settings the export then reads.
  if (item == 13) {
    if (BioImage::memoOutDialogRunner()) BioImage::memoOutDialogRunner()();
    return -1;
  }
  if (item == 14) {
    if (image_ && SeqImage::hooks().pictureOptionsDialog) SeqImage::hooks().pictureOptionsDialog(image_);
    return -1;
  }
  const int tag = int(item);
  if (model_.item(tag, tag == 39 || tag == 41 ? getInt(tag) : 0)) applyStates();
  return -1;
}

int64_t DialogSeqPlotToIgor::run(const SeqIgorDialogOffer& offer, QString* title, QString* imageWaveName,
                                 SeqImage* image) {
  DialogSeqPlotToIgor d(offer, image);
  if (!d.isOpen()) return kErrGeneral;
  d.show();
  d.fill(title ? *title : QString(), imageWaveName ? *imageWaveName : QString());
  d.applyStates();
  return runSeqPlotDialogItems(
      &d, [&](int64_t item) { return d.handleItem(item, &igorExportSettings(), title, imageWaveName); });
}
