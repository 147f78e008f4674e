#include "acquisition/view/BioImageDialogWindow.h"

#include "ui/menuItemText.h"
#include "image/tools/BioImageUtilDlg.h"

#include "platform/gui/ApplicationNS.h"
#include "sequence/core/view/BioImageFrameDrawing.h"
#include "acquisition/CameraDisplay.h"
#include "acquisition/view/CameraPanelDialogs.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/CursorNS.h"
#include "fcs/view/CorrelationUIonline.h"
#include "devices/DeviceElement.h"
#include "acquisition/view/FullFrameMaskEditor.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/WindowPlacementNS.h"
#include "image/core/displayModes.h"
#include "acquisition/LinkCCDAD.h"
#include "ephys/data/ElOpSaveAs.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/view/SeqImageRoiDialogs.h"
#include "platform/dispatch/qvWindowPost.h"
#include "ui/formBuilding.h"
#include "ui/messageT.h"
#include "core/qvStatus.h"
#include "ui/wincNS.h"
#include "ui/SlideTextEditNS.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <utility>

namespace {

const char* const kPanelNib = "DialogBioImageDialog";
// The objective button: it opens the panel's objective list.
constexpr int kObjectiveButtonTag = 131;
// The box of the pixel selection's controls, shown in the "pixels" mouse mode.
constexpr int kSparsePixBoxTag = 3007;

QPushButton* button(const QString& title, int tag, WindowControllerNS* owner)
{
    auto* b = tagged(new QPushButton(title), tag);
    setControlActionNS(b, "action:", owner);
    return b;
}

// A number field of the panel that the mouse slides: its action is the panel's, its limits
// come from the panel as a slide begins (valueChanged); `minValue`/`maxValue` are the rules of
// a field no image sets.
SlideTextEditNS* slideField(int tag, WindowControllerNS* owner, double minValue = 1.0, double maxValue = 2147483647.0)
{
    auto* f = tagged(new SlideTextEditNS, tag);
    SlideTextEdit* te = f->slideTextEdit();
    te->minValue = minValue;
    te->maxValue = maxValue;
    te->integerValues = true;
    te->step = 1.0f;
    te->format = cstring(QStringLiteral("%.0f"));
    setControlActionNS(f, "action:", owner);
    return f;
}

// A pop-up of the panel: a button whose menu is rebuilt by the window each time it opens.
QPushButton* popup(const QString& title, int tag, WindowControllerNS* owner)
{
    auto* b = tagged(new QPushButton(title), tag);
    auto* menu = new QMenu(b);
    ApplicationNS::setMenuDelegate(menu, owner);
    ApplicationNS::setAutoenablesItems(menu, false);
    b->setMenu(menu);
    return b;
}

// Sizes the panel window to its controls, up to the free area of its screen (less the title bar
// the window manager puts above it), and keeps it inside that area. A screen too small for the
// controls gives the scroll area the rest: the window gains room for the scroll bar it needs.
void fitPanelToScreen(WindowNS* w, QWidget* controls)
{
    QSize want = controls->sizeHint().expandedTo(controls->minimumSizeHint());
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        w->setContentSize(QSizeF(want));
        return;
    }
    const QRect free = screen->availableGeometry();
    // The border the window manager draws (or will draw, for a window not framed yet); a title
    // bar's height when nothing says yet.
    const QMargins border = placementNS::frameBorderOf(w);
    const int titleBar = border.isNull() ? w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w)
                                         : border.top() + border.bottom();
    const int bar = w->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w);
    const QSize room(free.width(), std::max(1, free.height() - titleBar));
    if (want.height() > room.height())
        want.rwidth() += bar;
    if (want.width() > room.width())
        want.rheight() += bar;
    w->setContentSize(QSizeF(want.boundedTo(room)));
    // The frame (the title bar on top of the content) is kept inside the free area.
    const QRect f = placementNS::frameOf(w);
    const int height = w->height() + titleBar;
    placementNS::moveFrameTo(w, QPoint(std::clamp(f.x(), free.left(), std::max(free.left(), free.right() + 1 - f.width())),
                                       std::clamp(f.y(), free.top(), std::max(free.top(), free.bottom() + 1 - height))));
}

