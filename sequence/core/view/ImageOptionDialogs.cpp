#include "sequence/core/view/ImageOptionDialogs.h"

#include "sequence/core/BioImageFilter.h"
#include "sequence/core/view/BioImageFilterDialog.h"
#include "sequence/core/view/BioImageFrameDrawing.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/core/view/Calc2imagesDialog.h"
#include "platform/gui/ControlActionNS.h"
#include "sequence/core/DerivedImages.h"
#include "ui/CursorNS.h"
#include "sequence/core/view/ImageOptionItems.h"
#include "sequence/core/view/ImageOptionWidgets.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/view/MaskSettingDialog.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEdit.h"
#include "ui/SlideTextEditNS.h"
#include "sequence/roi/ScaleBar.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/TimeStampFormat.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/windowList.h"
#include "ui/formBuilding.h"
#include "core/pref.h"
#include "platform/dispatch/qvWindowPost.h"
#include "core/saturatingCast.h"

#include <QCheckBox>
#include <QComboBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

WindowNS* optionDialogWindow(const char* title, QSizeF size)
{
    auto* w = new WindowNS(QRectF(QPointF(260, 280), size), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QString::fromLatin1(title));
    return w;
}

QPushButton* optionButton(const char* title, int64_t tag, WindowControllerNS* owner)
{
    auto* b = tagged(new QPushButton(QString::fromLatin1(title)), tag);
    b->setAutoDefault(false);
    setControlActionNS(b, "action:", owner);
    return b;
}

namespace {

constexpr const char* kLapseNib = "DialogBioImageLapseDisp";
constexpr const char* kRateNib = "DialogBioImageAnimateRate";
constexpr const char* kScaleNib = "DialogBioImageSetScale";
constexpr const char* kCrossMaskNib = "DialogBioImageCrossMask";
constexpr const char* kFloatImageNib = "DialogBioImageMakeFloatImage";
constexpr const char* kGapNib = "DialogBioImageGapCorrect";
constexpr const char* kTilingNib = "DialogBioImageTiling";
constexpr const char* kFrameIntervalNib = "DialogChangeFrameInterval";
constexpr int64_t kTimeStampChangedMessage = 31031;

QCheckBox* optionCheck(const char* title, int64_t tag, WindowControllerNS* owner)
{
    auto* box = tagged(new QCheckBox(QString::fromLatin1(title)), tag);
    setControlActionNS(box, "action:", owner);
    return box;
}

// A radio group of two cells, 1 and 2.
MatrixNS* optionRadios(const char* first, const char* second, int64_t tag, WindowControllerNS* owner)
{
    auto* m = tagged(new MatrixNS, tag);
    m->addCell(QString::fromLatin1(first), 0, 0, 1);
    m->addCell(QString::fromLatin1(second), 0, 1, 2);
    setControlActionNS(m, "action:", owner);
    return m;
}

WindowNS* buildLapseDisp(WindowControllerNS* owner)
{
    WindowNS* w = optionDialogWindow("Time Stamp", QSizeF(360, 300));
    auto* layout = new QVBoxLayout(w->contentView());
    layout->addWidget(optionCheck("show time stamp", 19, owner));
    auto* units = new QHBoxLayout;
    const char* names[] = {"days", "hours", "minutes", "seconds", "ms", "us"};
    for (int i = 0; i < 6; ++i)
        units->addWidget(optionCheck(names[i], 11 + i, owner));
    layout->addLayout(units);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("decimals")), 0, 0);
    grid->addWidget(tagged(new QLineEdit, 18), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("font size")), 1, 0);
    grid->addWidget(tagged(new QLineEdit, 5), 1, 1);
    grid->addWidget(optionRadios("left", "right", 7, owner), 2, 0, 1, 2);
    grid->addWidget(optionRadios("top", "bottom", 10, owner), 3, 0, 1, 2);
    grid->addWidget(optionButton("colour...", 20, owner), 4, 0);
    layout->addLayout(grid);
    addOkCancel(w, layout, owner);
    return w;
}

