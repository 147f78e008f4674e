#include "image/tools/BioImageUtilDlg.h"

#include "platform/gui/ApplicationNS.h"
#include "image/core/BioImage.h"
#include "image/tools/BioImageDataBrowser.h"
#include "image/tools/BioImageUtilDlgFlim.h"
#include "analysis/FlimHist.h"
#include "analysis/FlimImage.h"
#include "image/core/ColorLut.h"
#include "image/tools/ColorLutEditorDialog.h"
#include "image/tools/DispMinMaxDialog.h"
#include "image/tools/OutlierDialog.h"
#include "platform/gui/ControlActionNS.h"
#include "image/core/ImageBase.h"
#include "ui/SlideTextEditNS.h"
#include "ui/menuItemText.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/WindowPlacementNS.h"
#include "ui/formBuilding.h"
#include "image/core/magnificationSteps.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"
#include "ui/windowList.h"
#include "platform/gui/ImageNS.h"
#include "platform/gui/PasteboardNS.h"

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QMenu>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QThread>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QPixmap>
#include <QIcon>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QTextCursor>
#include <QTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr const char* kUtilNib = "BioImageUtilPanel";
constexpr const char* kLocationKey = "BioImageUtilPanel_windowLocation";
constexpr int64_t kSegmentBox = 37, kFrameBox = 34, kZBox = 50, kFlimBox = 300;
// The belt of the colour table, when the window layer gives the panel one.
constexpr int64_t kLutViewTag = 9014;

// A value pair as its field shows it: truncated toward zero. The pairs keep whatever was typed,
// so a value beyond the integers' range shows the nearest end rather than a wrapped number.
long long valuePairShown(double v) { return saturatingTrunc<long long>(v); }

QPushButton* stepButton(QStyle::StandardPixmap icon, int64_t tag, WindowControllerNS* owner)
{
    auto* b = tagged(new QPushButton, tag);
    b->setIcon(QApplication::style()->standardIcon(icon));
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(24, 20);
    setControlActionNS(b, "action:", owner);
    return b;
}

SlideTextEditNS* numberField(int64_t tag)
{
    auto* f = tagged(new SlideTextEditNS, tag);
    f->setFixedWidth(52);
    f->setAlignment(Qt::AlignRight);
    return f;
}

QCheckBox* checkBox(int64_t tag, const char* title, WindowControllerNS* owner)
{
    auto* box = tagged(new QCheckBox(QString::fromUtf8(title)), tag);
    box->setFocusPolicy(Qt::NoFocus);
    setControlActionNS(box, "action:", owner);
    return box;
}

QTextEdit* textView(const char* name, double points, bool editable)
{
    auto* t = new QTextEdit;
    t->setObjectName(QString::fromLatin1(name));
    t->setAcceptRichText(false);
    t->setReadOnly(!editable);
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(points);
    t->setFont(font);
    return t;
}

void fitPanelHeight(WindowNS* w, QWidget* content);