// The panel window: the pop-ups and the objective button, the full-frame group (take, focus,
// auto-gain cut-offs, exposure readout), the auto-run group and the sequence group (start,
// stop, pause, save). The groups need more height than many screens have: they lie in a scroll
// area, and the window opens at their size where the screen has room for it.
WindowNS* buildPanel(WindowControllerNS* owner)
{
    // Made at the panel's default frame, then grown to the controls (fitPanelToScreen).
    auto* w = new WindowNS(QRectF(QPointF(50, 50), QSizeF(412, 312)),
                           WindowNS::Titled | WindowNS::Closable | WindowNS::Resizable);
    w->setShowsMenuBar(false);
    // The user works in the panel during a run; the menus' keys (save, quit, the image's
    // commands) still work from it, handed to the main window as from any other.
    w->setCarriesMenuKeyEquivalents(true);
    auto* frame = new QVBoxLayout(w->contentView());
    frame->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("panelScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    frame->addWidget(scroll);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("panelControls"));
    auto* layout = new QVBoxLayout(content);

    auto* menus = new QHBoxLayout;
    menus->addWidget(popup(QObject::tr("options"), 95, owner));
    menus->addWidget(popup(QObject::tr("channel"), 67, owner));
    menus->addWidget(popup(QObject::tr("hist"), 62, owner));
    menus->addWidget(popup(QObject::tr("exp.set"), 5, owner));
    menus->addWidget(button(QObject::tr("objective"), kObjectiveButtonTag, owner));
    layout->addLayout(menus);

    auto* full = new QGridLayout;
    full->addWidget(new QLabel(QObject::tr("Full frame")), 0, 0, 1, 3);
    full->addWidget(button(QObject::tr("take"), 28, owner), 1, 0);
    full->addWidget(button(QObject::tr("focus"), 34, owner), 1, 1);
    full->addWidget(tagged(new QLabel, 50), 2, 0, 1, 3);
    full->addWidget(tagged(new QLabel, 51), 3, 0, 1, 3);
    auto* cutoff = tagged(new FullAutoGainCutoffButtonNS, 126);
    setControlActionNS(cutoff, "action:", owner);
    full->addWidget(cutoff, 1, 2);
    auto* filterDrive = tagged(new QCheckBox(QObject::tr("filter drive")), 65);
    setControlActionNS(filterDrive, "action:", owner);
    full->addWidget(filterDrive, 4, 0, 1, 2);
    // The filter drive's own configuration sheet, for a drive that offers one.
    full->addWidget(button(QObject::tr("filter config..."), 13, owner), 4, 2);
    full->addWidget(tagged(new QLabel, 74), 5, 0, 1, 3);
    // Binning, take and focus exposures (ms), and the running average of the full frame.
    auto* fullBin = slideField(9, owner);
    auto* takeMs = slideField(41, owner);
    auto* focusMs = slideField(81, owner);
    auto* average = tagged(new QCheckBox(QObject::tr("average")), 98);
    // Frames to average: 1 to 32767.
    auto* averageN = slideField(106, owner, 1.0, 32767.0);
    for (QWidget* c : std::initializer_list<QWidget*>{fullBin, takeMs, focusMs, average, averageN})
        setControlActionNS(c, "action:", owner);
    full->addWidget(new QLabel(QObject::tr("bin")), 6, 0);
    full->addWidget(fullBin, 6, 1);
    full->addWidget(new QLabel(QObject::tr("take (ms)")), 7, 0);
    full->addWidget(takeMs, 7, 1);
    full->addWidget(new QLabel(QObject::tr("focus (ms)")), 8, 0);
    full->addWidget(focusMs, 8, 1);
    full->addWidget(average, 9, 0);
    full->addWidget(averageN, 9, 1);
    auto* autoGain = tagged(new QCheckBox(QObject::tr("auto gain")), 32);
    setControlActionNS(autoGain, "action:", owner);
    full->addWidget(autoGain, 10, 0);
    full->addWidget(button(QObject::tr("save as..."), 37, owner), 10, 1);
    // Background subtraction of the full frame, and the plane kinds a take reads (F1, F2,
    // extra 1 to 3, dark).
    auto* subBack = tagged(new QCheckBox(QObject::tr("subtract background")), 105);
    setControlActionNS(subBack, "action:", owner);
    full->addWidget(subBack, 11, 0, 1, 3);
    int takeColumn = 0;
    for (const auto& [tag, title] : {std::pair<int, const char*>{124, "F1"}, {125, "F2"}, {122, "extra 1"},
                                     {121, "extra 2"}, {120, "extra 3"}, {300, "dark"}}) {
        auto* box = tagged(new QCheckBox(QObject::tr(title)), tag);
        setControlActionNS(box, "action:", owner);
        full->addWidget(box, 12 + takeColumn / 3, takeColumn % 3);
        ++takeColumn;
    }
    layout->addLayout(full);

    auto* autoRun = new QGridLayout;
    auto* autoOn = tagged(new QCheckBox(QObject::tr("auto run")), 4003);
    auto* autoSave = tagged(new QCheckBox(QObject::tr("auto save")), 4004);
    auto* freeRun = tagged(new QRadioButton(QObject::tr("free run")), 4005);
    auto* train = tagged(new QRadioButton(QObject::tr("train")), 4006);
    auto* interval = tagged(new QLineEdit, 4002);
    auto* trainN = tagged(new QLineEdit, 4007);
    for (QWidget* c : std::initializer_list<QWidget*>{autoOn, autoSave, freeRun, train, interval, trainN})
        setControlActionNS(c, "action:", owner);
    autoRun->addWidget(autoOn, 0, 0);
    autoRun->addWidget(new QLabel(QObject::tr("every (s)")), 0, 1);
    autoRun->addWidget(interval, 0, 2);
    autoRun->addWidget(autoSave, 0, 3);
    autoRun->addWidget(freeRun, 1, 0);
    autoRun->addWidget(train, 1, 1);
    autoRun->addWidget(trainN, 1, 2);
    autoRun->addWidget(button(QObject::tr("file..."), 4008, owner), 2, 0);
    autoRun->addWidget(tagged(new QLabel, 4009), 2, 1);
    // The whole seconds to the next exposure while auto-run waits (a readout, greyed while
    // auto-run is off).
    auto* nextIn = tagged(new QLineEdit, 4010);
    nextIn->setFocusPolicy(Qt::NoFocus);
    autoRun->addWidget(nextIn, 2, 2);
    autoRun->addWidget(button(QObject::tr("restart time"), 4011, owner), 2, 3);
    layout->addLayout(autoRun);
    // Pages of the manual.
    auto* help = new QHBoxLayout;
    for (const auto& [tag, title] : {std::pair<int, const char*>{93, "full frame ?"}, {75, "each frame ?"}, {79, "sub-register ?"},
                                     {59, "filter ?"}, {57, "segment ?"}, {91, "segments ?"}})
        help->addWidget(button(QObject::tr(title), tag, owner));
    layout->addLayout(help);

    auto* seq = new QGridLayout;
    seq->addWidget(new QLabel(QObject::tr("Sequence")), 0, 0, 1, 4);
    seq->addWidget(button(QObject::tr("start"), 1, owner), 1, 0);
    seq->addWidget(button(QObject::tr("stop"), 40, owner), 1, 1);
    seq->addWidget(button(QObject::tr("pause"), 21, owner), 1, 2);
    seq->addWidget(button(QObject::tr("save"), 2, owner), 1, 3);
    // Mark a moment of a running sequence (with Control the mark command goes out too), and the
    // background images.
    seq->addWidget(button(QObject::tr("mark"), 52, owner), 2, 4);
    seq->addWidget(button(QObject::tr("backgrounds..."), 78, owner), 3, 4);
    seq->addWidget(tagged(new QLabel, 31), 2, 0, 1, 4);
    auto* log = tagged(new QCheckBox(QObject::tr("log segments")), 6);
    setControlActionNS(log, "action:", owner);
    seq->addWidget(log, 3, 0, 1, 4);
    seq->addWidget(tagged(new QLabel, 129), 4, 0, 1, 3);
    // The sequence's file and the data ID of its record.
    seq->addWidget(tagged(new QLabel, 7), 4, 4);
    seq->addWidget(tagged(new QLabel, 119), 5, 4);
    // Sizes: a frame and a run (87), the selected pixels (3005), the free disk space (86).
    seq->addWidget(tagged(new QLabel, 87), 19, 0, 1, 2);
    seq->addWidget(tagged(new QLabel, 3005), 19, 2);
    seq->addWidget(tagged(new QLabel, 86), 20, 0, 1, 3);
    seq->addWidget(tagged(new QLabel, 38), 21, 0, 1, 3);
    seq->addWidget(button(QObject::tr("timing"), 30, owner), 21, 3);
    // The sequence binning in x (11) and y (12).
    auto* binX = slideField(11, owner);
    auto* binY = slideField(12, owner);
    setControlActionNS(binX, "action:", owner);
    setControlActionNS(binY, "action:", owner);
    seq->addWidget(new QLabel(QObject::tr("binning")), 6, 0);
    seq->addWidget(binX, 6, 1);
    seq->addWidget(binY, 6, 2);
    auto* tied = tagged(new QCheckBox(QObject::tr("x = y")), 64);
    setControlActionNS(tied, "action:", owner);
    seq->addWidget(tied, 6, 3);
    // Frames, duration, exposure and interval of a run; the ROIs can all go at once.
    auto* frames = slideField(17, owner);
    auto* duration = slideField(19, owner);
    auto* exposure = slideField(22, owner);
    auto* seqInterval = slideField(55, owner);
    for (QWidget* c : std::initializer_list<QWidget*>{frames, duration, exposure, seqInterval})
        setControlActionNS(c, "action:", owner);
    seq->addWidget(new QLabel(QObject::tr("frames")), 11, 0);
    seq->addWidget(frames, 11, 1);
    seq->addWidget(new QLabel(QObject::tr("duration (s)")), 11, 2);
    seq->addWidget(duration, 11, 3);
    seq->addWidget(new QLabel(QObject::tr("exposure (ms)")), 12, 0);
    seq->addWidget(exposure, 12, 1);
    seq->addWidget(new QLabel(QObject::tr("interval (ms)")), 12, 2);
    seq->addWidget(seqInterval, 12, 3);
    // How a run runs: auto gain of its display and of its plots, focus between frames of a
    // discontinuous run, dark planes between frames, the alternative interval (ms), the
    // file plot and its auto gain.
    int runColumn = 0;
    for (const auto& [tag, title] : {std::pair<int, const char*>{4, "auto gain"}, {45, "plot auto gain"},
                                     {47, "focus between frames"}, {72, "dark between"}, {69, "alt. interval"},
                                     {73, "file plot"}, {77, "file plot auto gain"}}) {
        auto* box = tagged(new QCheckBox(QObject::tr(title)), tag);
        setControlActionNS(box, "action:", owner);
        seq->addWidget(box, 22 + runColumn / 4, runColumn % 4);
        ++runColumn;
    }
    seq->addWidget(slideField(127, owner), 24, 0);
    seq->addWidget(button(QObject::tr("remove ROIs"), 118, owner), 13, 0, 1, 2);
    seq->addWidget(button(QObject::tr("reset area"), 25, owner), 13, 2, 1, 2);
    // The extra planes of a run, and how it runs: frame by frame or continuously.
    int extraColumn = 0;
    for (const auto& [tag, title] : {std::pair<int, const char*>{14, "dark"}, {10, "extra 1"}, {20, "extra 2"},
                                     {48, "extra 3"}, {43, "first F2"}, {44, "last F2"}, {15, "back as dark"}}) {
        auto* box = tagged(new QCheckBox(QObject::tr(title)), tag);
        setControlActionNS(box, "action:", owner);
        seq->addWidget(box, 15 + extraColumn / 4, extraColumn % 4);
        ++extraColumn;
    }
    int channelColumn = 0;
    for (const auto& [tag, title] : {std::pair<int, const char*>{33, "2 channels"}, {88, "3 channels"},
                                     {97, "4 channels"}}) {
        auto* box = tagged(new QCheckBox(QObject::tr(title)), tag);
        setControlActionNS(box, "action:", owner);
        seq->addWidget(box, 18, channelColumn++);
    }
    seq->addWidget(button(QObject::tr("each frame"), 3, owner), 17, 0);
    seq->addWidget(button(QObject::tr("continuous"), 56, owner), 17, 1);
    seq->addWidget(button(QObject::tr("continuous armed"), 24, owner), 17, 2);
    seq->addWidget(button(QObject::tr("clear pixels"), 1001, owner), 17, 3);
    {
        // The pixel selection's own controls, in a box shown while the mouse selects pixels: the
        // selected pixels from the full frame's mask, and the pen (pixels across).
        auto* sparseBox = tagged(new QWidget, kSparsePixBoxTag);
        auto* sparse = new QVBoxLayout(sparseBox);
        sparse->setContentsMargins(0, 0, 0, 0);
        sparse->addWidget(button(QObject::tr("pixels from mask"), 3006, owner));
        sparse->addWidget(new QLabel(QObject::tr("pen")));
        sparse->addWidget(slideField(3003, owner, 1.0, 32767.0));
        seq->addWidget(sparseBox, 18, 3, 3, 1);
    }
    seq->addWidget(button(QObject::tr("file..."), 54, owner), 4, 3);
    // What a drag on the full frame selects: regions, ROIs, sparse pixels or the scan line.
    int modeColumn = 0;
    for (const auto& [tag, title] : {std::pair<int, const char*>{104, "regions"}, {66, "ROIs"}, {1000, "pixels"},
                                     {1500, "line scan"}}) {
        auto* r = tagged(new QRadioButton(QObject::tr(title)), tag);
        setControlActionNS(r, "action:", owner);
        seq->addWidget(r, 14, modeColumn++);
    }
    // The segment series: on / off, and the whole seconds to the next segment.
    auto* series = tagged(new QCheckBox(QObject::tr("segments")), 39);
    setControlActionNS(series, "action:", owner);
    seq->addWidget(series, 7, 0, 1, 2);
    seq->addWidget(tagged(new QLabel, 132), 7, 2);
    seq->addWidget(tagged(new QLabel, 110), 7, 3);
    // What a segment is (a sequence, a full frame first, saved), how often, and how many.
    auto* segSeq = tagged(new QCheckBox(QObject::tr("sequence")), 70);
    auto* segFull = tagged(new QCheckBox(QObject::tr("full frame first")), 60);
    auto* segSave = tagged(new QCheckBox(QObject::tr("auto save")), 49);
    auto* segSaveFull = tagged(new QCheckBox(QObject::tr("save full frame")), 58);
    // Whole seconds between segments, saves skipped (none or more) and segments of a train.
    auto* segInterval = slideField(8, owner, 0.0);
    auto* segEndless = tagged(new QRadioButton(QObject::tr("no limit")), 83);
    auto* segTrain = tagged(new QRadioButton(QObject::tr("train")), 99);
    auto* segTrainN = slideField(82, owner);
    auto* segSkip = slideField(35, owner, 0.0);
    for (QWidget* c : std::initializer_list<QWidget*>{segSeq, segFull, segSave, segSaveFull, segInterval, segEndless,
                                                      segTrain, segTrainN, segSkip})
        setControlActionNS(c, "action:", owner);
    seq->addWidget(segSeq, 8, 0);
    seq->addWidget(segFull, 8, 1);
    seq->addWidget(segSave, 8, 2);
    seq->addWidget(segSaveFull, 8, 3);
    seq->addWidget(new QLabel(QObject::tr("every (s)")), 9, 0);
    seq->addWidget(segInterval, 9, 1);
    seq->addWidget(new QLabel(QObject::tr("saves skipped")), 9, 2);
    seq->addWidget(segSkip, 9, 3);
    seq->addWidget(segEndless, 10, 0);
    seq->addWidget(segTrain, 10, 1);
    seq->addWidget(segTrainN, 10, 2);
    // The whole-frame box (off: the full frame reads only the sequence's regions) and the
    // camera / A-D link box.
    auto* wholeFrame = tagged(new QCheckBox(QObject::tr("whole frame")), 63);
    auto* link = tagged(new QCheckBox(QObject::tr("link A/D")), 111);
    setControlActionNS(wholeFrame, "action:", owner);
    setControlActionNS(link, "action:", owner);
    seq->addWidget(wholeFrame, 5, 0, 1, 2);
    seq->addWidget(link, 5, 2, 1, 2);
    layout->addLayout(seq);
    layout->addStretch(1);
    scroll->setWidget(content);
    fitPanelToScreen(w, content);
    return w;
}

// The picture of an image window part; on the full frame the mouse moves the line-scan knob,
// edits the sequence's regions or goes to its ROI editor, and the context menu offers the ROI
// items.
class CameraFrameLabel : public QLabel {
public:
    std::function<bool(const vec2<double>&, bool shift)> pressed;
    std::function<void(const vec2<double>&, bool shift)> dragged;
    std::function<void()> released;
    // The mouse moves with no button held (the label then tracks the mouse).
    std::function<void(const vec2<double>&, bool shift)> hovered;
    // The mouse left the label.
    std::function<void()> left;
    std::function<void(const vec2<double>&, const QPoint& global)> contextMenu;
    // Points of the view per frame pixel (the full frame's display zoom).
    double zoom = 1.0;
    // The height of the picture shown in frame pixels: every panel of the display mode.
    double pictureHeight = 0;
    // A frame at the zoom.
    QImage atZoom(const QImage& frame) const
    {
        if (zoom == 1.0 || frame.isNull())
            return frame;
        const QSize size(std::max(1, int(frame.width() * zoom)), std::max(1, int(frame.height() * zoom)));
        return frame.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    // Shows a frame at the zoom.
    void showFrame(const QImage& frame)
    {
        pictureHeight = frame.isNull() ? 0.0 : double(frame.height());
        setPixmap(withOverlay(atZoom(frame)));
    }
    // Shows a frame already brought to the zoom (`frameHeight` rows of the frame's own).
    void showZoomedFrame(const QImage& zoomed, int frameHeight)
    {
        pictureHeight = zoomed.isNull() ? 0.0 : double(frameHeight);
        setPixmap(withOverlay(zoomed));
    }
    // What is drawn over the picture at its zoom (the full frame's mask), when `overlayShown`
    // answers true.
    std::function<bool()> overlayShown;
    std::function<void(QPainter&, double zoom)> drawOverlay;

protected:
    QPixmap withOverlay(const QImage& picture) const
    {
        if (picture.isNull() || !drawOverlay || !overlayShown || !overlayShown())
            return QPixmap::fromImage(picture);
        QImage over = picture.convertToFormat(QImage::Format_RGB32);
        QPainter painter(&over);
        drawOverlay(painter, zoom > 0 ? zoom : 1.0);
        painter.end();
        return QPixmap::fromImage(over);
    }
    // Pixels of the frame under a point of the label: the picture sits centred, one point a
    // pixel.
    vec2<double> framePoint(const QPointF& p) const
    {
        const QPixmap pm = pixmap();
        const double z = zoom > 0 ? zoom : 1.0;
        return {(p.x() - (width() - pm.width()) / 2.0) / z, (p.y() - (height() - pm.height()) / 2.0) / z};
    }
    static bool shiftOf(const QMouseEvent* e) { return e->modifiers() & Qt::ShiftModifier; }
    void mousePressEvent(QMouseEvent* e) override
    {
        tracking_ = e->button() == Qt::LeftButton && pressed && pressed(framePoint(e->position()), shiftOf(e));
        if (!tracking_)
            QLabel::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (tracking_ && dragged)
            dragged(framePoint(e->position()), shiftOf(e));
        else if (!tracking_ && e->buttons() == Qt::NoButton && hovered)
            hovered(framePoint(e->position()), shiftOf(e));
        else
            QLabel::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (tracking_ && released)
            released();
        tracking_ = false;
        QLabel::mouseReleaseEvent(e);
    }
    void leaveEvent(QEvent* e) override
    {
        if (left)
            left();
        QLabel::leaveEvent(e);
    }
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        if (contextMenu)
            contextMenu(framePoint(e->pos()), e->globalPos());
    }

private:
    bool tracking_ = false;
};

// The knob's reach around each end of the scan line, in points.
constexpr double kScanKnobReach = 5.0;

// The panels of a camera image's picture, in its pixels: the planes of the display mode one
// below the other (Merge in one), each the picture's height over their number.
bioImageDrawing::PanelGeometry cameraPanels(BioImageOnline& image, double pictureHeight)
{
    // A camera's worker renders the display under the image lock.
    std::lock_guard<std::mutex> lock(image.imageLock);
    return bioImageDrawing::panelGeometry(&image.display(), pictureHeight, 0, 0);
}

bioImageDrawing::PanelGeometry shownPanels(const CameraImageWindowT& w)
{
    const auto* label = static_cast<const CameraFrameLabel*>(w.view());
    return cameraPanels(*w.image(), label ? label->pictureHeight : 0.0);
}

} // namespace