WindowNS* buildFrameInterval(WindowControllerNS* owner)
{
    WindowNS* w = optionDialogWindow("Change frame interval", QSizeF(340, 150));
    auto* layout = new QVBoxLayout(w->contentView());
    layout->addWidget(optionRadios("recorded frame times", "frame interval", 11, owner));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("interval")));
    row->addWidget(tagged(new QLineEdit, 10));
    layout->addLayout(row);
    addOkCancel(w, layout, owner);
    return w;
}

WindowNS* buildAnimateRate(WindowControllerNS* owner)
{
    WindowNS* w = optionDialogWindow("Animation Rate", QSizeF(300, 120));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("frames per second")));
    auto* field = tagged(new QLineEdit, 5);
    setControlActionNS(field, "action:", owner);
    row->addWidget(field);
    row->addWidget(optionButton("as fast as possible", 7, owner));
    layout->addLayout(row);
    addOkCancel(w, layout, owner);
    return w;
}

WindowNS* buildScale(WindowControllerNS* owner)
{
    WindowNS* w = optionDialogWindow("Scale", QSizeF(340, 280));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    // The pixel size greys the switch out and the label switch shows the font size: both act.
    grid->addWidget(new QLabel(QStringLiteral("pixel size (um)")), 0, 0);
    auto* pixel = tagged(new QLineEdit, 6);
    setControlActionNS(pixel, "action:", owner);
    // Leaving the field (Tab, a click elsewhere) counts as well as Return.
    QObject::connect(pixel, &QLineEdit::editingFinished, pixel, [pixel] {
        if (pixel->isVisible())
            sendControlActionNS(pixel);
    });
    grid->addWidget(pixel, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("scale length (um)")), 1, 0);
    grid->addWidget(tagged(new QLineEdit, 7), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("line width")), 2, 0);
    grid->addWidget(tagged(new QLineEdit, 13), 2, 1);
    grid->addWidget(optionCheck("show label", 26, owner), 3, 0, 1, 2);
    grid->addWidget(tagged(new QLabel(QStringLiteral("font size")), 11), 4, 0);
    grid->addWidget(tagged(new QLineEdit, 12), 4, 1);
    layout->addLayout(grid);
    layout->addWidget(optionCheck("show scale bar", 9, owner));
    layout->addWidget(optionRadios("left", "right", 15, owner));
    layout->addWidget(optionRadios("top", "bottom", 17, owner));
    layout->addWidget(optionButton("colour...", 10, owner));
    addOkCancel(w, layout, owner);
    return w;
}

WindowNS* buildCrossMask(WindowControllerNS* owner)
{
    WindowNS* w = optionDialogWindow("Cross-mask", QSizeF(320, 130));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* row = new QHBoxLayout;
    auto* choice = tagged(new QComboBox, 3);
    choice->addItem(QStringLiteral("F2 masks F1"));
    choice->addItem(QStringLiteral("F1 masks F2"));
    row->addWidget(choice);
    row->addWidget(new QLabel(QStringLiteral(">=")));
    row->addWidget(tagged(new QLineEdit, 6));
    layout->addLayout(row);
    addOkCancel(w, layout, owner);
    return w;
}

// Pop-up 4 (item 1 the current frame, item 2 a range), fields 6 and 8 for the range with label 7.
WindowNS* buildFloatImage(WindowControllerNS* owner)
{
    WindowNS* w = optionDialogWindow("Floating point pixel image", QSizeF(320, 130));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* choice = tagged(new QComboBox, 4);
    choice->addItem(QStringLiteral("current frame"));
    choice->addItem(QStringLiteral("frames"));
    setControlActionNS(choice, "action:", owner);
    layout->addWidget(choice);
    auto* row = new QHBoxLayout;
    row->addWidget(tagged(new QLineEdit, 6));
    row->addWidget(tagged(new QLabel(QStringLiteral("to")), 7));
    row->addWidget(tagged(new QLineEdit, 8));
    layout->addLayout(row);
    addOkCancel(w, layout, owner);
    return w;
}