WindowNS* buildPanel(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(20, 200), QSizeF(230, 380)),
                           WindowNS::Titled | WindowNS::Closable | WindowNS::UtilityWindow | WindowNS::Resizable);
    w->setShowsMenuBar(false);
    w->setTitle(QString());
    // The room on the screen was measured with the border the window manager was expected to
    // draw; once it has framed the panel (late on a loaded machine) the room is measured again.
    QObject::connect(w, &WindowNS::borderChanged, w, [w] {
        if (QWidget* content = w->contentView(); content && content->layout())
            fitPanelHeight(w, content);
    });
    // The boxes in a column at the left; the record browser at the right, shown while its
    // preference is on.
    auto* outer = new QHBoxLayout(w->contentView());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("panelColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(6, 6, 6, 6);
    // On a screen lower than the boxes the column scrolls; the panel is never taller than the
    // screen.
    auto* columnScroll = new QScrollArea;
    columnScroll->setObjectName(QStringLiteral("panelColumnScroll"));
    columnScroll->setFrameShape(QFrame::NoFrame);
    columnScroll->setWidgetResizable(true);
    columnScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    columnScroll->setWidget(column);
    outer->addWidget(columnScroll);
    {
        auto* disclose = new QPushButton(QStringLiteral("Records"));
        disclose->setObjectName(QStringLiteral("recordBrowserButton"));
        disclose->setCheckable(true);
        disclose->setFocusPolicy(Qt::NoFocus);
        QObject::connect(disclose, &QPushButton::clicked, disclose,
                         [](bool on) { BioImageUtilDlg::shared().setRecordBrowserOpen(on); });
        layout->addWidget(disclose, 0, Qt::AlignRight);
    }

    // Segment box: number field, "/ count", and first, previous, next, last.
    auto* segment = tagged(new QGroupBox(QStringLiteral("Segment")), kSegmentBox);
    auto* segRow = new QHBoxLayout(segment);
    segRow->setContentsMargins(4, 2, 4, 2);
    segRow->addWidget(numberField(19));
    // The packet count is also the packet chooser: a click lists the file's packets.
    auto* chooser = tagged(new QPushButton, 20);
    chooser->setFlat(true);
    chooser->setFocusPolicy(Qt::NoFocus);
    chooser->setToolTip(QStringLiteral("Choose a packet"));
    setControlActionNS(chooser, "action:", owner);
    segRow->addWidget(chooser);
    segRow->addStretch(1);
    segRow->addWidget(stepButton(QStyle::SP_MediaSkipBackward, 2101, owner));
    segRow->addWidget(stepButton(QStyle::SP_MediaSeekBackward, 22, owner));
    segRow->addWidget(stepButton(QStyle::SP_MediaSeekForward, 21, owner));
    segRow->addWidget(stepButton(QStyle::SP_MediaSkipForward, 2100, owner));
    segRow->addWidget(checkBox(23, "Play", owner));
    auto* filePlot = tagged(new QPushButton(QStringLiteral("File plot")), 17);
    filePlot->setFocusPolicy(Qt::NoFocus);
    setControlActionNS(filePlot, "action:", owner);
    segRow->addWidget(filePlot);
    layout->addWidget(segment);

    // Frame box: number field, "/ count", previous, next; below, the display averaging and the
    // frames-to-layout count.
    auto* frame = tagged(new QGroupBox(QStringLiteral("Frame")), kFrameBox);
    auto* frameColumn = new QVBoxLayout(frame);
    frameColumn->setContentsMargins(4, 2, 4, 2);
    auto* frameRow = new QHBoxLayout;
    frameRow->addWidget(numberField(1));
    frameRow->addWidget(tagged(new QLabel, 3));
    frameRow->addStretch(1);
    frameRow->addWidget(stepButton(QStyle::SP_MediaSeekBackward, 10, owner));
    frameRow->addWidget(stepButton(QStyle::SP_MediaSeekForward, 4, owner));
    frameColumn->addLayout(frameRow);
    auto* frameRow2 = new QHBoxLayout;
    frameRow2->addWidget(new QLabel(QStringLiteral("Average")));
    frameRow2->addWidget(numberField(32));
    frameRow2->addWidget(new QLabel(QStringLiteral("Layout")));
    frameRow2->addWidget(numberField(26));
    {
        auto* toLayout = tagged(new QPushButton(QStringLiteral("to Layout")), 28);
        toLayout->setFocusPolicy(Qt::NoFocus);
        toLayout->setFixedHeight(20);
        setControlActionNS(toLayout, "action:", owner);
        frameRow2->addWidget(toLayout);
    }
    frameRow2->addStretch(1);
    frameColumn->addLayout(frameRow2);
    {
        // Shown by a sequence while one of its ROIs changes its shape between frames: every ROI
        // then keeps its first shape for all frames.
        auto* uniform = tagged(new QPushButton(QStringLiteral("Same ROIs in all frames")), 31);
        uniform->setFocusPolicy(Qt::NoFocus);
        uniform->setToolTip(QStringLiteral("Every ROI keeps its first shape in all frames"));
        setControlActionNS(uniform, "action:", owner);
        frameColumn->addWidget(uniform);
    }
    {
        // The settings of an image set that computes its frames (shown by such images only).
        auto* settings = tagged(new QPushButton(QStringLiteral("Image set settings...")), 16);
        settings->setFocusPolicy(Qt::NoFocus);
        setControlActionNS(settings, "action:", owner);
        frameColumn->addWidget(settings);
    }
    layout->addWidget(frame);

    // z-stack box: slice number, "/ count", previous and next; the z combination and its
    // slice count; the z switch; the z position; the per-channel value pairs.
    auto* zBox = tagged(new QGroupBox(QStringLiteral("Z stack")), kZBox);
    auto* zGrid = new QGridLayout(zBox);
    zGrid->setContentsMargins(4, 2, 4, 2);
    zGrid->addWidget(numberField(42), 0, 0);
    zGrid->addWidget(tagged(new QLabel, 47), 0, 1);
    zGrid->addWidget(stepButton(QStyle::SP_MediaSeekBackward, 43, owner), 0, 2);
    zGrid->addWidget(stepButton(QStyle::SP_MediaSeekForward, 44, owner), 0, 3);
    auto* combine = tagged(new QComboBox, 45);
    combine->setFocusPolicy(Qt::NoFocus);
    combine->addItem(QStringLiteral("Average"), QVariant::fromValue(int64_t(0)));
    combine->addItem(QStringLiteral("Maximum"), QVariant::fromValue(int64_t(1)));
    setControlActionNS(combine, "action:", owner);
    zGrid->addWidget(combine, 1, 0, 1, 2);
    zGrid->addWidget(numberField(46), 1, 2, 1, 2);
    zGrid->addWidget(checkBox(1100, "Step z with segments", owner), 2, 0, 1, 4);
    zGrid->addWidget(tagged(new QLabel, 1101), 3, 0, 1, 4);
    zGrid->addWidget(numberField(2001), 4, 0);
    zGrid->addWidget(numberField(2002), 4, 1);
    zGrid->addWidget(numberField(2005), 4, 2);
    zGrid->addWidget(numberField(2006), 4, 3);
    layout->addWidget(zBox);

    // Display box: display mode and colour table, the display range buttons (minimum below the
    // maximum) with the reset, and the channel buttons, one group per channel count.
    auto* display = new QGroupBox(QStringLiteral("Display"));
    auto* grid = new QGridLayout(display);
    grid->setContentsMargins(4, 2, 4, 2);
    auto popUp = [owner](int64_t tag) {
        auto* c = tagged(new QComboBox, tag);
        c->setFocusPolicy(Qt::NoFocus);
        // Items come with the image shown: the pop-up takes the width of its longest.
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        setControlActionNS(c, "action:", owner);
        return c;
    };
    grid->addWidget(popUp(15), 0, 0, 1, 2);
    grid->addWidget(popUp(14), 1, 0, 1, 2);
    grid->addWidget(popUp(27), 0, 2);
    grid->addWidget(numberField(8), 1, 2);
    auto rangeButton = [owner](int64_t tag) {
        auto* b = tagged(new QPushButton, tag);
        b->setFocusPolicy(Qt::NoFocus);
        setControlActionNS(b, "action:", owner);
        return b;
    };
    // The belt of the colour table, made by the window layer when the window opens.
    auto* lutBox = new QWidget;
    lutBox->setObjectName(QStringLiteral("lutBox"));
    auto* lutColumn = new QVBoxLayout(lutBox);
    lutColumn->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(lutBox, 2, 2, 3, 1);
    grid->addWidget(rangeButton(12), 2, 0);
    grid->addWidget(rangeButton(13), 3, 0);
    grid->addWidget(stepButton(QStyle::SP_BrowserReload, 104, owner), 2, 1);
    struct Group {
        int64_t tag;
        std::vector<std::pair<int64_t, const char*>> buttons;
    };
    const Group groups[] = {{1000, {{1001, "R"}, {1002, "G"}, {1003, "B"}}},
                            {1010, {{1011, "1"}, {1012, "2"}}},
                            {1020, {{1021, "1"}, {1022, "2"}, {1023, "3"}}},
                            {1030, {{1031, "1"}, {1032, "2"}, {1033, "3"}, {1034, "4"}}},
                            {1040, {{1041, "1"}, {1042, "2"}, {1043, "3"}, {1044, "4"}, {1045, "5"}}}};
    int row = 5;
    // The global value pair.
    auto* globals = new QWidget;
    auto* globalRow = new QHBoxLayout(globals);
    globalRow->setContentsMargins(0, 0, 0, 0);
    globalRow->addWidget(numberField(2003));
    globalRow->addWidget(numberField(2004));
    grid->addWidget(globals, 4, 0, 1, 2);
    for (const Group& g : groups) {
        auto* box = tagged(new QWidget, g.tag);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(2);
        for (const auto& [tag, title] : g.buttons) {
            auto* b = tagged(new QPushButton(QString::fromLatin1(title)), tag);
            b->setFocusPolicy(Qt::NoFocus);
            b->setAutoFillBackground(true);
            b->setFixedHeight(20);
            setControlActionNS(b, "action:", owner);
            line->addWidget(b);
        }
        box->hide();
        grid->addWidget(box, row++, 0, 1, 2);
    }
    layout->addWidget(display);

    // Lifetime box: the histogram view (added when the window is made, it needs the panel),
    // the three texts, the frame block, the fit method, the fit range with its button, options.
    auto* flimBox = tagged(new QGroupBox(QStringLiteral("Lifetime")), kFlimBox);
    auto* flimGrid = new QGridLayout(flimBox);
    flimGrid->setContentsMargins(4, 2, 4, 2);
    auto* flimViewBox = new QWidget;
    flimViewBox->setObjectName(QStringLiteral("flimViewBox"));
    (new QVBoxLayout(flimViewBox))->setContentsMargins(0, 0, 0, 0);
    flimGrid->addWidget(flimViewBox, 0, 0, 1, 4);
    auto* flimTo = new QLabel;
    flimTo->setObjectName(QStringLiteral("flimTo"));
    flimGrid->addWidget(flimTo, 1, 3);
    flimGrid->addWidget(tagged(new QLabel, 310), 1, 0, 1, 2);
    flimGrid->addWidget(tagged(new QLabel, 302), 2, 0, 1, 4);
    flimGrid->addWidget(tagged(new QLabel, 303), 3, 0, 1, 2);
    flimGrid->addWidget(tagged(new QLabel, 309), 3, 2, 1, 2);
    flimGrid->addWidget(new QLabel(QStringLiteral("Frames")), 4, 0);
    flimGrid->addWidget(numberField(304), 4, 1);
    auto* method = tagged(new QComboBox, 305);
    method->setFocusPolicy(Qt::NoFocus);
    const std::pair<int64_t, const char*> methods[] = {
        {0, "none"}, {1, "single exp."}, {2, "single exp. (bounded)"}, {3, "1/e time"}, {4, "double exp."}};
    for (const auto& [tag, title] : methods)
        method->addItem(QString::fromLatin1(title), QVariant::fromValue(tag));
    setControlActionNS(method, "action:", owner);
    flimGrid->addWidget(method, 4, 2, 1, 2);
    flimGrid->addWidget(numberField(306), 5, 0);
    flimGrid->addWidget(numberField(307), 5, 1);
    auto flimButton = [owner](int64_t tag, const char* title) {
        auto* b = tagged(new QPushButton(QString::fromLatin1(title)), tag);
        b->setFocusPolicy(Qt::NoFocus);
        setControlActionNS(b, "action:", owner);
        return b;
    };
    flimGrid->addWidget(flimButton(308, "Fit"), 5, 2);
    flimGrid->addWidget(flimButton(311, "Options..."), 5, 3);
    flimBox->hide();
    layout->addWidget(flimBox);

    // The keep-parameters switches of the image option menu.
    auto* keep = new QGroupBox(QStringLiteral("Keep"));
    auto* keepColumn = new QVBoxLayout(keep);
    keepColumn->setContentsMargins(4, 2, 4, 2);
    keepColumn->setSpacing(0);
    const std::pair<int64_t, const char*> switches[] = {
        {500, "Save back parameters"}, {501, "Keep params among segments"}, {502, "All parameters"},
        {503, "ROIs"},                 {504, "Display range"},              {505, "Window position"},
        {506, "Mask"},                 {507, "Background, ratio & [Ca] param."}, {508, "ROI color"}};
    for (const auto& [tag, title] : switches) {
        auto* box = tagged(new QCheckBox(shownAsWritten(QString::fromUtf8(title))), tag);
        box->setFocusPolicy(Qt::NoFocus);
        setControlActionNS(box, "action:", owner);
        keepColumn->addWidget(box);
    }
    layout->addWidget(keep);

    layout->addWidget(tagged(new QLabel, 2));
    layout->addWidget(textView("infoTE", 9, false), 2);
    layout->addWidget(new QLabel(QStringLiteral("Comment")));
    layout->addWidget(textView("commentTE", 11, true), 1);

    auto* shell = new QWidget;
    shell->setObjectName(QStringLiteral("dataBrowserOuterShell"));
    auto* shellColumn = new QVBoxLayout(shell);
    shellColumn->setContentsMargins(0, 6, 6, 6);
    shellColumn->addWidget(tagged(new MyOutlineView, BioImageUtilDlg::DataBrowser::kOutlineTag), 1);
    {
        auto* toggle = tagged(new QPushButton(QStringLiteral("Exclude / include")),
                              BioImageUtilDlg::DataBrowser::kToggleTag);
        toggle->setToolTip(QStringLiteral("Leaves the selected frames out, or takes them back"));
        toggle->setFocusPolicy(Qt::NoFocus);
        setControlActionNS(toggle, "action:", owner);
        shellColumn->addWidget(toggle, 0, Qt::AlignLeft);
    }
    shell->hide();
    outer->addWidget(shell, 1);
    return w;
}