// ---- the panel window ------------------------------------------------------------------------

namespace {

// Control 13 opens the filter drive's sheet; it stays grey for a drive that has none.
bool filterSheetOffered()
{
    const FilterDrive* drive = FilterDrive::shared();
    return drive && drive->offersConfigSheet();
}

// The mark button pressed with the right mouse button marks with the mark command, as a click
// with Control held does (a button gives no click for that button by itself).
class MarkButtonRightPress : public QObject {
public:
    MarkButtonRightPress(BioImageDialog* p, QObject* button) : QObject(button), panel(p) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
            panel->markWithCommand();
            return true;
        }
        return QObject::eventFilter(watched, e);
    }
    BioImageDialog* panel;
};

}  // namespace

BioImageDialogWindowT::BioImageDialogWindowT(BioImageDialog* p) : dialogT(kPanelNib), panel(p)
{
    if (WindowNS* w = window())
        w->setTitle(panel->partTitle(BioImageDialog::Part::Panel));
    if (QWidget* mark = viewWithTag(52))
        mark->installEventFilter(new MarkButtonRightPress(panel, mark));
    updateControls();
}

BioImageDialogWindowT::~BioImageDialogWindowT() = default;

bool BioImageDialogWindowT::refuseQuit()
{
    return panel->refuseQuit();
}

void BioImageDialogWindowT::keepAtSessionEnd() { panel->keepAtSessionEnd(); }

void BioImageDialogWindowT::valueChanged(QWidget* sender)
{
    auto* field = qobject_cast<SlideTextEditNS*>(sender);
    SlideTextEdit* te = field ? field->slideTextEdit() : nullptr;
    BioImageOnline::SlideLimits l;
    if (!te || !panel->slideTextLimits(int(QVControl::tagOf(field)), &l))
        return;
    te->minValue = l.minValue;
    te->maxValue = l.maxValue;
    te->integerValues = l.integerValues;
    te->linearStep = true;
    te->step = float(l.step);
    te->format = cstring(l.format);
}

bool BioImageDialogWindowT::action(int64_t tag)
{
    if (modalRunning)
        return dialogT::action(tag);
    if (tag == 6) {
        panel->isSegmentsLog = isControlOn(6);
        return true;
    }
    if (tag == kObjectiveButtonTag) {
        DialogListObjective(panel).run();
        return true;
    }
    if (tag == 126) {   // the cut-off button's click: the numbers typed in a dialog
        if (panel->editAutoGainCutoffs())
            updateCutoffButton(*panel, *this);
        return true;
    }
    if (tag == 63) {
        panel->areaLimitControl(isControlOn(63));
        updateControls();
        return true;
    }
    if (tag == 111) {
        panel->linkBoxControl(isControlOn(111));
        return true;
    }
    if (tag == 17 || tag == 19 || tag == 22 || tag == 55 || tag == 64 || tag == 118 || tag == 1001 || tag == 3 || tag == 25 || tag == 65 ||
        tag == 24 || tag == 56 || tag == 14 || tag == 10 || tag == 20 || tag == 48 || tag == 43 || tag == 44 ||
        tag == 15 || tag == 33 || tag == 88 || tag == 97) {
        if (!panel->isControlAllowed(int(tag))) {
            systemBeep();
            updateControls();
            return true;
        }
        // Boxes give their state, fields their number.
        const double value = qobject_cast<QAbstractButton*>(viewWithTag(tag)) ? (isControlOn(tag) ? 1.0 : 0.0)
                                                                                : getDouble(tag);
        if (const int64_t st = panel->seqValueAction(int(tag), value); st != kErrNothingChanged)
            alertErrorCode(st);
        updateControls();
        return true;
    }
    if (tag == 9 || tag == 41 || tag == 81 || tag == 98 || tag == 106) {
        const double value = tag == 98 ? (isControlOn(98) ? 1.0 : 0.0) : getDouble(tag);
        if (const int64_t st = panel->fullValueAction(int(tag), value); st != kErrNothingChanged)
            alertErrorCode(st);
        updateControls();
        return true;
    }
    if (tag == 3006) {
        if (const int64_t st = panel->sparsePixelsFromMask(); st != kErrNothingChanged)
            alertErrorCode(st);
        updateControls();
        return true;
    }
    if (tag == 3003) {
        panel->sparsePixPenThickness = std::clamp(getInt(3003), 1, 32767);
        panel->setMouseSelectMode(2);
        updateControls();
        return true;
    }
    if (tag == 104 || tag == 66 || tag == 1000 || tag == 1500) {
        panel->setMouseSelectMode(tag == 104 ? 0 : tag == 66 ? 1 : tag == 1000 ? 2 : 3);
        updateControls();
        return true;
    }
    if (tag == 11 || tag == 12) {
        if (!panel->isControlAllowed(int(tag))) {
            systemBeep();
            updateControls();
            return true;
        }
        // A binning is 1 or more: 0 or what reads as no number is binning 1.
        const int32_t value = std::max<int32_t>(1, getInt(tag));
        panel->seqBinningField(tag, value);
        updateControls();
        return true;
    }
    if (tag >= 4002 && tag <= 4011) {
        if (panel->autoRun.action(*panel, int(tag), [this](int t) {
                // Check boxes give their state, fields their number.
                if (qobject_cast<QAbstractButton*>(viewWithTag(t)))
                    return int32_t(isControlOn(t) ? 1 : 0);
                return getInt(t);
            }))
            updateControls();
        return true;
    }
    if (panel->isControlAllowed(int(tag))) {
        // Check boxes and radios give their state, fields their number.
        const int32_t value =
            qobject_cast<QAbstractButton*>(viewWithTag(tag)) ? int32_t(isControlOn(tag) ? 1 : 0) : getInt(tag);
        if (panel->settingAction(int(tag), value)) {
            updateControls();
            return true;
        }
    }
    if (panel->action(int(tag)))
        return true;
    return dialogT::action(tag);
}