// Two number fields that act on Return, with OK and Cancel.
WindowNS* buildPairDialog(WindowControllerNS* owner, const char* title, const char* first, int64_t firstTag,
                          const char* second, int64_t secondTag)
{
    WindowNS* w = optionDialogWindow(title, QSizeF(300, 120));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    const struct {
        const char* label;
        int64_t tag;
    } rows[] = {{first, firstTag}, {second, secondTag}};
    for (int i = 0; i < 2; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(rows[i].label)), i, 0);
        auto* field = tagged(new QLineEdit, rows[i].tag);
        setControlActionNS(field, "action:", owner);
        grid->addWidget(field, i, 1);
    }
    layout->addLayout(grid);
    addOkCancel(w, layout, owner);
    return w;
}

// The gap is nudged pixel by pixel while watching the picture: both fields slide with the mouse
// and the wheel by whole pixels, within -10000 to 10000, and each step acts at once.
WindowNS* buildGapCorrect(WindowControllerNS* owner)
{
    WindowNS* w = optionDialogWindow("Gap between F1 and F2", QSizeF(300, 120));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    const struct {
        const char* label;
        int64_t tag;
    } rows[] = {{"x (pixels)", 4}, {"y (pixels)", 6}};
    for (int i = 0; i < 2; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(rows[i].label)), i, 0);
        auto* field = tagged(new SlideTextEditNS, rows[i].tag);
        SlideTextEdit* te = field->slideTextEdit();
        te->integerValues = true;
        te->linearStep = true;
        te->step = 1.0f;
        te->minValue = -10000;
        te->maxValue = 10000;
        grid->addWidget(field, i, 1);
    }
    layout->addLayout(grid);
    addOkCancel(w, layout, owner);
    return w;
}

WindowNS* buildTiling(WindowControllerNS* owner)
{
    return buildPairDialog(owner, "Tiling", "x overlap", 3, "y overlap", 4);
}

// A field's whole number within the range (what is not a number reads 0).
int64_t optionFieldInteger(dialogT& d, int64_t tag, int64_t low, int64_t high)
{
    const double v = d.getDouble(tag);
    return std::isfinite(v) ? int64_t(std::clamp(std::trunc(v), double(low), double(high))) : 0;
}

void optionRedraw(SeqImageOnDisk* image)
{
    image->dispBufferStale = true;
    image->redrawView(nullptr);
}

void registerOptionNibs()
{
    static const bool done = [] {
        nibNS::registerNib(QString::fromLatin1(kLapseNib), buildLapseDisp);
        nibNS::registerNib(QString::fromLatin1(kRateNib), buildAnimateRate);
        nibNS::registerNib(QString::fromLatin1(kScaleNib), buildScale);
        nibNS::registerNib(QString::fromLatin1(kCrossMaskNib), buildCrossMask);
        nibNS::registerNib(QString::fromLatin1(kFloatImageNib), buildFloatImage);
        nibNS::registerNib(QString::fromLatin1(kGapNib), buildGapCorrect);
        nibNS::registerNib(QString::fromLatin1(kTilingNib), buildTiling);
        nibNS::registerNib(QString::fromLatin1(kFrameIntervalNib), buildFrameInterval);
        return true;
    }();
    (void)done;
}

// An integer field read back and kept in range (what is not a number reads 0).
int32_t optionClampedInt(dialogT& d, int64_t tag, int32_t low, int32_t high)
{
    const double v = d.getDouble(tag);
    if (!std::isfinite(v))
        return low;
    return int32_t(std::clamp(std::trunc(v), double(low), double(high)));
}

bool pickColour16(const QString& prompt, uint16_t rgb[3])
{
    QColor c = QColor::fromRgba64(rgb[0], rgb[1], rgb[2]);
    if (!imageColourPicker() || !imageColourPicker()(prompt, &c))
        return false;
    const QRgba64 v = c.rgba64();
    rgb[0] = v.red();
    rgb[1] = v.green();
    rgb[2] = v.blue();
    return true;
}

} // namespace

std::function<bool(const QString&, QColor*)>& imageColourPicker()
{
    static std::function<bool(const QString&, QColor*)> picker = [](const QString& prompt, QColor* colour) {
        const QColor c = QColorDialog::getColor(*colour, nullptr, prompt);
        if (!c.isValid())
            return false;
        *colour = c;
        return true;
    };
    return picker;
}