// The width of the panel's frame that shows its column of boxes whole: the column's least
// width with its texts at the program's fonts, and the window's border.
double columnFrameWidth(WindowNS* w)
{
    QWidget* column = w->contentView() ? w->contentView()->findChild<QWidget*>(QStringLiteral("panelColumn")) : nullptr;
    if (!column)
        return w->frame().width();
    auto* scroll = qobject_cast<QScrollArea*>(column->parentWidget() ? column->parentWidget()->parentWidget() : nullptr);
    const int least = std::max(column->minimumSizeHint().width(), scroll ? scroll->minimumWidth() : 0);
    return w->frame().width() - double(w->width()) + double(least);
}

// The panel's column scrolls only when the screen is lower than it: the scroll area then keeps
// room for its scroll bar beside the boxes. Answers the content height the panel takes.
int fitColumnToScreen(WindowNS* w, QWidget* content, int wanted)
{
    QWidget* column = content->findChild<QWidget*>(QStringLiteral("panelColumn"));
    auto* scroll = content->findChild<QScrollArea*>(QStringLiteral("panelColumnScroll"));
    if (!column || !scroll)
        return wanted;
    const int full = std::max(wanted, column->minimumSizeHint().height());
    int room = full;
    if (QScreen* screen = w->screenNS()) {
        // The border the window manager draws, as the window system tells it (the widget's own
        // frame geometry may not have followed yet).
        const QMargins border = placementNS::frameBorderOf(w);
        const int around = border.top() + border.bottom() + (w->height() - content->height());
        room = screen->availableGeometry().height() - around;
    }
    const bool scrolls = full > room;
    scroll->setMinimumWidth(column->minimumSizeHint().width() +
                            (scrolls ? scroll->verticalScrollBar()->sizeHint().width() : 0));
    return scrolls ? std::max(room, 100) : full;
}

// The panel as tall as its boxes, or as the screen's room for it when that is less (the column
// then scrolls).
void fitPanelHeight(WindowNS* w, QWidget* content)
{
    content->layout()->activate();
    w->setMinimumHeight(0);
    w->setMaximumHeight(QWIDGETSIZE_MAX);
    const int height = fitColumnToScreen(w, content, std::max(content->height(), content->minimumSizeHint().height()));
    w->setContentSize(QSizeF(content->width(), height));
    w->setMinimumHeight(w->height());
    w->setMaximumHeight(w->height());
}

// The widths the user may give the panel's frame (the frame is the window's widget and its
// border).
void limitFrameWidth(WindowNS* w, double minFrame, double maxFrame)
{
    const double border = w->frame().width() - double(w->width());
    w->setMinimumWidth(int(std::ceil(minFrame - border)));
    w->setMaximumWidth(std::max(w->minimumWidth(), int(std::ceil(maxFrame - border))));
}

BioImageUtilDlg::LutViewFactory& utilPanelLutViewFactory()
{
    static BioImageUtilDlg::LutViewFactory factory;
    return factory;
}

} // namespace

// ---- the belt on the current image's record ----

LutBoxImage* UtilPanelLutBelt::image() const { return dynamic_cast<LutBoxImage*>(panel_.currentImage()); }

bool UtilPanelLutBelt::reread()
{
    LutBoxImage* box = image();
    hasRecord_ = box && box->lutBoxRecord(&shown_);
    return hasRecord_;
}

vec2<double> UtilPanelLutBelt::dispRange() const
{
    return hasRecord_ ? vec2<double>(shown_.dispMin, shown_.dispMax) : dispRange_;
}

statusT UtilPanelLutBelt::setDispMax(double v)
{
    LutBoxImage* box = image();
    if (!box)
        return 256;
    const statusT st = box->setLutBoxDispMax(v);
    reread();
    return st;
}

statusT UtilPanelLutBelt::setDispMin(double v)
{
    LutBoxImage* box = image();
    if (!box)
        return 256;
    const statusT st = box->setLutBoxDispMin(v);
    reread();
    return st;
}

bool UtilPanelLutBelt::inverted() const { return hasRecord_ && shown_.inverted; }

void UtilPanelLutBelt::mouseDragged(vec2<double> p)
{
    LutBelt::mouseDragged(p);
    LutBoxImage* box = image();
    if (!box || !reread())
        return;
    box->setLutBoxLutRange(std::min(lutRange.x, shown_.dispMin), std::max(lutRange.y, shown_.dispMax));
    reread();
    panel_.lutDragStep();
}