void BioImageDialogWindowT::requestClose()
{
    // The close box hides the panel (asking about unsaved frames first).
    panel->hidePanel();
}

void BioImageDialogWindowT::show()
{
    // A hidden panel is shown whole: its window, its image windows, its idle step.
    WindowNS* w = window();
    if (w && !w->isVisibleNS())
        panel->showPanel();
    else
        dialogT::show();
}

bool BioImageDialogWindowT::isAppearInWindowMenu(QString* title, bool* bold, bool*)
{
    if (title)
        title->clear();
    if (bold)
        *bold = true;
    return true;
}

void BioImageDialogWindowT::idle()
{
    panel->idle();
}

int64_t BioImageDialogWindowT::doCommand(messageT* msg)
{
    // The panel takes the sequence's option items, the chosen objective and the stop; what it
    // leaves is the window's.
    if (msg)
        if (const int64_t st = panel->doCommand(*msg); st != kErrNotSupported)
            return st;
    return dialogT::doCommand(msg);
}

void BioImageDialogWindowT::enableRunControls(bool busy, bool ownRun)
{
    if (!isOpen())
        return;
    const BioImageDialog::SeqImageT& s = panel->seqImage;
    const bool paused = panel->pauseRequested;
    hiliteControl(28, !busy || paused);
    hiliteControl(34, !busy || paused);
    // What may not change while the camera is held, on both panels.
    for (int tag : {25, 5, 30, 24, 56, 3, 2, 54, 43, 44, 33, 88, 97, 14, 15, 13, 78})
        hiliteControl(tag, !busy && (tag != 13 || filterSheetOffered()));
    // A pre-armed whole run cannot be paused or marked, and the other panel has no run to stop:
    // only start follows the camera then.
    if (!ownRun || (s.fastContinuous && s.isFastArmed)) {
        hiliteControl(1, !busy);
        return;
    }
    showControl(40, busy);
    showControl(21, busy);
    showControl(1, !busy);
    showControl(2, !busy);
    hiliteControl(52, busy);
}

void BioImageDialogWindowT::updateControls()
{
    if (!isOpen())
        return;
    const uint16_t st = panel->status;
    const BioImageDialog* other = panel->otherDialog();
    const bool held = (st & BioImageDialog::kBusy) || (other && (other->status & BioImageDialog::kBusy));
    const bool stopping = st & BioImageDialog::kFocusStop;
    // A button's string value is its state; its title is set on the button itself.
    auto title = [this](int tag, const QString& t) {
        if (auto* b = qobject_cast<QAbstractButton*>(viewWithTag(tag)))
            b->setText(t);
    };
    title(28, (st & BioImageDialog::kTake) ? QStringLiteral("stop") : QStringLiteral("take"));
    title(34, (st & BioImageDialog::kFocus) ? QStringLiteral("stop") : QStringLiteral("focus"));
    // A sequence run holds take and focus on both panels, its own panel's only until it is
    // paused.
    const bool runHolds = ((st & BioImageDialog::kSeq) && !panel->pauseRequested) ||
                          (other && (other->status & BioImageDialog::kSeq));
    turnControl(28, false, !stopping && !runHolds && (!held || (st & BioImageDialog::kTake)));
    turnControl(34, false, !stopping && !runHolds && (!held || (st & BioImageDialog::kFocus)));
    {
        // The full frame's fields: editable unless a focus run is being stopped; the averaging
        // count only while averaging is on.
        const BioImageDialog::FullImageT& f = panel->fullImage;
        setString(41, panel->fullExposureText(41));
        setString(81, panel->fullExposureText(81));
        setInt(9, f.bin);
        turnControl(98, f.isAverage, !stopping);
        turnControl(32, f.isAutoGain, true);
        setInt(106, int32_t(f.averageCount()));
        showControl(106, f.isAverage);
        for (int tag : {9, 41, 81, 106})
            if (QWidget* v = viewWithTag(tag))
                v->setEnabled(!stopping);
    }
    panel->updateReadout(50);
    panel->updateReadout(51);
    panel->updateReadout(31);
    // Start while nothing holds the camera and no series runs; save while a run is unsaved;
    // stop and pause while a sequence runs.
    const bool seqRuns = st & BioImageDialog::kSeq;
    const bool seriesRuns =
        panel->seqImage.isSegmentsAutoRun || (other && other->seqImage.isSegmentsAutoRun);
    hiliteControl(1, !held && !seqRuns && !seriesRuns);
    hiliteControl(2, !seqRuns && panel->seqImage.hasUnsavedRun);
    hiliteControl(40, seqRuns);
    hiliteControl(21, seqRuns);
    // Fields 11 and 12: the sequence binning; a line scan has none.
    const bool lineScan = panel->seqImage.lineScanMode;
    showControl(11, !lineScan);
    showControl(12, !lineScan);
    setInt(11, panel->seqImage.binningX);
    setInt(12, panel->seqImage.binningY);
    turnControl(64, panel->isBinXEqBinY, true);
    showControl(64, !lineScan);
    {
        // A line scan is taken line by line: neither frame by frame nor continuously. Outside
        // one the three buttons are free while no camera is held and no run is set up.
        const bool runSetUp = (st & BioImageDialog::kSeq) || (other && (other->status & BioImageDialog::kSeq));
        for (int tag : {24, 3, 56})
            hiliteControl(tag, !lineScan && !held && !runSetUp);
    }
    panel->updateReadout(38);
    panel->updateReadout(74);
    panel->updateReadout(87);
    panel->updateReadout(86);
    showControl(3005, panel->mouseSelectMode == 2);
    showControl(kSparsePixBoxTag, panel->mouseSelectMode == 2);
    {
        const FilterDrive* drive = FilterDrive::shared();
        turnControl(65, drive && drive->useFilter, drive != nullptr);
        if (!filterSheetOffered())
            hiliteControl(13, false);
    }
    {
        const BioImageDialog::SeqImageT& q = panel->seqImage;
        turnControl(14, q.planeFlags & 0x0001, true);
        turnControl(10, q.planeFlags & 0x0004, true);
        turnControl(20, q.planeFlags & 0x0008, true);
        turnControl(48, q.planeFlags & 0x0010, true);
        // The F2 switches belong to single-channel runs.
        turnControl(43, q.stored.firstF2, q.chanN == 1);
        turnControl(44, q.stored.lastF2 != 0, q.chanN == 1);
        turnControl(15, panel->useBackAsFirstFrame, true);
        turnControl(33, q.chanN == 2, true);
        turnControl(88, q.chanN == 3, true);
        turnControl(97, q.chanN == 4, true);
        showControl(1001, panel->mouseSelectMode == 2 && q.stored.sparsePixN > 0);
    }
    turnControl(104, panel->mouseSelectMode == 0, true);
    turnControl(66, panel->mouseSelectMode == 1, true);
    turnControl(1000, panel->mouseSelectMode == 2, true);
    turnControl(1500, panel->mouseSelectMode == 3, true);
    setInt(3003, panel->sparsePixPenThickness);
    {
        // A line scan shows its lines, duration and line dwell; a run its frames, duration,
        // exposure and interval (ms).
        const BioImageDialog::SeqImageT& q = panel->seqImage;
        // Exposure and interval in the image's duration format: fewer decimals for longer
        // exposures and coarser time units.
        const QByteArray durationFormat = BioImageOnline::exposureFormat(q.timeUnitMs, q.exposureCount()).toLatin1();
        if (lineScan) {
            setString(17, QString::number(q.linescanLines));
            setString(19, QString::asprintf("%.1f", double(q.linescanDurationSec)));
            setString(22, QString::asprintf("%.1f", double(q.linescanDwellLineMsec)));
        } else {
            setString(17, QString::number(q.requestedFrameN));
            setString(19, QString::asprintf("%.1f", panel->seqPlannedDurationSec()));
            setString(22, QString::asprintf(durationFormat.constData(), double(q.exposureCount()) * q.timeUnitMs));
        }
        // The interval in the same format; a continuous run's interval is its exposure, so it is
        // not typed in then.
        setString(55, QString::asprintf(durationFormat.constData(), double(q.frameIntervalCount()) * q.timeUnitMs));
        showControl(55, !lineScan);
        hiliteControl(55, !q.fastContinuous);
    }
    const BioImageDialog::SeqImageT& s = panel->seqImage;
    turnControl(39, s.isSegmentsAutoRun, s.isSegmentsSeq || panel->isFullLinkWithSeq);
    turnControl(70, s.isSegmentsSeq, true);
    turnControl(60, panel->isFullLinkWithSeq, true);
    turnControl(49, s.isSegmentsAutoSave, s.isSegmentsSeq);
    turnControl(58, panel->isFullAutoSaveWhenLinked, panel->isFullLinkWithSeq);
    setInt(8, s.segmentsIntervalMsec / 1000);
    turnControl(83, !s.isSegmentsTrain, true);
    turnControl(99, s.isSegmentsTrain, true);
    showControl(82, s.isSegmentsTrain);
    setInt(82, s.segmentsTrainN);
    setInt(35, s.saveEvery);
    // The segments started, with " /" before the train's length.
    setString(110, s.isSegmentsAutoRun ? QStringLiteral("%1%2").arg(s.segmentCount).arg(s.isSegmentsTrain ? QStringLiteral(" /") : QString())
                                        : QString());
    setString(132, QString());
    turnControl(6, panel->isSegmentsLog, true);
    setString(7, panel->seqImageURL.fileName());
    setString(119, panel->seqImage.dataIDString());
    {
        // The run switches; a line scan or a continuous run has no frames to focus or darken
        // between, nor an interval of its own.
        const bool continuous = s.fastContinuous;
        turnControl(4, s.isSeqAutoGain, true);
        turnControl(45, s.plotAutoGain, true);
        turnControl(47, s.isFocusInDiscont, !lineScan && !continuous);
        turnControl(72, s.darkBetween, !lineScan && !continuous);
        // The alternative interval is chosen while a run of kind 0x0400 or 0x0800 is set up.
        turnControl(69, s.useAltInterval, (st & 0x0400) || (st & 0x0800));
        showControl(69, !lineScan && !continuous);
        showControl(127, !lineScan && !continuous);
        setInt(127, panel->altIntervalMsec);
        turnControl(73, s.isFilePlot, true);
        turnControl(77, s.isFilePlotAutoGain, true);
        const BioImageDialog::FullImageT& f = panel->fullImage;
        turnControl(105, f.isSubBack, panel->matchingBackground(f) >= 0);
        // The take's plane kinds, as far as a connected drive reaches them, while the camera is free.
        // A drive switched into use that has not answered moves nowhere: a take is one plane then.
        const FilterDrive* drive = FilterDrive::shared();
        const bool driveFree = drive && drive->isOnline() && drive->useFilter && !held;
        // Switch i of takePlaneSw: dark, F1, F2, extra 1, 2, 3.
        const struct {
            int tag, index;
            bool offered;
        } takes[] = {{124, 1, true},
                     {125, 2, drive && drive->offersF2()},
                     {122, 3, drive && drive->offersExtra(1)},
                     {121, 4, drive && drive->offersExtra(2)},
                     {120, 5, drive && drive->offersExtra(3)},
                     {300, 0, true}};
        for (const auto& t : takes)
            turnControl(t.tag, f.takePlaneSw[size_t(t.index)], driveFree && t.offered);
    }
    turnControl(63, !panel->fullImage.isAreaLimited, true);
    turnControl(111, LinkCCDAD::shared().isLinked, true);
    // The link brings the first panel's box in step (offered only while the on-line window and
    // that panel are shown and nothing records) and its own window with it.
    LinkCCDAD::shared().refresh();
    setString(129, panel->currentExpsetTitle());
    {
        // An exposure history entry re-bins and clears the full frame, and a save writes it:
        // neither while the camera is held. The channel pop-up names the filter a focus run
        // takes while the drive is connected.
        hiliteControl(62, !held && panel->historyOffersAnEntry());
        hiliteControl(37, !held && panel->fullImage.holdsUnsavedChanges());
        const FilterDrive* drive = FilterDrive::shared();
        const bool connected = drive && drive->isOnline();
        title(67, connected ? BioImageOnline::channelName(panel->fullImage.focusFilterKind) : QString());
        hiliteControl(67, connected && !held);
    }
    updateCutoffButton(*panel, *this);

    const BioImageDialog::AutoRunT& a = panel->autoRun;
    turnControl(4003, a.on, true);
    turnControl(4004, a.autoSave, true);
    turnControl(4005, a.isFreerun, true);
    turnControl(4006, !a.isFreerun, true);
    setInt(4002, a.intervalSec);
    setInt(4007, a.trainN);
    hiliteControl(4010, a.on);

    // The boxes and fields set above are live again: while a sequence of either panel holds the
    // camera, what its start greyed is greyed again, so a refresh during the run (a new frame,
    // the pause) does not offer controls that the run refuses.
    if (st & BioImageDialog::kSeq)
        enableRunControls(true);
    else if (other && (other->status & BioImageDialog::kSeq))
        enableRunControls(true, false);
}