statusT timeStampDialogWith(TimeStampFormat& r, const ImageDialogPass& pass)
{
    registerOptionNibs();
    dialogT d(kLapseNib);
    if (!d.isOpen())
        return kErrGeneral;
    d.setInt(7, r.leftAligned ? 1 : 2);
    d.setInt(10, r.atTop ? 1 : 2);
    d.turnControl(19, r.show, true);
    d.setInt(5, std::clamp(r.fontSize, 2, 96));
    const bool units[6] = {r.days, r.hours, r.minutes, r.seconds, r.milliseconds, r.microseconds};
    for (int i = 0; i < 6; ++i)
        d.turnControl(11 + i, units[i], true);
    d.setInt(18, std::clamp(r.decimals, 0, 10));
    uint16_t colour[3] = {r.color[0], r.color[1], r.color[2]};
    for (;;) {
        const int64_t item = pass(d);
        if (item == 2)
            return kErrCancel;
        if (item == 20)
            pickColour16(QString(), colour);
        if (item == 1)
            break;
    }
    r.show = d.isControlOn(19);
    r.fontSize = optionClampedInt(d, 5, 2, 96);
    bool* fields[6] = {&r.days, &r.hours, &r.minutes, &r.seconds, &r.milliseconds, &r.microseconds};
    for (int i = 0; i < 6; ++i)
        *fields[i] = d.isControlOn(11 + i);
    r.leftAligned = d.getInt(7) == 1;
    r.atTop = d.getInt(10) == 1;
    r.decimals = optionClampedInt(d, 18, 0, 10);
    std::copy(colour, colour + 3, r.color);
    return 0;
}

statusT frameIntervalDialogWith(SeqImageOnDisk* image, const ImageDialogPass& pass)
{
    if (!image)
        return kErrGeneral;
    registerOptionNibs();
    dialogT d(kFrameIntervalNib);
    if (!d.isOpen())
        return kErrGeneral;
    const bool assigned = image->lapseIntervalSet && image->lapseInterval > 0;
    d.setInt(11, assigned ? 2 : 1);
    if (assigned) {
        d.setInt(10, int32_t(std::min<int64_t>(image->lapseInterval, INT32_MAX)));
    } else if (image->frameCount >= 2 && image->timeUnitMs > 0 && image->hasFrameTimes()) {
        // The field holds the interval in the image's time units, the unit OK takes it in: the
        // recorded interval offered in seconds would, confirmed as offered, make frames of a
        // millisecond clock a thousand times too close. Frames without times offer none.
        const double units = (image->frameTimeSec(1) - image->frameTimeSec(0)) / image->timeUnitMs;
        if (units >= 1 && std::isfinite(units))
            d.setInt(10, saturatingTrunc<int32_t>(units));
    }
    for (;;) {
        const int64_t item = pass(d);
        if (item == 2)
            return 0;
        if (item != 1)
            continue;
        const double typed = d.getDouble(10);
        const int64_t last = std::max<int64_t>(image->frameCount - 1, 0);
        const double lastBefore = image->plotTimeOfFrame(last);
        if (d.getInt(11) == 1 || !std::isfinite(typed) || typed < 1) {
            image->lapseIntervalSet = false;
        } else {
            image->setLapseInterval(saturatingTrunc<int64_t>(typed));
        }
        // The plots take their times from the frame times again. Their shared time range held
        // the old times (or frame numbers): it spans the recording anew, and they redraw.
        if (image->plotTimeOfFrame(last) != lastBefore) {
            image->spanPlotTimeRange();
            image->sendToChildWindows(31052);
        }
        image->sendToChildWindows(31047);
        image->headerNeedsSaving = true;
        return 0;
    }
}