bool UtilPanelLutBelt::load()
{
    if (!reread())
        return false;
    // A drag in progress keeps the bar range it is moving.
    if (!trackSw)
        lutRange = vec2<double>(shown_.lutMin, shown_.lutMax);
    return true;
}

void UtilPanelLutBelt::store()
{
    LutBoxImage* box = image();
    if (!box || !reread())
        return;
    box->setLutBoxLutRange(std::min(lutRange.x, shown_.dispMin), std::max(lutRange.y, shown_.dispMax));
    reread();
    lutRange = vec2<double>(shown_.lutMin, shown_.lutMax);
}

std::vector<LutHistogramLine> lutHistogramLines(const int* counts, int64_t bins, const rectT<double>& beltFrame)
{
    std::vector<LutHistogramLine> lines;
    if (!counts || bins <= 0)
        return lines;
    const int64_t n = std::min<int64_t>(bins, 256);
    const int peak = *std::max_element(counts, counts + n);
    if (peak <= 0)
        return lines;
    for (int64_t i = 0; i < n; ++i) {
        const double length = double(counts[i]) * 19.0 / double(peak);
        if (length > 0)
            lines.push_back({beltFrame.maxX() + 1.0, beltFrame.maxY() - double(i), length});
    }
    return lines;
}

void BioImageUtilDlg::setLutViewFactory(LutViewFactory factory) { utilPanelLutViewFactory() = std::move(factory); }

BioImageUtilDlg& BioImageUtilDlg::shared()
{
    // Made on first use and kept to the end of the run: image windows may still detach from it
    // while the program winds down.
    static BioImageUtilDlg* panel = new BioImageUtilDlg;
    return *panel;
}

// No nib name: the window is made by openPanel when it is first needed.
BioImageUtilDlg::BioImageUtilDlg() : dialogT(nullptr), browser_(std::make_unique<DataBrowser>(*this)) {}

BioImageUtilDlg::~BioImageUtilDlg() = default;

statusT BioImageUtilDlg::openPanel()
{
    if (isOpen())
        return 0;
    if (!nibNS::hasNib(QString::fromLatin1(kUtilNib)))
        nibNS::registerNib(QString::fromLatin1(kUtilNib), buildPanel);
    if (createController(kUtilNib) != 0 || !isOpen())
        return 256;
    helpPartialURL = cstring();
    helpPartialURL.append("imaging.html#imageBrowserDialog");
    WindowNS* w = window();
    // The panel floats above the document windows.
    w->setLevel(WindowNS::FloatingLevel);
    // No menu bar of its own, yet the user types into it (the comment, the number fields): the
    // menus' keys work as from the image window. A chosen item goes its usual way: the panel
    // takes no menu command, so the menus hand it to the main window, the image the panel shows.
    w->setCarriesMenuKeyEquivalents(true);
    // Where the user left it last (its top-left corner); where it was made the first time.
    {
        const QRectF made = w->frame();
        const rectT<double> at = Pref(QString::fromLatin1(kLocationKey))
                                     .getRect(rectT<double>(made.x(), made.y(), made.width(), made.height()));
        if (std::isfinite(at.o.x) && std::isfinite(at.o.y) && at.s.x > 0 && at.s.y > 0)
            w->setFrameTopLeftPoint(QPointF(at.o.x, at.o.y + at.s.y));   // screen y runs upwards
    }
    if (QTextEdit* comment = textView("commentTE"))
        QObject::connect(comment, &QTextEdit::textChanged, comment, [this] { commentEdited(); });
    ensureLutView();
    applyButtonPictures();
    if (QWidget* box = controlRoot()->findChild<QWidget*>(QStringLiteral("flimViewBox")))
        box->layout()->addWidget(new BioImageUtilDlgFlimView(*this));
    trackFlimBoxMouse(*this, viewWithTag(kFlimBox));
    browser_->setup(qobject_cast<QTreeView*>(viewWithTag(DataBrowser::kOutlineTag)));
    // The narrow panel is its column of boxes; with the browser it starts a browser wider.
    w->layoutContent();
    minWidth_ = std::max(w->frame().width(), columnFrameWidth(w));
    widthWithBrowserOpened_ = minWidth_ + 360;
    applyRecordBrowserShown();
    // Wherever it was left, it opens whole on the screen it is on now.
    fitWindowOnScreen(w);
    return 0;
}

bool BioImageUtilDlg::isRecordBrowserOpen() const
{
    return Pref(QString::fromLatin1(kShowSidePanelKey)).getBool(false);
}

void BioImageUtilDlg::setRecordBrowserOpen(bool open)
{
    Pref(QString::fromLatin1(kShowSidePanelKey)).setValue(open);
    applyRecordBrowserShown();
}

void BioImageUtilDlg::applyRecordBrowserShown()
{
    WindowNS* w = window();
    QWidget* shell = controlRoot() ? controlRoot()->findChild<QWidget*>(QStringLiteral("dataBrowserOuterShell")) : nullptr;
    if (!w || !shell)
        return;
    const bool open = isRecordBrowserOpen();
    if (auto* button = controlRoot()->findChild<QPushButton*>(QStringLiteral("recordBrowserButton"))) {
        const QSignalBlocker quiet(button);
        button->setChecked(open);
    }
    QRectF frame = w->frame();
    if (open) {
        shell->show();
        limitFrameWidth(w, minWidth_, 1000);
        frame.setWidth(std::min(1000.0, std::max(widthWithBrowserOpened_, minWidth_)));
        w->setFrame(frame, true);
        updateRecordBrowser(true);
    } else {
        if (shell->isVisible() || !shell->isHidden())
            widthWithBrowserOpened_ = frame.width();
        shell->hide();
        limitFrameWidth(w, minWidth_, minWidth_);
        frame.setWidth(minWidth_);
        w->setFrame(frame, false);
    }
}

void BioImageUtilDlg::updateRecordBrowser(bool force)
{
    if (!isOpen() || !isRecordBrowserOpen())
        return;
    ElOp* record = image_ && image_->packetSource ? image_->packetSource->packetRecord() : nullptr;
    const int64_t packet = image_ ? image_->packetPosition() : -1;
    if (!force && record == browserRecord_ && packet == browserPacket_)
        return;
    browserRecord_ = record;
    browserPacket_ = packet;
    browser_->setElOp(record);
}

void BioImageUtilDlg::ensureLutView()
{
    QWidget* lutBox = controlRoot() ? controlRoot()->findChild<QWidget*>(QStringLiteral("lutBox")) : nullptr;
    if (!lutBox || viewWithTag(kLutViewTag) || !utilPanelLutViewFactory())
        return;
    LutViewParts parts;
    parts.belt = &belt_;
    parts.drawBeside = [this](QPainter& p, const rectT<double>& frame) { drawLutHistogram(p, frame); };
    parts.colours = [this]() -> std::vector<uint32_t> {
        std::vector<uint32_t> colours;
        LutBoxImage* box = belt_.image();
        const ColorLutRef lut = box ? box->lutBoxColorTable() : ColorLutRef();
        if (!lut)
            return colours;
        const auto& rgbs = lut->rgbs();
        if (rgbs.count() < 256)
            return colours;
        colours.reserve(256);
        for (int64_t i = 0; i < 256; ++i) {
            const ColorLut::Entry& e = rgbs.data()[i];
            colours.push_back(uint32_t(e.x >> 8) << 16 | uint32_t(e.y >> 8) << 8 | uint32_t(e.z >> 8));
        }
        return colours;
    };
    parts.dragDone = [this] { lutDragDone(); };
    parts.doubleClicked = [this] { lutBeltDoubleClicked(); };
    if (QWidget* view = utilPanelLutViewFactory()(parts)) {
        tagged(view, kLutViewTag);
        lutBox->layout()->addWidget(view);
    }
}