QPushButton* BioImageDialogWindowT::popupWithMenu(QMenu* menu) const
{
    for (int tag : {95, 67, 5, 62})
        if (auto* b = qobject_cast<QPushButton*>(viewWithTag(tag)); b && b->menu() == menu)
            return b;
    return nullptr;
}

void BioImageDialogWindowT::updateMenus(QMenu* menu)
{
    QPushButton* b = popupWithMenu(menu);
    if (!b)
        return windowT::updateMenus(menu);
    std::vector<PanelMenuItem> items;
    int selected = -1;
    switch (QVControl::tagOf(b)) {
    case 95:
        items = panel->buildOptionsMenu();
        break;
    case 67:
        // Without a connected filter drive the menu keeps its items.
        if (!panel->buildChannelMenu(&items, &selected))
            return;
        break;
    case 5:
        items = panel->buildExpsetMenu();
        break;
    default:
        items = panel->buildHistoryMenu();
        break;
    }
    menu->clear();
    // The options, history and parameter-set pop-ups pull down under their title: their first
    // item names the button and is none of the choices (the channel pop-up shows its choice).
    const bool pullsDown = QVControl::tagOf(b) != 67;
    for (size_t k = 0; k < items.size(); ++k) {
        const PanelMenuItem& i = items[k];
        if (i.separator) {
            menu->addSeparator();
            continue;
        }
        if (pullsDown && k == 0) {
            b->setText(shownAsWritten(i.title));
            continue;
        }
        QAction* a = menu->addAction(shownAsWritten(i.title));
        a->setData(qlonglong(i.tag));
        a->setCheckable(i.marked);
        a->setChecked(i.marked);
        a->setEnabled(i.enabled);
        if (i.emphasized) {
            QFont f = a->font();
            f.setBold(true);
            a->setFont(f);
        }
        ApplicationNS::setItemAction(a, "actionMenu:", controller());
        if (i.tag == selected)
            b->setText(shownAsWritten(i.title));
    }
}

bool BioImageDialogWindowT::menuAction(QMenu* menu, int64_t tag)
{
    QPushButton* b = popupWithMenu(menu);
    if (!b)
        return windowT::menuAction(menu, tag);
    switch (QVControl::tagOf(b)) {
    case 95:
        panel->optionsAction(int(tag));
        break;
    case 67:
        panel->channelAction(int(tag));
        break;
    case 5:
        panel->expsetAction(int(tag));
        break;
    default:
        // A history entry brings its settings back.
        if (const int64_t st = panel->applyHistoryEntry(int(tag)); st != kErrNothingChanged)
            alertErrorCode(st);
        break;
    }
    updateControls();
    return true;
}

// ---- the image window parts ----------------------------------------------------------------