statusT animationRateDialogWith(float& rate, const ImageDialogPass& pass)
{
    registerOptionNibs();
    dialogT d(kRateNib);
    if (!d.isOpen())
        return kErrGeneral;
    d.setStringf(5, "%.2f", double(rate));
    for (;;) {
        const double v = d.getDouble(5);
        d.hiliteControl(7, v > 0);
        const int64_t item = pass(d);
        if (item == 7) {
            d.setString(5, QStringLiteral("0"));
        } else if (item == 1) {
            const double stored = d.getDouble(5);
            if (std::isfinite(stored))
                rate = float(stored);
            return 0;
        } else if (item == 2) {
            return 0;
        }
    }
}

// A number field that shows a stored size rounded: unless its text was changed, the exact stored
// value counts (pressing OK does not round a calibration); a text that is not a number reads 0.
static double typedOrShown(dialogT& d, int64_t tag, const QString& shown, float stored)
{
    if (d.getString(tag) == shown)
        return double(stored);
    const double v = d.getDouble(tag);
    return std::isfinite(v) ? v : 0.0;
}

statusT scaleBarDialogWith(ScaleBarRec& bar, const ImageDialogPass& pass, WindowNS* imageWindow)
{
    registerOptionNibs();
    dialogT d(kScaleNib);
    if (!d.isOpen())
        return kErrGeneral;
    const QString pixelShown = QString::asprintf("%.3f", double(bar.pixelSize));
    const QString lengthShown = QString::asprintf("%.1f", double(bar.length));
    d.setString(6, pixelShown);
    d.setString(7, lengthShown);
    d.turnControl(9, bar.show, true);
    d.turnControl(26, bar.showLabel, true);
    d.setInt(12, bar.fontSize);
    d.setInt(13, bar.lineWidth);
    d.setInt(15, bar.left ? 1 : 2);
    d.setInt(17, bar.top ? 1 : 2);
    if (imageWindow)
        d.window()->beginSheetOn(imageWindow);
    uint16_t colour[3] = {bar.colour[0], bar.colour[1], bar.colour[2]};
    for (;;) {
        // No bar without a pixel size: its switch waits for one.
        d.hiliteControl(9, typedOrShown(d, 6, pixelShown, bar.pixelSize) > 0);
        d.showControls(d.isControlOn(26), 11, 12);
        const int64_t item = pass(d);
        if (item == 2)
            return kErrCancel;
        if (item == 10)
            pickColour16(QString(), colour);
        if (item == 1)
            break;
    }
    bar.show = d.isControlOn(9);
    bar.pixelSize = float(typedOrShown(d, 6, pixelShown, bar.pixelSize));
    bar.length = float(typedOrShown(d, 7, lengthShown, bar.length));
    bar.fontSize = optionClampedInt(d, 12, 0, 127);
    bar.showLabel = d.isControlOn(26);
    bar.lineWidth = optionClampedInt(d, 13, 1, 31);
    bar.left = d.getInt(15) == 1;
    bar.top = d.getInt(17) == 1;
    std::copy(colour, colour + 3, bar.colour);
    return 0;
}

statusT crossMaskDialogWith(double* threshold, bool* maskIsF2, const ImageDialogPass& pass)
{
    registerOptionNibs();
    dialogT d(kCrossMaskNib);
    if (!d.isOpen())
        return kErrGeneral;
    d.setInt(3, 1);
    d.setString(6, QStringLiteral("0"));
    for (;;) {
        const int64_t item = pass(d);
        if (item == 2)
            return kErrCancel;
        if (item == 1)
            break;
    }
    *threshold = d.getDouble(6);
    *maskIsF2 = d.getInt(3) == 1;
    return 0;
}