QTextEdit* BioImageUtilDlg::textView(const char* name) const
{
    QWidget* root = controlRoot();
    return root ? root->findChild<QTextEdit*>(QString::fromLatin1(name)) : nullptr;
}

void BioImageUtilDlg::installImageHooks()
{
    BioImage::UtilPanelHooks& h = BioImage::utilPanelHooks();
    // The image in front already: a forced refresh is merged with the others asked for before it
    // runs (a live camera asks at every frame); another image is shown at once.
    static const auto followOnMain = [](BioImage* image, bool force) {
        if (image == shared().currentImage()) {
            if (force)
                shared().requestRefresh();
            return;
        }
        shared().attach(image, force);
    };
    h.follow = [](BioImage* image, bool force) {
        if (!image)
            return;
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            followOnMain(image, force);
            return;
        }
        // From a camera thread: the image may be gone when the main queue gets to it.
        std::weak_ptr<const void> alive = image->lifeToken();
        dispatch_async(dispatch_get_main_queue(), [image, force, alive] {
            if (!alive.expired())
                followOnMain(image, force);
        });
    };
    h.refresh = [](BioImage* image) -> statusT { return shared().updateFromImage(image); };
    h.detach = [](const BioImage* image) {
        // Images destroyed after the application object never reach a panel.
        if (QCoreApplication::instance())
            shared().detach(image);
    };
}

void BioImageUtilDlg::requestRefresh()
{
    // Main thread only: the hooks bring requests from other threads here first.
    if (refreshRequests_++ == 0)
        dispatch_async(dispatch_get_main_queue(), [this] {
            refreshRequests_ = 0;
            // The image asked for may have gone meanwhile: the panel refreshes what it shows.
            if (image_)
                updateFromImage(image_);
        });
    if (QWidget* content = contentView())
        content->update();
}

void BioImageUtilDlg::attach(BioImage* image, bool force)
{
    if (image && image == image_) {
        if (force)
            updateFromImage(image);
        return;
    }
    if (!image) {
        if (image_)
            detach(image_);
        return;
    }
    image_ = image;
    // The histogram of the pixel last under the mouse was the other image's.
    if (BioImageUtilDlgFlimView* view = flimView())
        view->setFlimHistDuringMouseMoved(nullptr);
    if (openPanel() != 0)
        return;
    // A window layer that came after the window was made gives the belt now.
    ensureLutView();
    const QSizeF was = window() ? window()->frame().size() : QSizeF();
    if (WindowNS* w = window(); w && !w->isVisibleNS())
        w->orderFront();   // never key: the image window stays in front of the user
    updateFromImage(image);
    updateRecordBrowser(true);
    // The boxes this image shows set the panel's height: it stays whole on the screen, and
    // grown, it moves off the windows it would now cover where the screen has room.
    if (WindowNS* w = window()) {
        w->layoutContent();
        fitWindowOnScreen(w);
        if (w->frame().size() != was)
            placementNS::placeAgain(w);
    }
}

void BioImageUtilDlg::detach(const BioImage* image)
{
    if (!image || image != image_)
        return;
    image_ = nullptr;
    browserRecord_ = nullptr;
    browserPacket_ = -1;
    // The record goes with its image: the browser lets go of it before anything else.
    browser_->ElOpDataBrowser::setElOp(nullptr);
    browser_->children.clear();
    // Documents that outlive the application object (left to the process's exit) only let go;
    // the panel's widgets must not be touched without an application.
    if (!QCoreApplication::instance() || QCoreApplication::closingDown())
        return;
    browser_->setElOp(nullptr);
    if (BioImageUtilDlgFlimView* view = flimView())
        view->setFlimHistDuringMouseMoved(nullptr);
    filling_ = true;
    setString(2, QString());
    if (QTextEdit* info = textView("infoTE"))
        info->clear();
    if (QTextEdit* comment = textView("commentTE"))
        comment->clear();
    filling_ = false;
    // Hidden a moment later, so that closing one image window and bringing up the next does
    // not flash the panel.
    dispatch_async(dispatch_get_main_queue(), [this] {
        if (!image_) {
            hide();
            if (BioImageUtilDlgFlimView* view = flimView())
                view->setExternalShown(false);
        }
    });
}

int64_t BioImageUtilDlg::frameCountOf(BioImage* image) const
{
    BioImage::InfoLayout layout;
    image->infoLayout(&layout);
    return std::max<int64_t>(1, layout.frameCount);
}