CameraImageWindowT::CameraImageWindowT(BioImageDialog* p, BioImageDialog::Part pt, int back)
    : panel(p), part(pt), background(back >= 0 && back < 8 ? back : -1)
{
    auto* w = new WindowNS(QRectF(QPointF(480, 60), QSizeF(512, 512)), WindowNS::Titled | WindowNS::Closable |
                                                                          WindowNS::Resizable);
    auto* c = new wincNS;
    if (!c->initWithWindow(w, this)) {
        delete c;
        delete w;
        return;
    }
    w->setTitle(background >= 0 ? QStringLiteral("back%1").arg(background + 1) : panel->partTitle(part));
    auto* layout = new QVBoxLayout(w->contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new CameraFrameLabel;
    view_ = label;
    view_->setAlignment(Qt::AlignCenter);
    view_->setStyleSheet(QStringLiteral("background: black"));
    layout->addWidget(view_);
    if (background < 0 && part == BioImageDialog::Part::FullImage) {
        statusLine_ = new QLabel;
        statusLine_->setContentsMargins(4, 1, 4, 1);
        statusLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(statusLine_);
        label->pressed = [this](const vec2<double>& p, bool shift) {
            // The knob is shown in every panel: it takes the press in the panel under the mouse,
            // and the drag stays in that panel.
            const bioImageDrawing::PanelGeometry g = shownPanels(*this);
            vec2<double> inPanel;
            const int under = bioImageDrawing::viewPosToPanel(g, p, &inPanel);
            knobEnd_ = panel->fullImage.scanKnobHit(inPanel, kScanKnobReach);
            if (knobEnd_ >= 0) {
                knobPanelTop_ = under * g.panelHeight;
                return true;
            }
            // Regions with Shift against the selection mode, else the sequence's ROIs.
            BioImageDialog::FullImageT& full = panel->fullImage;
            full.mouseDownInImage(frameMouse(p, shift));
            return full.regionEditing || full.roiDragInProgress();
        };
        label->dragged = [this](const vec2<double>& p, bool shift) {
            if (knobEnd_ >= 0)
                panel->fullImage.scanKnobDrag(knobEnd_, vec2<double>(p.x, p.y - knobPanelTop_));
            else
                panel->fullImage.mouseDraggedInImage(frameMouse(p, shift));
            redraw();
        };
        // The cursor tells what a press would do where the mouse is.
        label->setMouseTracking(true);
        label->hovered = [this, label](const vec2<double>& p, bool shift) {
            // First the status line, wherever the mouse edits.
            showStatusLine(panel->fullImage.statusLineText(p));
            // The picture as shown, in the points the region editor is given.
            const QPixmap pm = label->pixmap();
            const rectT<double> visible(0, 0, pm.width(), pm.height());
            const int64_t id = panel->fullImage.mouseOverCursor(frameMouse(p, shift), visible);
            if (id < 0)
                return;
            if (const QCursor* c = cursorForID(id)) {
                label->setCursor(*c);
                // A stream holds the cursor on the stack: the shown one is that entry.
                if (panel->fullImage.streamRunning)
                    cursorSet(c);
            }
        };
        label->left = [this] { showStatusLine(QString()); };
        // The mask over the picture, and the box of a mask edit being dragged.
        label->overlayShown = [this] { return fullFrameMaskShown(panel->fullImage); };
        label->drawOverlay = [this](QPainter& painter, double zoom) { drawFullFrameMask(panel->fullImage, painter, zoom); };
        label->released = [this] {
            if (knobEnd_ < 0)
                panel->fullImage.mouseUpInImage();
            knobEnd_ = -1;
            panel->window()->refresh();
        };
        label->contextMenu = [this](const vec2<double>& p, const QPoint& global) {
            BioImageDialog::FullImageT& full = panel->fullImage;
            // The ROI under the point, in the panel under it, decides the ROI items.
            const BioImageDialog::FullImageT::RegionMouse m = frameMouse(p, false);
            SeqImageRoiEditor& ed = full.roiEditor();
            ed.magnification = m.magnification;
            ed.verticalPercent = m.yRatio;
            ed.binning = vec2<int>(m.fullBinning, m.fullBinning);
            RoiEditorMouse r;
            r.view = m.pos;
            r.panel = m.panelUnderMouse;
            r.panelHeight = m.viewHeight / std::max(1, m.panelsShown);
            ed.hitTest(r, false, true);
            std::vector<PanelMenuItem> items;
            full.buildContextMenu(0, &items);
            if (items.empty())
                return;
            QMenu menu;
            for (const PanelMenuItem& it : items) {
                if (it.separator) {
                    menu.addSeparator();
                    continue;
                }
                QAction* a = menu.addAction(shownAsWritten(it.title));
                a->setEnabled(it.enabled);
                a->setData(it.tag);
            }
            if (QAction* chosen = menu.exec(global)) {
                full.runMenuCommand(chosen->data().toInt());
                redraw();
            }
        };
    }
}

CameraImageWindowT::~CameraImageWindowT()
{
    // The picture goes with its window, which may outlive this object for a while (the events of
    // windows closing at the quit, the pointer leaving it): it calls back into nothing then.
    if (auto* label = static_cast<CameraFrameLabel*>(view_.data())) {
        label->pressed = nullptr;
        label->dragged = nullptr;
        label->released = nullptr;
        label->hovered = nullptr;
        label->left = nullptr;
        label->contextMenu = nullptr;
        label->overlayShown = nullptr;
        label->drawOverlay = nullptr;
    }
}

void CameraImageWindowT::showStatusLine(const QString& text)
{
    if (statusLine_ && statusLine_->text() != text)
        statusLine_->setText(text);
    // The image side panel shows it too while it shows the full frame.
    BioImageUtilDlg& side = BioImageUtilDlg::shared();
    if (side.currentImage() == static_cast<BioImage*>(&panel->fullImage))
        side.setString(2, text);
}

BioImageDialog::FullImageT::RegionMouse CameraImageWindowT::frameMouse(const vec2<double>& p, bool shift) const
{
    // The editors take the point in the window's points at the full frame's zoom, so that their
    // margins (a region's edge, its rotation knob, the smallest rectangle) are the same on the
    // screen at every zoom.
    const auto* label = static_cast<const CameraFrameLabel*>(view_.data());
    const double zoom = label && label->zoom > 0 ? label->zoom : 1.0;
    BioImageDialog::FullImageT::RegionMouse m;
    m.pos = vec2<double>(p.x * zoom, p.y * zoom);
    m.shift = shift;
    m.magnification = 100.0 * zoom;
    const bioImageDrawing::PanelGeometry g = shownPanels(*this);
    m.panelUnderMouse = bioImageDrawing::viewPosToPanel(g, p);
    m.panelsShown = g.panels;
    m.viewHeight = g.panelHeight * g.panels * zoom;
    m.fullBinning = std::max(1, panel->fullImage.binningX);
    return m;
}

int64_t CameraImageWindowT::doCommand(messageT* msg)
{
    // Each camera window shows a live image, and a stop (31005, the spoken "stop" among others)
    // said to any of them stops the camera's run, as in the full frame's window; then the record
    // goes on as before.
    if (msg && msg->code == 31005)
        BioImageDialog::seqStopRequested = true;
    // The full frame answers its window's records itself (save, duplicate, the sequence's
    // option items, the quit broadcast); what it leaves goes to the window.
    if (msg && background < 0 && part == BioImageDialog::Part::FullImage) {
        const int64_t st = panel->fullImage.doCommand(*msg);
        if (st != kErrNotSupported)
            return st;
    }
    return windowT::doCommand(msg);
}

bool CameraImageWindowT::keyDown(const EventNS& event)
{
    if (background < 0 && part == BioImageDialog::Part::FullImage) {
        const char16_t c = event.keyChar();
        if (event.modifierFlags & modNS::Command) {
            if (c == u'k' || c == u'K') {
                panel->fullImage.doOptionMenu(4065);
                return true;
            }
        } else if (panel->seqImage.keyDown(event.modifierFlags, c)) {
            // The full frame shows the sequence's ROIs: Shift and an arrow make the next or the
            // previous one active there, as in the sequence's own window.
            redraw();
            return true;
        }
    }
    return windowT::keyDown(event);
}

void CameraImageWindowT::requestClose()
{
    hide();
}

bool CameraImageWindowT::isAppearInWindowMenu(QString* title, bool*, bool*)
{
    if (background >= 0)
        return false;
    if (title)
        title->clear();
    return true;
}

BioImageOnline* CameraImageWindowT::image() const
{
    return background >= 0 ? &panel->backgroundImages[size_t(background)]
           : part == BioImageDialog::Part::FullImage ? static_cast<BioImageOnline*>(&panel->fullImage)
                                                      : static_cast<BioImageOnline*>(&panel->seqImage);
}

bool CameraImageWindowT::activate(bool becameMain)
{
    if (becameMain)
        image()->updateUtilPanel(false);
    return windowT::activate(becameMain);
}

namespace {

// The sequence's ROIs over a camera picture shown at `zoom` points a pixel (their shapes are in
// the picture's pixels), in lines of the window's points: the active one a point thicker.
void drawCameraRois(QPainter& painter, const std::vector<BioImageDialog::FullImageT::RoiOutline>& outlines,
                    double zoom = 1.0)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    for (const BioImageDialog::FullImageT::RoiOutline& o : outlines) {
        QPen pen(QColor::fromRgba64(o.colour.red, o.colour.green, o.colour.blue), o.active ? 2.0 : 1.0);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        const QRectF r(o.rect.o.x * zoom, o.rect.o.y * zoom, o.rect.s.x * zoom, o.rect.s.y * zoom);
        if (!o.polygon.empty()) {
            QPolygonF poly;
            for (const vec2<double>& v : o.polygon)
                poly << QPointF(v.x * zoom, v.y * zoom);
            painter.drawPolygon(poly);
        } else if (o.oval) {
            painter.drawEllipse(r);
        } else {
            painter.drawRect(r);
        }
    }
    painter.restore();
}

} // namespace

namespace {

// The picture of a camera image as its display draws it; null when it holds no frame. The
// planes of a mode lie one below the other, except in Merge, where every channel shown is drawn
// over the first with the overlay blend, as an image window draws a Merge.
QImage cameraPicture(BioImageOnline& image, const DispLutRecord* channel0)
{
    if (image.renderDisplay(-1, channel0) != 0)
        return QImage();
    int w = 0, h = 0;
    const uint32_t* pixels = image.displayPixels(&w, &h);
    if (!pixels)
        return QImage();
    CameraDisplay& d = image.display();
    const int bands = image.height > 0 ? h / image.height : 1;
    if (d.getDispMode() != dispModes::kMerge || bands < 2)
        return QImage(reinterpret_cast<const uchar*>(pixels), w, h, qsizetype(w) * 4, QImage::Format_RGB32).copy();
    const int bandRows = h / bands;
    QImage merged(w, bandRows, QImage::Format_ARGB32_Premultiplied);
    merged.fill(Qt::black);
    QPainter painter(&merged);
    bool first = true;
    for (int c = 0; c < bands && c < 5; ++c) {
        if (!d.channelVisible[c])
            continue;
        bioImageDrawing::drawDisplayBitmap(&d, painter, &merged, rectT<int>(0, c * bandRows, w, bandRows),
                                           rectT<double>(0, 0, w, bandRows), first ? 0 : d.overlayBlendTag, nullptr);
        first = false;
    }
    painter.end();
    return merged.convertToFormat(QImage::Format_RGB32);
}

} // namespace