statusT floatImageDialogWith(SeqImageOnDisk* image, const ImageDialogPass& pass)
{
    // A one-channel recording's F2 planes are reference frames, not data: the first counts with
    // the leading extra frames, and neither counts as a data frame.
    const bool oneChannel = image->chanN == 1;
    const int64_t firstF2 = oneChannel && image->stored.firstF2 ? 1 : 0;
    const int64_t lastF2 = oneChannel && image->stored.lastF2 != 0 ? 1 : 0;
    const int64_t extra = image->leadingExtraFrames() + firstF2;
    const int64_t planes = image->frameCount;
    const int64_t dataFrames = planes - extra - lastF2;
    if (dataFrames <= 0)
        return kErrGeneral;
    registerOptionNibs();
    dialogT d(kFloatImageNib);
    if (!d.isOpen())
        return kErrGeneral;
    d.hiliteControl(4, dataFrames != 1);
    d.showControl(6, dataFrames >= 2);
    d.showControl(7, dataFrames >= 2);
    d.showControl(8, dataFrames >= 2);
    d.setInt(6, extra + 1);
    d.setInt(8, planes - lastF2);
    int64_t item = 0;
    do
        item = pass(d);
    while (item != 1 && item != 2);
    if (item != 1)
        return 0;
    int64_t first = image->currentFrame, last = image->currentFrame;
    if (d.getInt(4) != 1) {
        // Typed 1-based; a range beyond the planes is cut to them, a reversed one is one frame.
        first = std::clamp<int64_t>(int64_t(d.getInt(6)) - 1, 0, planes - 1);
        last = std::clamp<int64_t>(int64_t(d.getInt(8)) - 1, first, planes - 1);
    }
    return makeFloatImage(image, first, last);
}

statusT gapCorrectionDialogWith(SeqImageOnDisk* image, const ImageDialogPass& pass)
{
    registerOptionNibs();
    dialogT d(kGapNib);
    if (!d.isOpen())
        return kErrGeneral;
    const double savedX = image->stored.gapCorrectX, savedY = image->stored.gapCorrectY;
    d.setStringf(4, "%ld", long(saturatingTrunc<int64_t>(savedX)));
    d.setStringf(6, "%ld", long(saturatingTrunc<int64_t>(savedY)));
    for (;;) {
        const int64_t item = pass(d);
        if (item == 4 || item == 6) {
            (item == 4 ? image->stored.gapCorrectX : image->stored.gapCorrectY) =
                double(optionFieldInteger(d, item, -10000, 10000));
            optionRedraw(image);
        } else if (item == 2) {
            image->stored.gapCorrectX = savedX;
            image->stored.gapCorrectY = savedY;
            optionRedraw(image);
            return 0;
        } else if (item == 1) {
            // A value typed without Return counts too.
            image->stored.gapCorrectX = double(optionFieldInteger(d, 4, -10000, 10000));
            image->stored.gapCorrectY = double(optionFieldInteger(d, 6, -10000, 10000));
            optionRedraw(image);
            return 0;
        }
    }
}

statusT tilingDialogWith(SeqImageOnDisk* image, const ImageDialogPass& pass, WindowNS* imageWindow)
{
    registerOptionNibs();
    Pref boundary(QStringLiteral("BioImage_showSubrectBoundary"));
    const QVariant savedBoundary = boundary.value();
    boundary.setValue(true);
    image->redrawView(nullptr);
    statusT result = 0;
    {
        dialogT d(kTilingNib);
        if (!d.isOpen()) {
            result = kErrGeneral;
        } else {
            const int savedX = image->stored.tileOverlapX, savedY = image->stored.tileOverlapY;
            // Another overlap moves the tiles: the frame follows the mosaic they make.
            auto redrawTiles = [image] {
                image->fitFrameToTiles();
                optionRedraw(image);
            };
            d.setInt(3, savedX);
            d.setInt(4, savedY);
            // Below the image window, where the tiles being moved stay in sight.
            if (imageWindow)
                moveWindowSideBySide(d.window(), imageWindow, 1, 0, false);
            for (bool done = false; !done;) {
                const int64_t item = pass(d);
                if (item == 3 || item == 4) {
                    (item == 3 ? image->stored.tileOverlapX : image->stored.tileOverlapY) =
                        int(optionFieldInteger(d, item, -100000, 100000));
                    redrawTiles();
                } else if (item == 2) {
                    image->stored.tileOverlapX = savedX;
                    image->stored.tileOverlapY = savedY;
                    redrawTiles();
                    result = kErrCancel;
                    done = true;
                } else if (item == 1) {
                    // An overlap typed and then OK clicked (or Return, which presses OK) counts:
                    // the fields act on Return only, which the dialog's default button takes.
                    image->stored.tileOverlapX = int(optionFieldInteger(d, 3, -100000, 100000));
                    image->stored.tileOverlapY = int(optionFieldInteger(d, 4, -100000, 100000));
                    redrawTiles();
                    done = true;
                }
            }
        }
    }
    boundary.setValue(savedBoundary);
    image->redrawView(nullptr);
    return result;
}