statusT BioImageUtilDlg::updateFromImage(BioImage* image)
{
    if (!isOpen() || !image || image != image_)
        return 256;
    filling_ = true;
    WindowNS* w = window();
    auto* base = dynamic_cast<ImageBase*>(image);
    w->setTitle(base ? base->windowTitle : QString());
    fileT file(image->file);
    file.setupURL();
    w->setRepresentedURL(file.url);

    setString(2, QString());
    // Packet steps: an image read from a multi-packet file can move while a neighbour exists;
    // a source that does not know its count (negative) allows both.
    const int64_t packets = image->packetCount();
    const int64_t index = image->packetIndex();
    const bool unknown = packets < 0;
    const bool previous = unknown || (packets >= 2 && index >= 1);
    const bool next = unknown || (packets >= 2 && index < packets - 1);
    showControl(22, previous);
    showControl(21, next);
    const bool segmentShown = packets != 1 && (previous || next);
    showControl(kSegmentBox, segmentShown);
    showControl(19, segmentShown && index >= 0);
    showControl(20, segmentShown && index >= 0);
    // Its title counts the packets; it chooses only where the reader lists them (a multi-page
    // TIFF or a Bio-Rad file steps through its pages and lists none).
    setControlEnabled(20, image->packetSource && image->packetSource->listsPackets());
    // The file plot follows a series of packets: of the program's own files or the image's own.
    showControl(17, filePlotStarter() && (image->formatCode == 0 || image->formatCode == 2) && packets >= 2);
    if (segmentShown && index >= 0)
        setInt(19, index + 1);
    // The count is the chooser button's title (a button's string value would be its state).
    if (auto* chooser = qobject_cast<QAbstractButton*>(viewWithTag(20)))
        chooser->setText(QString::asprintf("/ %ld", long(packets)));

    turnControl(23, image->panelSettings.segmentAnimation, true);

    const int64_t frames = frameCountOf(image);
    const bool frameShown = frames >= 2 || image->isLineScanMode();
    showControl(kFrameBox, frameShown);
    if (frameShown) {
        showFrameNumber();
        setInt(26, int32_t(framesToLayout_));
        setStringf(3, "/ %ld", long(frames));
        setInt(32, image->stored.averageDispN);
    }
    setStringf(2003, "%lld", valuePairShown(image->panelSettings.globalPair[0]));
    setStringf(2004, "%lld", valuePairShown(image->panelSettings.globalPair[1]));
    // The image decides whether its frames can be stepped (a live image's run decides alone).
    bool stepBack = true, stepOn = true;
    image->frameStepEnables(&stepBack, &stepOn);
    setControlEnabled(10, stepBack);
    setControlEnabled(4, stepOn);
    for (int64_t hidden : {16, 18, 24, 31})
        showControl(hidden, false);
    showControl(28, frameShown || !segmentShown);
    if (const auto* base = dynamic_cast<const ImageBase*>(image))
        setStringf(8, "%.0f", base->magnification);

    // z-stack box.
    const int64_t zCount = std::max<int64_t>(1, image->zCount);
    showControl(kZBox, zCount >= 2);
    const BioImage::PanelSettings& ps = image->panelSettings;
    setInt(2001, valuePairShown(ps.channelPairs[0][0]));
    setInt(2002, valuePairShown(ps.channelPairs[0][1]));
    setInt(2005, valuePairShown(ps.channelPairs[1][0]));
    setInt(2006, valuePairShown(ps.channelPairs[1][1]));
    if (zCount >= 2) {
        const int64_t z = std::min(zCount - 1, image->currentZSlice());
        setInt(42, int32_t(z + 1));
        setStringf(47, "/ %ld", long(zCount));
        if (auto* combine = qobject_cast<QComboBox*>(viewWithTag(45))) {
            const QSignalBlocker quiet(combine);
            combine->setCurrentIndex(image->correction.zBatchMax ? 1 : 0);
        }
        setInt(46, int32_t(ps.zCombineCount[image->correction.zBatchMax ? 1 : 0]));
        turnControl(1100, ps.zSwitch, true);
        const double interval = image->stored.zIntervalUm > 0 ? double(image->stored.zIntervalUm) : -1.0;
        setString(1101, QString::asprintf("%.2f / %.2f \u00b5m", double(z) * interval, double(zCount - 1) * interval));
    }

    image->fillUtilPanel(*this);
    fillFlimBox();

    if (QTextEdit* comment = textView("commentTE")) {
        comment->setPlainText(image->commentText());
        comment->moveCursor(QTextCursor::Start);
    }
    setInfoText();
    filling_ = false;
    // Another packet of the same file: the browser lists the file again.
    updateRecordBrowser(false);

    // The panel is as tall as the boxes it shows.
    // The user may change its width only (with the record browser open).
    if (QWidget* content = contentView(); content && content->layout()) {
        fitPanelHeight(w, content);
        // Boxes that need more room than the empty panel had (longer counts, another image's
        // items) widen the narrow panel, so that no text of the column is cut.
        const double needed = std::max(w->frame().width(), columnFrameWidth(w));
        if (!isRecordBrowserOpen() && needed > minWidth_) {
            minWidth_ = needed;
            limitFrameWidth(w, minWidth_, minWidth_);
            QRectF frame = w->frame();
            frame.setWidth(minWidth_);
            w->setFrame(frame, false);
        }
    }
    return 0;
}

void BioImageUtilDlg::showFrameNumber()
{
    if (image_)
        setInt(1, image_->currentFrame + 1);
}

void BioImageUtilDlg::setInfoText()
{
    QTextEdit* info = textView("infoTE");
    if (!info)
        return;
    const std::optional<QString> rich = image_ && infoRichText() ? infoRichText()(image_) : std::nullopt;
    if (rich)
        info->setHtml(*rich);
    else
        // The panel always shows every item with commas: the user's memo options choose what the
        // notes take, not what the panel tells.
        info->setPlainText(image_ ? image_->infoText(nullptr) : QString());
    info->moveCursor(QTextCursor::Start);
}

void BioImageUtilDlg::commentEdited()
{
    if (filling_ || !image_)
        return;
    QTextEdit* comment = textView("commentTE");
    image_->setComment(comment ? comment->toPlainText().toUtf8().constData() : "");
}

void BioImageUtilDlg::requestClose() { hide(); }

int64_t BioImageUtilDlg::doCommand(messageT* msg)
{
    // A move of the panel: its frame is kept for the next run.
    if (msg && msg->code == cmd::windowMoved)
        if (WindowNS* w = window()) {
            const QRectF f = w->frame();
            Pref(QString::fromLatin1(kLocationKey))
                .setValue(stringFromRect(rectT<double>(f.x(), f.y(), f.width(), f.height())));
        }
    // The data of the shown image changed: its information text is made again.
    if (msg && msg->code == 31059 && image_ && msg->value1 == int64_t(reinterpret_cast<intptr_t>(image_)))
        setInfoText();
    return dialogT::doCommand(msg);
}

void BioImageUtilDlg::valueChanged(QWidget* sender)
{
    auto* field = qobject_cast<SlideTextEditNS*>(sender);
    if (!field || !field->slideTextEdit() || !image_)
        return;
    const int64_t tag = QVControl::tagOf(field);
    SlideTextEdit* te = field->slideTextEdit();
    double low = 1, high = 1;
    if (tag == 8) {
        // The magnification steps through the image window's zoom steps.
        te->integerValues = true;
        te->minValue = kMagnificationSteps[0];
        te->maxValue = kMagnificationSteps[19];
        te->valueCount = int32_t(std::size(kMagnificationSteps));
        te->values = const_cast<int32_t*>(kMagnificationSteps);
        return;
    }
    if (tag == 1 || tag == 26)
        high = double(frameCountOf(image_));
    else if (tag == 19)
        high = double(std::max<int64_t>(1, image_->packetCount()));
    else if (tag == 304)
        high = 20;
    else if (tag == 2003)   // the global value pair: a signed 24-bit first value ...
        low = -16777215, high = 16777215;
    else if (tag == 2004)   // ... and a 20-bit second one
        low = 0, high = 1048575;
    else if (tag == 306 || tag == 307) {
        // The start stays below the end and the end above the start.
        const FlimImage* flim = flimDataOf(image_);
        if (!flim)
            return;
        if (tag == 306)
            low = 1, high = double(flim->fitHigh()) - 1;
        else
            low = double(flim->fitLow()) + 1, high = 4095;
    }
    else if (!image_->utilFieldRange(tag, low, high))
        return;
    te->integerValues = true;
    te->minValue = low;
    te->maxValue = std::max(low, high);
}

void BioImageUtilDlg::imageChanged()
{
    if (!image_)
        return;
    if (auto* base = dynamic_cast<ImageBase*>(image_))
        base->redrawImageView();
    updateFromImage(image_);
}

bool BioImageUtilDlg::action(int64_t tag)
{
    if (tag == DataBrowser::kToggleTag) {
        browser_->toggleExcludedFrames();
        return true;
    }
    BioImage* img = image_;
    if (!img)
        return false;
    statusT status = 0;
    const int64_t frames = frameCountOf(img);
    switch (tag) {
    case 1: {
        // A typed number outside the frames goes to the nearest frame.
        const int64_t frame = std::clamp<int64_t>(int64_t(getInt(1)) - 1, 0, frames - 1);
        if (frame != img->currentFrame)
            img->selectFrame(frame, true);
        break;
    }
    case 4:
        img->selectFrame(img->currentFrame + 1 < frames ? img->currentFrame + 1 : 0, true);
        break;
    case 10:
        img->selectFrame(img->currentFrame >= 1 ? std::min(img->currentFrame, frames) - 1 : frames - 1, true);
        break;
    case 19: {
        const int64_t index = int64_t(getInt(19)) - 1;
        if (index != img->packetIndex())
            status = img->goToPacket(index, true);
        break;
    }
    case 20:
        // Cancel (257) is no failure and shows nothing.
        status = img->choosePacket(true);
        break;
    case 21:
    case 22: {
        QWidget* button = viewWithTag(tag);
        if (button)
            button->setEnabled(false);
        status = img->stepPacket(tag == 21, true);
        if (button)
            button->setEnabled(true);
        break;
    }
    case 2101:
        status = img->goToPacket(0, true);
        break;
    case 2100:
        status = img->goToPacket(std::max<int64_t>(0, img->packetCount() - 1), true);
        break;
    case 17:
        status = filePlotStarter() ? filePlotStarter()(img) : kErrNotSupported;
        break;
    case 26:
        // The count belongs to the panel: it stays when another image comes to the front.
        framesToLayout_ = std::clamp<int64_t>(getInt(26), 1, std::max<int64_t>(1, frames));
        break;
    case 304: case 305: case 306: case 307: case 308: case 311:
        // The lifetime box refreshes the panel itself.
        return flimAction(tag);
    default:
        // Everything else is the image's: its display controls, or nothing.
        if (!img->doUtilDialogEvent(tag, *this))
            return dialogT::action(tag);
        break;
    }
    // The image may have been detached by what the step did (its window closed).
    if (image_ == img)
        imageChanged();
    if (status != 0)
        alertErrorCode(status);
    return true;
}