namespace {

// What the full frame shows over its picture in one panel, shown at `zoom` points a frame
// pixel: the scan line with a knob at each end while the knob takes the mouse (at the picture's
// scale), else the sequence's regions when they are drawn (dashed in the window's points, with
// the rotation knob when the camera reads rotated regions, turned by the regions' angle about
// each centre); then the sequence's ROIs (`rois`).
void drawFullFrameOverlay(QPainter& painter, BioImageDialog& panel,
                          const std::vector<BioImageDialog::FullImageT::RoiOutline>& rois, double zoom)
{
    BioImageDialog::FullImageT& full = panel.fullImage;
    if (full.linescanKnobAvailable()) {
        painter.save();
        painter.scale(zoom, zoom);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgbF(0.6f, 0.8f, 1.0f, 1.0f), 1.0));
        const std::array<vec2<double>, 2> e = full.scanKnobEnds();
        painter.drawLine(QPointF(e[0].x, e[0].y), QPointF(e[1].x, e[1].y));
        painter.setBrush(QColor::fromRgbF(0.6f, 0.8f, 1.0f, 1.0f));
        for (const vec2<double>& k : e)
            painter.drawEllipse(QPointF(k.x, k.y), 3.0, 3.0);
        painter.restore();
    } else if (full.regionsDrawn()) {
        QPen pen(QColor::fromRgbF(0.6f, 0.8f, 1.0f, 1.0f));
        pen.setDashPattern({2.0, 2.0});
        pen.setDashOffset(0);
        painter.setPen(pen);
        const CameraBackEnd* cam = panel.seqImage.backEnd();
        const bool knob = cam && cam->supportsRotatedRegions();
        const double angle = panel.seqImage.stored.subrectRotateDegree;
        for (const rectT<double>& r : full.regionOutlines(zoom)) {
            const QRectF q(r.o.x, r.o.y, r.s.x, r.s.y);
            QPainterPath path;
            path.addRect(q);
            if (knob)
                path.addEllipse(QRectF(q.right() - 3, q.top() - 3, 7, 7));
            if (path.isEmpty())
                continue;
            painter.save();
            painter.translate(q.center());
            painter.rotate(angle);
            painter.translate(-q.center());
            painter.drawPath(path);
            painter.restore();
        }
    }
    drawCameraRois(painter, rois, zoom);
}

} // namespace

void CameraImageWindowT::redraw()
{
    if (!view_)
        return;
    // Every camera image is drawn as any image is: through its display mode, the colour table
    // and display range of each channel (a background over the range its take gave it); an
    // image without data shows black.
    BioImageOnline* image = this->image();
    auto* label = static_cast<CameraFrameLabel*>(view_.data());
    label->zoom = background < 0 && part == BioImageDialog::Part::FullImage ? panel->fullImage.magnification / 100.0 : 1.0;
    const QImage shown = cameraPicture(*image, background >= 0 ? &panel->backgroundRecords[size_t(background)] : nullptr);
    if (shown.isNull()) {
        label->pictureHeight = 0;
        view_->setPixmap(QPixmap());
        return;
    }
    if (background >= 0) {
        label->showFrame(shown.copy());
        return;
    }
    // The full frame shows the scan line or the sequence's regions and its ROIs, the sequence its
    // own ROIs: in every panel of the display mode, each clipped to its panel. They are drawn
    // over the picture at its zoom, so that their lines and dashes keep their size in points
    // (drawn first and zoomed with the frame, they grew with it, and fell out below 100 %).
    const double zoom = label->zoom > 0 ? label->zoom : 1.0;
    QImage framed = label->atZoom(shown.convertToFormat(QImage::Format_RGB32)).convertToFormat(QImage::Format_RGB32);
    QPainter painter(&framed);
    const bioImageDrawing::PanelGeometry g = cameraPanels(*image, shown.height());
    // The ROIs are the same in every panel: their outlines are worked out once.
    const BioImageDialog::SeqImageT& seq = panel->seqImage;
    const bool full = part == BioImageDialog::Part::FullImage;
    const std::vector<BioImageDialog::FullImageT::RoiOutline> rois =
        full ? panel->fullImage.roiOutlines() : BioImageDialog::FullImageT::roiOutlinesAt(seq, seq.binningX, seq.binningY);
    for (int i = 0; i < g.panels; ++i) {
        const double top = i * g.panelHeight * zoom;
        painter.save();
        painter.setClipRect(QRectF(0, top, framed.width(), g.panelHeight * zoom));
        painter.translate(0, top);
        if (full)
            drawFullFrameOverlay(painter, *panel, rois, zoom);
        else
            drawCameraRois(painter, rois, zoom);
        painter.restore();
    }
    painter.end();
    label->showZoomedFrame(framed, shown.height());
}

// ---- the window side of a panel --------------------------------------------------------------

BioImageDialogWindows::BioImageDialogWindows(BioImageDialog* panel)
    : panel_(panel), panelWindow_(std::make_unique<BioImageDialogWindowT>(panel))
{
    if (panelWindow_->isOpen())
        panelWindow_->startIdleTimer(50.0f);
}

BioImageDialogWindows::~BioImageDialogWindows()
{
    // The correlation window draws the sequence's stream: it goes before the sequence does.
    closeCorrelationWindow();
}

qv::CorrelationUIonline* BioImageDialogWindows::correlationWindow() const
{
    // The window clears the run's hook when it goes: a set hook means it is still there.
    return panel_->seqImage.correlationPlotsChanged ? correlationWindow_ : nullptr;
}

void BioImageDialogWindows::closeCorrelationWindow()
{
    if (qv::CorrelationUIonline* w = correlationWindow())
        w->requestClose();
    correlationWindow_ = nullptr;
}

void BioImageDialogWindows::openCorrelationWindow()
{
    BioImageDialog::SeqImageT& s = panel_->seqImage;
    if (qv::CorrelationUIonline* w = correlationWindow()) {
        w->setInt(qv::CorrelationUIonline::kTagMode, qv::CorrelationUIonline::kModeCorrelate);
        w->show();
        w->openCurvesWindow();
        s.correlationOn = w->isCorrelationOn();
        return;
    }
    const QString title = panel_->partTitle(BioImageDialog::Part::Sequence) + QStringLiteral(" correlation");
    correlationWindow_ = qv::CorrelationUIonline::openForStream(s.correlationStream(), &s.correlationPlotsChanged,
                                                                &s.correlationOn, title);
    // Below it the fit panel and browser of the run's curves, which follow the stream.
    if (correlationWindow_)
        correlationWindow_->openCurvesWindow();
}

void BioImageDialogWindows::setIdleInterval(double ms)
{
    if (!panelWindow_->isOpen())
        return;
    if (ms > 0)
        panelWindow_->startIdleTimer(float(ms));
    else
        panelWindow_->stopIdleTimer();
}

void BioImageDialogWindows::showImageWindows(bool on)
{
    std::vector<CameraImageWindowT*> windows{fullWindow_.get(), seqWindow_.get()};
    for (const auto& b : backWindows_)
        windows.push_back(b.get());
    for (CameraImageWindowT* w : windows) {
        if (!w || !w->isOpen())
            continue;
        if (on) {
            w->redraw();
            w->show();
        } else {
            w->hide();
        }
    }
}

void BioImageDialogWindows::setControlText(int tag, const QString& text)
{
    // A push button's text is its title (its string value would be its state).
    if (auto* b = qobject_cast<QPushButton*>(panelWindow_->viewWithTag(tag))) {
        b->setText(text);
        return;
    }
    panelWindow_->setString(tag, text);
}

void BioImageDialogWindows::setControlWarning(int tag, bool warning)
{
    if (QWidget* w = panelWindow_->viewWithTag(tag))
        w->setStyleSheet(warning ? QStringLiteral("color: red;") : QString());
}

QObject* BioImageDialogWindows::sheetParent() const
{
    return panelWindow_ ? panelWindow_->window() : nullptr;
}

void BioImageDialogWindows::setControlEnabled(int tag, bool on)
{
    panelWindow_->hiliteControl(tag, on);
}

void BioImageDialogWindows::setControlHighlighted(int tag, bool on)
{
    auto* b = qobject_cast<QAbstractButton*>(panelWindow_->viewWithTag(tag));
    if (!b)
        return;
    b->setDown(on);
    // Painted now: the caller may hold the main thread next, and a repaint queued for the
    // event loop would come only after it.
    b->repaint();
}

void BioImageDialogWindows::enableRunControls(bool busy)
{
    panelWindow_->enableRunControls(busy);
}

void BioImageDialogWindows::enableOtherPanelRunControls(bool busy)
{
    panelWindow_->enableRunControls(busy, false);
}

bool BioImageDialogWindows::isOpen() const
{
    return panelWindow_->isOpen();
}

bool BioImageDialogWindows::isVisible() const
{
    WindowNS* w = panelWindow_->window();
    return w && w->isVisibleNS();
}

void BioImageDialogWindows::frame(double* x, double* y, double* w, double* h) const
{
    // The content where the screen shows it, as the other windows store theirs: the outer frame
    // would add the window manager's border and title bar to what the record reads back.
    const rectT<double> r = windowT::getRect(panelWindow_.get(), 33);
    *x = r.o.x, *y = r.o.y, *w = r.s.x, *h = r.s.y;
}

CameraImageWindowT* BioImageDialogWindows::imageWindow(BioImageDialog::Part part) const
{
    return part == BioImageDialog::Part::FullImage ? fullWindow_.get()
           : part == BioImageDialog::Part::Sequence ? seqWindow_.get()
                                                    : nullptr;
}

void BioImageDialogWindows::bringToFront(BioImageDialog::Part part)
{
    if (part == BioImageDialog::Part::Panel) {
        if (!panelWindow_->isOpen())
            return;
        panelWindow_->show();
        panelWindow_->updateControls();
        windowT::select(panelWindow_.get());
        return;
    }
    auto& slot = part == BioImageDialog::Part::FullImage ? fullWindow_ : seqWindow_;
    if (!slot)
        slot = std::make_unique<CameraImageWindowT>(panel_, part);
    slot->redraw();
    slot->show();
    windowT::select(slot.get());
}