std::function<void(std::unique_ptr<SeqImageOnDisk>, const QString&)>& derivedImageShower()
{
    static std::function<void(std::unique_ptr<SeqImageOnDisk>, const QString&)> shower;
    return shower;
}

statusT doImageOptionCommandWith(SeqImageOnDisk* image, BioImageView* view, int64_t tag, const ImageDialogPass& pass)
{
    cursorSet(arrowCursor());
    switch (tag) {
    case 4032:
        if (timeStampDialogWith(timeStampFormat(), pass) == 0)
            qvPostToWindows(kTimeStampChangedMessage);
        return 0;
    case 4033:
        animationRateDialogWith(imageWindowSettings().animationRate, pass);
        return 0;
    case 4042:
        if (!image)
            return 270;
        gapCorrectionDialogWith(image, pass);
        return 0;
    case 4043:
        return image ? tilingDialogWith(image, pass, view ? WindowNS::windowOf(view) : nullptr) : 270;
    case 4065:
        if (image)
            editImageMask(image, view);
        return 0;
    case 4039:
        // Frame intervals mean nothing with one frame.
        if (!image || image->frameCount < 2)
            return 0;
        return frameIntervalDialogWith(image, pass);
    case 4044: {
        auto* offline = dynamic_cast<SeqImageOffline*>(image);
        SeqImageOffline::RefImage* ref = offline ? offline->referenceImage() : nullptr;
        if (!ref)
            return 270;
        const statusT st = ref->openReferenceImage();
        // What the reference image holds is written back with the header, whatever happened.
        offline->headerNeedsSaving = true;
        return st;
    }
    case 4145: {
        if (!image)
            return 270;
        ScaleBarRec bar = bioImageDrawing::scaleBarOf(image);
        const statusT st = scaleBarDialogWith(bar, pass, view ? WindowNS::windowOf(view) : nullptr);
        if (st == 0) {
            scaleBarToParam(bar, image->stored.scaleParams);
            image->scaleLength = bar.length;
            image->pixelSizeUm = bar.pixelSize;
            image->redrawView(nullptr);
            image->paramsChanged = true;
        }
        return st;
    }
    case 4069:
        return image ? calc2imagesDialogWith(image, image->windowTitle, calc2imagesCandidates(), pass) : 270;
    case 4070:
        return image ? bioImageFilterDialogWith(image, pass) : 270;
    case 4150:
        return image ? floatImageDialogWith(image, pass) : 270;
    case 4151:
    case 4152:
    case 4071: {
        if (!image)
            return 270;
        std::unique_ptr<SeqImageOnDisk> made;
        statusT st = 0;
        QString title;
        if (tag == 4151) {
            st = makeReversedImage(image, made);
            title = (image->windowTitle.isEmpty() ? image->dataIDString() : image->windowTitle) + QStringLiteral(" rev");
        } else if (tag == 4152) {
            st = makeF1F2Image(image, made);
            title = image->dataIDString() + QStringLiteral(" f1/f2");
        } else {
            if (image->chanN < 2)
                return 0;
            double threshold = 0;
            bool maskIsF2 = true;
            if (crossMaskDialogWith(&threshold, &maskIsF2, pass) != 0)
                return 0;
            st = makeCrossMaskImage(image, threshold, maskIsF2, made);
            title = image->dataIDString() + QStringLiteral(" crossmask");
        }
        if (st == 0 && made && derivedImageShower())
            derivedImageShower()(std::move(made), title);
        return st;
    }
    default: {
        const statusT st = doImageOptionItemWith(image, view, tag, pass);
        return st != kErrNotSupported ? st : runSettingCommand(image, tag);
    }
    }
}

statusT doImageOptionCommand(SeqImageOnDisk* image, BioImageView* view, int64_t tag)
{
    return doImageOptionCommandWith(image, view, tag, [](dialogT& d) { return d.runModalLoop(false); });
}