namespace {
std::function<QImage(int)>& utilPanelButtonPictures()
{
    static std::function<QImage(int)> pictures;
    return pictures;
}
} // namespace

void BioImageUtilDlg::setButtonPictures(std::function<QImage(int kind)> pictures)
{
    utilPanelButtonPictures() = std::move(pictures);
    if (shared().isOpen())
        shared().applyButtonPictures();
}

void BioImageUtilDlg::applyButtonPictures()
{
    if (!utilPanelButtonPictures())
        return;
    // Forward: packets, frames, z, lambda; back the same; the ends of the packets; sort.
    static const std::pair<int64_t, int> kinds[] = {{21, 1},  {4, 1},   {44, 1},   {203, 1},  {22, 2}, {10, 2},
                                                    {43, 2},  {204, 2}, {2101, 4}, {2100, 3}, {104, 7}};
    for (const auto& [tag, kind] : kinds) {
        auto* b = qobject_cast<QAbstractButton*>(viewWithTag(tag));
        if (!b)
            continue;
        const QImage picture = utilPanelButtonPictures()(kind);
        if (!picture.isNull())
            b->setIcon(QIcon(QPixmap::fromImage(picture)));
    }
}

void BioImageUtilDlg::lutBeltDoubleClicked()
{
    if (image_ && lutDoubleClickHandler())
        lutDoubleClickHandler()(image_);
}

std::function<std::optional<QString>(BioImage*)>& BioImageUtilDlg::infoRichText()
{
    static std::function<std::optional<QString>(BioImage*)> maker;
    return maker;
}

std::function<statusT(BioImage*)>& BioImageUtilDlg::filePlotStarter()
{
    static std::function<statusT(BioImage*)> starter;
    return starter;
}

std::function<void(BioImage*)>& BioImageUtilDlg::lutDoubleClickHandler()
{
    static std::function<void(BioImage*)> handler;
    return handler;
}

// ---- the controls the image fills and reads ----

void BioImageUtilDlg::setControlText(int64_t tag, const QString& text)
{
    // Buttons take the text as their title (the value vocabulary would read it as a state).
    if (auto* b = qobject_cast<QAbstractButton*>(viewWithTag(tag)))
        b->setText(text);
    else
        setString(tag, text);
}

void BioImageUtilDlg::setControlShown(int64_t tag, bool shown) { showControl(tag, shown); }

void BioImageUtilDlg::setControlEnabled(int64_t tag, bool enabled)
{
    if (QWidget* w = viewWithTag(tag))
        w->setEnabled(enabled);
}

void BioImageUtilDlg::setControlOn(int64_t tag, bool on) { turnControl(tag, on, true); }

bool BioImageUtilDlg::isControlOnNow(int64_t tag) { return isControlOn(tag); }

void BioImageUtilDlg::setMenuItems(int64_t tag, const std::vector<MenuItem>& items, int64_t selectedTag)
{
    auto* menu = qobject_cast<QComboBox*>(viewWithTag(tag));
    if (!menu)
        return;
    const QSignalBlocker quiet(menu);
    menu->clear();
    int selected = -1;
    for (const MenuItem& item : items) {
        if (item.tag == kSeparator) {
            menu->insertSeparator(menu->count());
            continue;
        }
        menu->addItem(item.checked ? QStringLiteral("\u2713 ") + item.title : item.title, QVariant::fromValue(item.tag));
        if (!item.enabled)
            if (auto* model = qobject_cast<QStandardItemModel*>(menu->model()))
                if (QStandardItem* entry = model->item(menu->count() - 1))
                    entry->setEnabled(false);
        if (item.tag == selectedTag && selected < 0)
            selected = menu->count() - 1;
    }
    menu->setCurrentIndex(selected);
}

int64_t BioImageUtilDlg::selectedItemTag(int64_t tag)
{
    auto* menu = qobject_cast<QComboBox*>(viewWithTag(tag));
    if (!menu || menu->currentIndex() < 0)
        return kSeparator;
    const QVariant data = menu->currentData();
    return data.isValid() ? data.toLongLong() : kSeparator;
}

void BioImageUtilDlg::setChannelButtonState(int64_t tag, ChannelState state)
{
    QWidget* b = viewWithTag(tag);
    if (!b)
        return;
    b->setProperty("channelState", int(state));
    QPalette p = b->palette();
    const QColor colour = state == kChannelOff  ? QColor(Qt::darkGray)
                          : state == kChannelOn ? QColor(Qt::lightGray)
                                                : QApplication::palette().color(QPalette::Highlight);
    p.setColor(QPalette::Button, colour);
    b->setPalette(p);
}

void BioImageUtilDlg::redrawLutView()
{
    if (QWidget* view = viewWithTag(kLutViewTag))
        view->update();
}

statusT BioImageUtilDlg::editDispRange(ImageBase& image)
{
    std::function<int64_t(dialogT&)> pass = dialogPass;
    if (!pass)
        pass = [this, placed = false](dialogT& d) mutable -> int64_t {
            // Beside the panel, where the user's eyes are, when it opens; where the user moved
            // it for the passes after a button.
            if (WindowNS* own = window(); own && d.window() && !placed)
                ::moveWindowSideBySide(d.window(), own, 0, 0, true);
            placed = true;
            return d.runModalLoop(false);
        };
    return dispMinMaxDialogWith(image, pass);
}

double BioImageUtilDlg::controlValue(int64_t tag) { return getDouble(tag); }

statusT BioImageUtilDlg::editOutlierFilter(int32_t& radius, float& threshold)
{
    std::function<int64_t(dialogT&)> pass = dialogPass;
    if (!pass)
        pass = [this, placed = false](dialogT& d) mutable -> int64_t {
            // Beside the panel whose pop-up asked for it, as the panel's other dialogs open;
            // where the user moved it for the passes after.
            if (WindowNS* own = window(); own && d.window() && !placed)
                ::moveWindowSideBySide(d.window(), own, 0, 0, true);
            placed = true;
            return d.runModalLoop(false);
        };
    return outlierDialogWith(radius, threshold, pass);
}