void BioImageDialogWindows::showImageWindow(BioImageDialog::Part part)
{
    if (part == BioImageDialog::Part::Panel)
        return;
    auto& slot = part == BioImageDialog::Part::FullImage ? fullWindow_ : seqWindow_;
    if (!slot)
        slot = std::make_unique<CameraImageWindowT>(panel_, part);
    // A window already up is drawn by the frame's refresh; only one just made or hidden is drawn
    // here, before it shows.
    if (!slot->window() || !slot->window()->isVisibleNS()) {
        slot->redraw();
        slot->show();
    }
}

void BioImageDialogWindows::setPanelVisible(bool on)
{
    if (on) {
        panelWindow_->windowT::show();
        panelWindow_->updateControls();
    } else {
        panelWindow_->hide();
    }
}

void BioImageDialogWindows::showBackground(int k, bool on)
{
    if (k < 0 || k >= 8)
        return;
    auto& slot = backWindows_[size_t(k)];
    if (!on) {
        if (slot)
            slot->hide();
        return;
    }
    if (!slot)
        slot = std::make_unique<CameraImageWindowT>(panel_, BioImageDialog::Part::FullImage, k);
    slot->redraw();
    slot->show();
}

CameraImageWindowT* BioImageDialogWindows::backgroundWindow(int k) const
{
    return k >= 0 && k < 8 ? backWindows_[size_t(k)].get() : nullptr;
}

void BioImageDialogWindows::showSidePanel()
{
    BioImageUtilDlg& side = BioImageUtilDlg::shared();
    if (!side.isOpen())
        return;
    // In front, never key: the panel and the image window keep the keyboard.
    if (WindowNS* w = side.window(); w && !w->isVisibleNS())
        w->orderFront();
}

void BioImageDialogWindows::refresh()
{
    panelWindow_->updateControls();
    panel_->focusControl.updateControls();
    if (fullWindow_)
        fullWindow_->redraw();
    // The other panel's take, focus, start and pop-ups follow this camera too (a camera held by
    // either panel greys them): a shown other panel is refreshed with this one.
    if (BioImageDialog* other = panel_->otherDialog(); other && other->isWindowVisible())
        if (auto* w = dynamic_cast<BioImageDialogWindows*>(other->window()))
            w->panelWindow()->updateControls();
}

namespace {

// The black windows that cover every screen while an exposure runs.
std::vector<std::unique_ptr<QWidget>>& screenCovers()
{
    static std::vector<std::unique_ptr<QWidget>> covers;
    return covers;
}

void coverScreens(bool dim)
{
    std::vector<std::unique_ptr<QWidget>>& covers = screenCovers();
    if (!dim) {
        covers.clear();
        return;
    }
    if (!covers.empty())
        return;
    for (QScreen* screen : QGuiApplication::screens()) {
        auto cover = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                                                            Qt::WindowDoesNotAcceptFocus);
        cover->setAttribute(Qt::WA_ShowWithoutActivating);
        cover->setObjectName(QStringLiteral("screenCover"));
        QPalette black = cover->palette();
        black.setColor(QPalette::Window, Qt::black);
        cover->setPalette(black);
        cover->setAutoFillBackground(true);
        cover->setGeometry(screen->geometry());
        // Each cover lies over its whole screen, whatever else is up.
        placementNS::leaveInPlace(cover.get());
        cover->show();
        covers.push_back(std::move(cover));
    }
}

// The record a camera's frame or run is saved as, for the record save panel: one frame goes to
// a "dtf" file, a run's frames to a "dts" file.
class CameraSaveRecord : public ElOp {
public:
    explicit CameraSaveRecord(const char* extension) : extension_(extension) {}
    const char* defaultExtension() const override { return extension_; }

private:
    const char* extension_;
};

// The file is asked for with the record save panel, whose compression box starts as the save
// switch and sets it: the frames are saved compressed or not as chosen there.
int64_t cameraRecordSavePanel(const char* extension, QString* path, bool* compress)
{
    CameraSaveRecord record(extension);
    if (!path->isEmpty())
        record.setFile(fileT(QUrl::fromLocalFile(*path)));
    fileT chosen;
    if (const statusT st = runElOpSaveAsPanel(&record, &chosen, false, compress); st != 0)
        return st;
    chosen.setupURL();
    if (!chosen.url.isLocalFile())
        return kErrCancel;
    *path = chosen.url.toLocalFile();
    return kNoErr;
}

int64_t cameraFullSavePanel(BioImageDialog&, QString* path, bool* compress)
{
    return cameraRecordSavePanel("dtf", path, compress);
}

int64_t cameraSeqFilePanel(BioImageDialog&, QString* path, bool* compress)
{
    return cameraRecordSavePanel("dts", path, compress);
}

} // namespace

void installCameraPanelWindows()
{
    BioImageDialog::screenDimmer() = coverScreens;
    BioImageDialog::controlKeyHeld() = [] { return bool(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier); };
    BioImageDialog::optionKeyHeld() = [] { return bool(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier); };
    if (!BioImageDialog::fullSavePanel())
        BioImageDialog::fullSavePanel() = cameraFullSavePanel;
    if (!BioImageDialog::seqFilePanel())
        BioImageDialog::seqFilePanel() = cameraSeqFilePanel;
    if (!nibNS::hasNib(kPanelNib))
        nibNS::registerNib(kPanelNib, buildPanel);
    installCameraPanelDialogs();
    BioImageUtilDlg::installImageHooks();
    BioImageDialog::windowFactory() = [](BioImageDialog& panel) -> std::unique_ptr<BioImageDialog::Window> {
        return std::make_unique<BioImageDialogWindows>(&panel);
    };
    // A run of selected pixels with the correlation bit opens the correlation window of its
    // stream, set to correlate.
    BioImageDialog::SeqImageT::correlationWindowOpener() = [](BioImageDialog::SeqImageT& s) {
        if (!s.panel || !s.panel->ensureWindow())
            return;
        if (auto* windows = dynamic_cast<BioImageDialogWindows*>(s.panel->window()))
            windows->openCorrelationWindow();
    };
    auto& host = BioImageDialog::FullImageT::commandHost();
    host.shiftHeld = [] { return bool(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier); };
    host.fullWindowCommand = [](BioImageDialog& panel, messageT& m) -> int64_t {
        auto* windows = dynamic_cast<BioImageDialogWindows*>(panel.window());
        CameraImageWindowT* w = windows ? windows->imageWindow(BioImageDialog::Part::FullImage) : nullptr;
        return w ? w->windowT::doCommand(&m) : kErrNotSupported;
    };
    // The cursor now shown: the application's override, else the one of the widget under the
    // mouse.
    host.pushCursor = [] {
        QCursor current = Qt::ArrowCursor;
        if (const QCursor* o = QGuiApplication::overrideCursor())
            current = *o;
        else if (const QWidget* under = QApplication::widgetAt(QCursor::pos()))
            current = under->cursor();
        cursorPush(&current);
    };
    host.popCursor = [] { cursorPop(); };
    host.showCursor = [](int64_t id) { cursorSet(cursorForID(id)); };
    // The full image's own option item: its mask, edited in its window. Cancel answers 257,
    // which the menu shows as nothing and the selected pixels made from the mask heed.
    host.fullOptionMenu = [](BioImageDialog& panel, int64_t tag) -> int64_t {
        return tag == 4065 ? editFullFrameMask(panel) : kErrNotSupported;
    };
    host.selectFullWindow = [](BioImageDialog& panel) {
        if (BioImageDialog::Window* w = panel.window())
            w->bringToFront(BioImageDialog::Part::FullImage);
    };
    // A new auto range of a camera sequence shows in the image side panel while the panel shows
    // that sequence.
    BioImageDialog::SeqImageT::sidePanelShowing() = [](const BioImage* image) -> UtilPanelControls* {
        BioImageUtilDlg& side = BioImageUtilDlg::shared();
        return image && side.currentImage() == image ? &side : nullptr;
    };
    // A camera image drawn another way (display mode, colour table, range from the side panel):
    // the window that shows it draws it again.
    BioImageOnline::displayChanged() = [](BioImageOnline* image) {
        auto* windows = image && image->owner ? dynamic_cast<BioImageDialogWindows*>(image->owner->window()) : nullptr;
        if (!windows)
            return;
        for (BioImageDialog::Part part : {BioImageDialog::Part::FullImage, BioImageDialog::Part::Sequence})
            if (CameraImageWindowT* w = windows->imageWindow(part); w && w->image() == image)
                w->redraw();
        for (int k = 0; k < 8; ++k)
            if (CameraImageWindowT* w = windows->backgroundWindow(k); w && w->image() == image)
                w->redraw();
    };
    // The ROI items of the full frame's context menu act on the sequence's ROIs as an image
    // window's do: the colour item asks the colour picker, and a ROI moved to the end tells every
    // window that the sequence's active ROI may have changed.
    host.roiContextHost = [](BioImageDialog& panel) {
        RoiContextHost roi;
        roi.pickColour = roiColourPicker();
        roi.redrawImage = [&panel] {
            if (panel.window())
                panel.window()->refresh();
        };
        roi.postToWindows = [&panel](int64_t code) {
            qvPostToWindows(code, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(&panel.seqImage))), 0);
        };
        roi.ratioDisplay = panel.fullImage.displayMode == 3;
        return roi;
    };
    // The copy's window owns it from the moment it opens.
    host.openDuplicate = [](std::unique_ptr<SeqImageOffline>& image) -> int64_t {
        const QString title = QStringLiteral("%1 copy").arg(QString::fromLatin1(image->dataID, qsizetype(strnlen(image->dataID, 10))));
        const statusT st = image->openWindow(1, title, nullptr, 1, -1, 0);
        if (st == 0) {
            image->setNeedsRedisplay();
            image.release()->handToItsWindow();
        }
        return st;
    };
}