statusT BioImageUtilDlg::editColorTables(ImageBase& image)
{
    std::function<int64_t(dialogT&)> pass = dialogPass;
    if (!pass)
        pass = [](dialogT& d) -> int64_t { return d.runModalLoop(false); };
    std::function<statusT(const QString&)> ask = questionPass;
    if (!ask)
        ask = [](const QString& q) -> statusT { return alertError(QString(), 1, "%s", q.toUtf8().constData()); };
    return colorLutEditorWith(&image, pass, ask);
}

void BioImageUtilDlg::lutDragStep()
{
    if (!image_)
        return;
    image_->dispRangeDragging = true;
    image_->dispRangeDragged(*this);
}

void BioImageUtilDlg::lutDragDone()
{
    belt_.store();
    // The drag is over: the frame drawn from the final range reaches every view.
    if (image_) {
        image_->dispRangeDragging = false;
        image_->dispRangeDragged(*this);
    }
}

void BioImageUtilDlg::drawLutHistogram(QPainter& painter, const rectT<double>& beltFrame)
{
    if (!image_ || !isOpen())
        return;
    const auto* box = dynamic_cast<const LutBoxImage*>(image_);
    if (!box || !box->lutBoxWindowShown())
        return;
    const BioImage::histo256T* histogram = image_->lutHistogram();
    if (!histogram)
        return;
    const std::vector<LutHistogramLine> lines = lutHistogramLines(histogram->data(), histogram->count(), beltFrame);
    if (lines.empty())
        return;
    QPainterPath path;
    for (const LutHistogramLine& l : lines) {
        path.moveTo(l.x, l.y);
        path.lineTo(l.x + l.length, l.y);
    }
    painter.setPen(QPen(QColor::fromRgbF(0.3828183413443198f, 0.6132906080720226f, 0.8398565651941711f, 1.0f), 1.0));
    painter.drawPath(path);
}

void BioImageUtilDlg::showStatus(int status)
{
    if (status != 0)
        alertErrorCode(status);
}

// ---- the lifetime box ----

BioImageUtilDlgFlimView* BioImageUtilDlg::flimView() const
{
    QWidget* root = controlRoot();
    return root ? root->findChild<BioImageUtilDlgFlimView*>(QStringLiteral("flimView")) : nullptr;
}

void BioImageUtilDlg::fillFlimBox()
{
    FlimImage* flim = flimDataOf(image_);
    showControl(kFlimBox, flim != nullptr);
    // The external lifetime plot comes and goes with the box.
    if (BioImageUtilDlgFlimView* view = flimView())
        view->setExternalShown(flim != nullptr);
    if (!flim)
        return;
    const bool wasFilling = filling_;
    filling_ = true;
    setInt(304, flimFrameBlockLength());
    if (auto* method = qobject_cast<QComboBox*>(viewWithTag(305))) {
        const QSignalBlocker quiet(method);
        method->setCurrentIndex(method->findData(QVariant::fromValue(int64_t(flimFitMethod()))));
    }
    if (BioImageUtilDlgFlimView* view = flimView())
        view->update();
    if (auto* to = controlRoot()->findChild<QLabel*>(QStringLiteral("flimTo")))
        to->setText(QString::asprintf("%ld ns", long(saturatingTrunc<int64_t>(flim->binWidthNs() * 4096))));
    setInt(306, flim->fitLow());
    setInt(307, flim->fitHigh());
    setControlEnabled(308, flim->fitNeeded());
    // The texts follow the histogram now, not only at the view's next paint; the settings may
    // have changed, so the histograms shown last are pooled again.
    image_->clearFlimHistograms();
    FlimHist shown;
    std::array<QString, 3> texts;
    flimBoxHistogram(image_, flimView() ? flimView()->flimHistDuringMouseMoved() : nullptr, shown, texts);
    setControlText(302, texts[0]);
    setControlText(303, texts[1]);
    setControlText(309, texts[2]);
    filling_ = wasFilling;
}

bool BioImageUtilDlg::flimAction(int64_t tag)
{
    BioImage* img = image_;
    FlimImage* flim = flimDataOf(img);
    // The lifetime settings changed: the image shows them again and tells its windows.
    auto lifetimesChanged = [img] {
        img->redisplayFrame();
        if (const auto* base = dynamic_cast<const ImageBase*>(img); base && base->windowOpen)
            img->doMenuCommand(31061, 0, 0, nullptr);
    };
    switch (tag) {
    case 304:
    case 305:
        if (tag == 304) {
            flimFrameBlockLength() = std::clamp(getInt(304), 1, 20);
        } else {
            const int64_t chosen = selectedItemTag(305);
            if (chosen == kSeparator)
                break;
            flimFitMethod() = int32_t(chosen);
            Pref("FlimFitMethod").setValue(int(chosen));
        }
        if (flim && img->shownDisplayMode() == 3)
            lifetimesChanged();
        break;
    case 306:
        if (flim)
            flim->setFitRangeMin(std::clamp(getInt(306), 0, 4095));
        break;
    case 307:
        if (flim)
            flim->setFitRangeMax(std::clamp(getInt(307), 0, 4095));
        break;
    case 308:
        if (flim) {
            flim->setFitNeeded(false);
            lifetimesChanged();
        }
        break;
    case 311: {
        std::function<int64_t(dialogT&)> pass = flimOptionPass;
        if (!pass)
            pass = [this](dialogT& d) -> int64_t {
                if (WindowNS* own = window(); own && d.window())
                    ::moveWindowSideBySide(d.window(), own, 0, 0, true);
                return d.runModalLoop(false);
            };
        const statusT s = flimOptionDialogWith(pass);
        if (s == 256)
            alertErrorCode(s);
        if (s != 0 || !flim || image_ != img)
            return true;
        lifetimesChanged();
        break;
    }
    default:
        return false;
    }
    if (image_ == img && img)
        updateFromImage(img);
    return true;
}

QString BioImageUtilDlg::flimTauCopy()
{
    std::vector<FlimBoxCurve> shown;
    std::array<QString, 3> texts;
    if (!flimBoxHistograms(image_, nullptr, shown, texts))
        return QString();
    // The header names the record (and the ROI when the box shows a ROI's photons); then one
    // row per histogram (a point scan's points in turn).
    const int32_t roi = flimRoiHistogramPooler() ? image_->selectedRoiIndex() : -1;
    QString table = flimLifetimeTableHeader(image_, roi);
    if (shown.empty())
        table = flimLifetimeTable(FlimHist(), table);
    for (const FlimBoxCurve& c : shown)
        table = flimLifetimeTable(c.hist, table);
    QGuiApplication::clipboard()->setText(table);
    return table;
}

bool BioImageUtilDlg::flimCopy()
{
    BioImageUtilDlgFlimView* view = flimView();
    if (!view || !flimDataOf(image_))
        return false;
    // The box as drawn, as a PDF of the view's bounds, so that a layout it is pasted into keeps
    // its bars and decay sharp at any size; a bitmap beside it for programs that take no PDF.
    PasteboardItemNS item;
    const QByteArray pdf =
        pdfPageNS(QSizeF(view->width(), view->height()), [view](QPainter& p) { view->render(&p); });
    if (!pdf.isEmpty())
        item.setData(pdf, pbNS::PDF);
    QByteArray png;
    QBuffer pngBuffer(&png);
    if (pngBuffer.open(QIODevice::WriteOnly) && view->grab().toImage().save(&pngBuffer, "PNG"))
        item.setData(png, pbNS::PNG);
    PasteboardNS::general().clearContents();
    PasteboardNS::general().writeObjects({PasteboardWriterNS::item(item)});
    return true;
}
