#include "sequence/core/view/MaskSettingDialog.h"

#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/view/BioImageView.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/CursorNS.h"
#include "sequence/core/view/ImageOptionDialogs.h"
#include "platform/gui/ModalLoopNS.h"
#include "ui/QVControl.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/formBuilding.h"
#include "ui/messageT.h"
#include "core/pref.h"
#include "core/saturatingCast.h"
#include "core/trackingRectT.h"
#include "ui/windowList.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr const char* kMaskNib = "DialogBioImageSettingMask";
constexpr int64_t kFrameChangedCommand = 31037;
// The channel's own display mode: F1, F2, F3, F4, F5.
constexpr int kMaskChannelModes[5] = {1, 2, 7, 12, 18};

// A check box bound to a boolean preference.
QCheckBox* maskPrefCheck(const char* title, const char* key)
{
    auto* box = new QCheckBox(QString::fromLatin1(title));
    const QString k = QString::fromLatin1(key);
    box->setChecked(Pref(k).getBool(false));
    QObject::connect(box, &QCheckBox::toggled, box, [k](bool on) { Pref(k).setValue(on); });
    return box;
}

// A number field bound to a numeric preference (C-locale number; what is not a number is left).
QLineEdit* maskPrefNumber(const char* key, float defaultValue)
{
    const QString k = QString::fromLatin1(key);
    auto* field = new QLineEdit(QString::number(double(Pref(k).floatValue(defaultValue)), 'g', 6));
    field->setMaximumWidth(70);
    QObject::connect(field, &QLineEdit::textEdited, field, [k](const QString& text) {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (ok && std::isfinite(v))
            Pref(k).setValue(v);
    });
    return field;
}

WindowNS* buildMaskSettings(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(240, 300), QSizeF(330, 430)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Mask"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto button = [owner](const char* title, int64_t tag) {
        auto* b = tagged(new QPushButton(QString::fromLatin1(title)), tag);
        b->setAutoDefault(false);
        setControlActionNS(b, "action:", owner);
        return b;
    };

    // Painting: box or pen, eraser and pencil size.
    auto* paint = new QGridLayout;
    auto* boxRadio = new QRadioButton(QStringLiteral("box"));
    auto* penRadio = new QRadioButton(QStringLiteral("pen"));
    auto* group = new QButtonGroup(w->contentView());
    group->addButton(boxRadio, 0);
    group->addButton(penRadio, 1);
    (BioImageMask::boxOrPenPref() == 1 ? penRadio : boxRadio)->setChecked(true);
    QObject::connect(group, &QButtonGroup::idClicked, group,
                     [](int id) { Pref(QStringLiteral("BioImageMask_boxOrPen")).setValue(id); });
    paint->addWidget(boxRadio, 0, 0);
    paint->addWidget(penRadio, 0, 1);
    paint->addWidget(maskPrefCheck("eraser", "BioImageMask_isEraserMode"), 0, 2);
    paint->addWidget(new QLabel(QStringLiteral("pencil size (pixels)")), 1, 0, 1, 2);
    paint->addWidget(maskPrefNumber("BioImageMask_pencilSize", 1), 1, 2);
    layout->addLayout(paint);

    // Threshold: value, channel and the button.
    auto* thres = new QHBoxLayout;
    thres->addWidget(button("threshold", 4));
    thres->addWidget(new QLabel(QStringLiteral("<=")));
    auto* value = tagged(new QLineEdit, 30);
    value->setMaximumWidth(80);
    thres->addWidget(value);
    thres->addWidget(tagged(new QLabel(QStringLiteral("channel")), 32));
    auto* channel = tagged(new QComboBox, 31);
    setControlActionNS(channel, "action:", owner);
    thres->addWidget(channel);
    layout->addLayout(thres);

    // Whole-mask operations and their sizes.
    auto* ops = new QGridLayout;
    ops->addWidget(button("clear", 5), 0, 0);
    ops->addWidget(button("grow", 100), 0, 1);
    ops->addWidget(button("shrink", 101), 0, 2);
    ops->addWidget(new QLabel(QStringLiteral("size")), 1, 0);
    ops->addWidget(maskPrefNumber("BioImageMask_erodeSizePix", 10), 1, 1);
    ops->addWidget(new QLabel(QStringLiteral("pixels /")), 1, 2);
    ops->addWidget(maskPrefNumber("BioImageMask_erodeSizeUm", 3.0f), 1, 3);
    ops->addWidget(new QLabel(QStringLiteral("um")), 1, 4);
    ops->addWidget(maskPrefCheck("in pixels", "BioImageMask_erodePix"), 2, 1, 1, 3);
    ops->addWidget(button("outside particles", 33), 3, 0, 1, 2);
    ops->addWidget(button("largest background", 34), 3, 2, 1, 3);
    ops->addWidget(button("all but ROI edges", 35), 4, 0, 1, 2);
    ops->addWidget(new QLabel(QStringLiteral("width")), 5, 0);
    ops->addWidget(maskPrefNumber("BioImageMask_excludingROIedge_wPix", 10), 5, 1);
    ops->addWidget(new QLabel(QStringLiteral("pixels /")), 5, 2);
    ops->addWidget(maskPrefNumber("BioImageMask_excludingROIedge_wUm", 3.0f), 5, 3);
    ops->addWidget(new QLabel(QStringLiteral("um")), 5, 4);
    ops->addWidget(maskPrefCheck("in pixels", "BioImageMask_excludingROIedge_isPix"), 6, 1, 1, 3);
    layout->addLayout(ops);

    auto* info = new QHBoxLayout;
    info->addWidget(new QLabel(QStringLiteral("masked pixels:")));
    info->addWidget(tagged(new QLabel(QStringLiteral("0")), 16));
    info->addStretch(1);
    info->addWidget(tagged(new QLineEdit, 20));
    info->addWidget(button("colour", 102));
    layout->addLayout(info);
    addOkCancel(w, layout, owner);
    return w;
}

// Whether an event to `receiver` is one of `window`'s: the window, a widget in it, or a pop-up
// it opened (the list of one of its pop-up menus).
bool maskEventOfWindow(QObject* receiver, const QWidget* window)
{
    if (!window)
        return false;
    for (QWidget* w = windowWidgetOfNS(receiver); w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w == window)
            return true;
    return false;
}

// The sub-region holding a binned pixel position, with its rectangle; -1 for none.
int64_t maskRegionAt(BioImage& image, vec2<double> pixel, rectT<double>* rect)
{
    const vec2<int> p(saturatingTrunc<int>(pixel.x), saturatingTrunc<int>(pixel.y));
    const int64_t n = std::min<int64_t>(image.subregionCount(), 4096);
    for (int64_t k = 0; k < n; ++k) {
        const rectT<int> q = image.subregionRect(k);
        const int64_t qx = int64_t(q.o.x) + std::min(q.s.x, 0), qy = int64_t(q.o.y) + std::min(q.s.y, 0);
        if (p.x >= qx && p.y >= qy && p.x < qx + std::abs(q.s.x) && p.y < qy + std::abs(q.s.y)) {
            *rect = rectT<double>(q.o.x, q.o.y, q.s.x, q.s.y);
            return k;
        }
    }
    return -1;
}

vec2<int> maskTruncPixel(vec2<double> p) { return {saturatingTrunc<int>(p.x), saturatingTrunc<int>(p.y)}; }

// A file-backed sequence in its image view.
class SeqMaskTarget : public MaskEditTarget {
public:
    SeqMaskTarget(SeqImageOnDisk* image, BioImageView* view) : image_(image), view_(view) {}
    BioImage& image() override { return *image_; }
    int64_t commandWord() const override { return int64_t(reinterpret_cast<intptr_t>(image_)); }
    int64_t channelCount() const override { return image_->chanN; }
    int64_t frame() const override { return image_->currentFrame; }
    int64_t currentZ() const override { return image_->currentZslice(); }
    int64_t zCount() const override { return image_->zCount; }
    int displayMode() const override { return image_->getDispMode(); }
    statusT setDisplayMode(int mode) override { return image_->setDispMode(mode); }
    int firstShownChannel() const override { return image_->dispModeChannels(image_->getDispMode(), 0).first; }
    double displayMinimum() const override { return image_->curDispRecord->dispMin; }
    bool channelDisplayMinimum(int channel, int mode, double* value) const override
    {
        const DispLutRecord* rec = image_->dispModeLutRecord(channel, mode);
        if (rec)
            *value = rec->dispMin;
        return rec != nullptr;
    }
    void redraw(bool stale) override
    {
        if (stale)
            image_->dispBufferStale = true;
        image_->redrawView(nullptr);
    }
    MaskParticleOverlay particleOverlay(int channel) override
    {
        return MaskEditRun::particleOverlaySource() ? MaskEditRun::particleOverlaySource()(image_, channel)
                                                    : MaskParticleOverlay{};
    }
    int64_t roiCount() const override { return image_->roiList.count(); }
    void roiOutlines(std::vector<std::vector<vec2<double>>>* outlines, int64_t* width, int64_t* height) override
    {
        const int bx = std::max(1, image_->binning.x), by = std::max(1, image_->binning.y);
        // Laid on the frame plane 0 of the mask covers: the first stored sub-region (a camera
        // sub-region's frame, narrower than the sensor's), whose corner is its first pixel. A
        // sparse-pixel image keeps the binned frame.
        const rectT<int> F = image_->fullRect;
        rectT<int> frame(0, 0, std::abs(F.s.x) / bx, std::abs(F.s.y) / by);
        if (!image_->isSparse() && image_->subregionCount() >= 1) {
            const rectT<int> stored = image_->subregionRect(0);
            frame = rectT<int>(stored.minX(), stored.minY(), std::abs(stored.s.x), std::abs(stored.s.y));
        }
        for (int64_t k = 0; k < image_->roiList.count(); ++k) {
            const Roi* roi = image_->roiList.elementAt(k);
            if (!roi)
                continue;
            std::vector<vec2<double>> poly = roi->polygonAt(image_->ovalRois, image_->currentFrame, false);
            for (vec2<double>& v : poly)
                v = vec2<double>(v.x / bx - frame.o.x, v.y / by - frame.o.y);
            outlines->push_back(std::move(poly));
        }
        *width = frame.s.x;
        *height = frame.s.y;
    }
    double pixelSizeUm() const override { return image_->pixelSizeUm; }
    vec2<int> binning() const override { return image_->binning; }

    QWidget* eventWidget() const override { return view_ ? view_->viewport() : nullptr; }
    WindowNS* window() const override { return view_ ? WindowNS::windowOf(view_) : nullptr; }
    bool isVisible(vec2<double> viewPos) const override
    {
        return view_ && view_->viewport()->rect().contains(QPoint(saturatingTrunc<int>(std::floor(viewPos.x)),
                                                                  saturatingTrunc<int>(std::floor(viewPos.y))));
    }
    vec2<double> viewPosToPixel(vec2<double> viewPos) const override
    {
        return view_ ? view_->viewPosToPixel(viewPos) : viewPos;
    }
    // The view draws one binned pixel per zoom step, the pixels the sub-regions count in: a box
    // paints the binned pixels its outline covers on the screen, so the binning is not taken off
    // a second time (on a 2 x 2 binned image it painted a quarter of the box).
    void boxScale(double* zoom, double* aspect, vec2<int>* bin) const override
    {
        *zoom = image_->magnification;
        *aspect = image_->stored.yRatio > 0 ? image_->stored.yRatio : 100.0;
        *bin = vec2<int>(1, 1);
    }
    void boxMoved(const rectT<double>& old, const rectT<double>& box) override
    {
        const double x0 = std::min(old.minX(), box.minX()) - 2, y0 = std::min(old.minY(), box.minY()) - 2;
        const double x1 = std::max(old.maxX(), box.maxX()) + 2, y1 = std::max(old.maxY(), box.maxY()) + 2;
        view_->viewport()->update(QRect(saturatingTrunc<int>(std::floor(x0)), saturatingTrunc<int>(std::floor(y0)),
                                        saturatingTrunc<int>(std::ceil(x1 - x0)) + 1,
                                        saturatingTrunc<int>(std::ceil(y1 - y0)) + 1));
    }
    void strokePainted(vec2<double> a, vec2<double> b, int32_t pencil) override
    {
        image_->dispBufferStale = true;
        const bioImageDrawing::PanelGeometry g = view_->geometry();
        const double rad = std::max(g.zoomX, g.zoomY) * pencil * 0.6;
        const double x0 = std::min(a.x, b.x) - rad, y0 = std::min(a.y, b.y) - rad;
        const QRect dirty(saturatingTrunc<int>(std::floor(x0)), saturatingTrunc<int>(std::floor(y0)),
                          saturatingTrunc<int>(std::ceil(std::abs(b.x - a.x) + 2 * rad)) + 2,
                          saturatingTrunc<int>(std::ceil(std::abs(b.y - a.y) + 2 * rad)) + 2);
        // Every panel shows the same part of the image: the stroke is redrawn in each.
        for (int i = 0; i < g.panels; ++i)
            view_->viewport()->update(dirty.translated(0, saturatingTrunc<int>(i * g.panelHeight)));
    }

private:
    SeqImageOnDisk* image_;
    BioImageView* view_;
};

} // namespace

// ---- the dialog ---------------------------------------------------------------------------------

QColor maskEditColour()
{
    return QColor::fromRgbF(float(BioImageMask::colour[0] / 65535.0), float(BioImageMask::colour[1] / 65535.0),
                            float(BioImageMask::colour[2] / 65535.0), 1.0f);
}

MaskEditTarget::~MaskEditTarget() = default;

MaskParticleOverlay MaskEditTarget::particleOverlay(int) { return {}; }

MaskSettingDialog::MaskSettingDialog(MaskEditTarget* t, MaskEditRun* run)
    : dialogT(kMaskNib, nullptr, "imaging.html#localoptionMask", 0), target(t), run_(run)
{
    BioImageMask::pencilSize();
    if (!isOpen())
        return;
    if (WindowNS* imageWindow = target->window()) {
        ::moveWindowSideBySide(window(), imageWindow, 0, 0, false);
        if (BioImageUtilDlg::shared().window())
            ::moveWindowSideBySide(BioImageUtilDlg::shared().window(), window(), 0, 0, false);
    }
    setString(20, QString());
    const int64_t channels = target->channelCount();
    if (channels > 1) {
        if (auto* popup = qobject_cast<QComboBox*>(viewWithTag(31))) {
            popup->clear();
            for (int64_t c = 1; c <= channels; ++c)
                popup->addItem(QString::asprintf("ch%d", int(c)));
            const int first = std::max(0, target->firstShownChannel());
            BioImageMask::setThresholdChannelPref(first);
            popup->setCurrentIndex(int(std::min<int64_t>(first, channels - 1)));
        }
    } else {
        hideControl(32);
        hideControl(31);
    }
    setInt(30, saturatingTrunc<int64_t>(target->displayMinimum()));
}

MaskSettingDialog::~MaskSettingDialog() {}

int64_t MaskSettingDialog::doCommand(messageT* msg)
{
    if (msg && msg->code == kFrameChangedCommand && msg->value1 == target->commandWord())
        setInt(30, saturatingTrunc<int64_t>(target->displayMinimum()));
    return windowT::doCommand(msg);
}

bool MaskSettingDialog::action(int64_t tag)
{
    dialogT::action(tag);
    if (run_)
        run_->item(tag);
    return true;
}

void MaskSettingDialog::update()
{
    const QColor colour = maskEditColour();
    if (QWidget* box = viewWithTag(102))
        box->setStyleSheet(QStringLiteral("background-color: %1").arg(colour.name()));
    const BioImageMask& mask = target->image().mask;
    // Counted word by word: the dialog refreshes after every input of the image window and the
    // side panel, and a long stack has many planes.
    int64_t count = 0;
    for (int64_t r = 0; r < mask.planeCount(); ++r) {
        const uint64_t* words = mask.bitPlane(r);
        const int64_t n = words ? mask.pixelCount(r) : 0;
        for (int64_t k = 0; k < n / 64; ++k)
            count += std::popcount(words[k]);
        if (const int64_t tail = n % 64; tail > 0)
            count += std::popcount(words[n / 64] & ((uint64_t(1) << tail) - 1));
    }
    setInt(16, count);
    if (run_) {
        run_->overlay = target->particleOverlay(target->firstShownChannel());
        hiliteControl(33, run_->overlay.usable());
        hiliteControl(34, run_->overlay.usable());
    }
    hiliteControl(35, target->roiCount() > 0);
}

void MaskSettingDialog::selectThresholdChannel()
{
    int c = 0;
    if (auto* popup = qobject_cast<QComboBox*>(viewWithTag(31)))
        c = std::max(0, popup->currentIndex());
    BioImageMask::setThresholdChannelPref(c);
    if (c > 4)
        return;
    const int mode = kMaskChannelModes[c];
    if (double minimum = 0; target->channelDisplayMinimum(c, mode, &minimum))
        setInt(30, saturatingTrunc<int64_t>(minimum));
    if (target->setDisplayMode(mode) == 0)
        target->redraw(false);
}

// ---- the run ------------------------------------------------------------------------------------

std::function<MaskParticleOverlay(SeqImageOnDisk*, int)>& MaskEditRun::particleOverlaySource()
{
    static std::function<MaskParticleOverlay(SeqImageOnDisk*, int)> source;
    return source;
}

std::function<bool(const QString&, QColor*)>& MaskEditRun::colourPicker() { return imageColourPicker(); }

MaskEditRun::MaskEditRun(MaskEditTarget* t) : target(t), savedPlanes_(&t->image())
{
    // Painting reads Shift from the modifiers of the event being handled.
    savedShiftReader_ = BioImageMask::shiftKeyHeld();
    BioImageMask::shiftKeyHeld() = [this] { return (modifiers_ & modNS::Shift) != 0; };
}

MaskEditRun::MaskEditRun(SeqImageOnDisk* image, BioImageView* view) : MaskEditRun(new SeqMaskTarget(image, view))
{
    ownTarget_.reset(target);
}

MaskEditRun::~MaskEditRun()
{
    BioImageMask::shiftKeyHeld() = savedShiftReader_;
    delete dialog;
}

BioImageMask& MaskEditRun::mask() { return target->image().mask; }

statusT MaskEditRun::start()
{
    BioImageMask::readEditPreferences();
    BioImageMask& mask = this->mask();
    untouched = !mask.isValid();
    if (untouched)
        if (const statusT st = mask.allocatePlanes(); st != 0)
            return st;
    savedDispMode = target->displayMode();
    savedExclude = target->image().excludeMaskedPixels;
    savedPlanes_.copyPlanesFrom(mask);
    mask.mode = 0;
    static const bool registered = [] {
        nibNS::registerNib(QString::fromLatin1(kMaskNib), buildMaskSettings);
        return true;
    }();
    (void)registered;
    dialog = new MaskSettingDialog(target, this);
    if (!dialog->isOpen()) {
        delete dialog;
        dialog = nullptr;
        if (untouched)
            mask.removePlanes();
        return kErrGeneral;
    }
    dialog->update();
    return 0;
}

statusT MaskEditRun::finish(int64_t result)
{
    BioImageMask& mask = this->mask();
    mask.mode = 0;
    statusT st = 0;
    if (result == 1) {
        if (untouched)
            mask.removePlanes();
    } else if (result == 2) {
        target->image().excludeMaskedPixels = savedExclude;
        mask.copyPlanesFrom(savedPlanes_);
        target->redraw(true);
        st = kErrCancel;
    }
    if (target->displayMode() != savedDispMode && target->setDisplayMode(savedDispMode) == 0)
        target->redraw(false);
    cursorSet(arrowCursor());
    cursorId = 0;
    return st;
}

void MaskEditRun::markChanged() { target->image().paramsChanged = true; }

bool MaskEditRun::imageEvent(EventTypeNS type, vec2<double> viewPos, uint64_t modifiers)
{
    modifiers_ = modifiers;
    BioImageMask& mask = this->mask();
    switch (type) {
    case EventTypeNS::LeftMouseDown: {
        if (!target->isVisible(viewPos))
            return false;
        untouched = false;
        mask.eraser = BioImageMask::eraserModePref();
        mask.mode = BioImageMask::boxOrPenPref() == 1 ? 1 : 2;
        mask.lastMouse = viewPos;
        if (mask.mode == 1) {
            mask.lastPenSubregion = -1;
            return true;
        }
        rectT<double> rect(0, 0, 0, 0);
        const int64_t r = maskRegionAt(target->image(), target->viewPosToPixel(viewPos), &rect);
        if (r < 0) {
            mask.mode = 0;
            return true;
        }
        mask.boxSubregion = int32_t(r);
        mask.boxSubregionRect = rect;
        mask.box = rectT<double>(viewPos.x, viewPos.y, 1, 1);
        return true;
    }
    case EventTypeNS::LeftMouseUp:
        if (mask.mode == 0 || !target->eventWidget())
            return false;
        if (mask.mode == 2) {
            const vec2<double> corner(mask.box.o.x + std::min(mask.box.s.x, 0.0),
                                      mask.box.o.y + std::min(mask.box.s.y, 0.0));
            double zoom = 100, aspect = 100;
            vec2<int> bin(1, 1);
            target->boxScale(&zoom, &aspect, &bin);
            mask.paintBox(target->viewPosToPixel(corner), mask.box.s, zoom, aspect, bin, mask.boxSubregionRect,
                          mask.boxSubregion);
            mask.mode = 0;
            target->redraw(true);
            markChanged();
        }
        mask.mode = 0;
        if (dialog)
            dialog->update();
        return true;
    case EventTypeNS::LeftMouseDragged: {
        if (mask.mode == 0 || !target->eventWidget())
            return false;
        if (mask.mode == 2) {
            trackingRectT<double> box;
            static_cast<rectT<double>&>(box) = mask.box;
            box.rt = 1;
            box.bm = 1;
            vec2<double> p = viewPos, aspect(1, 1);
            box.dragEdges(p, aspect);
            const rectT<double> old = mask.box;
            mask.box = box;
            target->boxMoved(old, mask.box);
        } else {
            const int32_t pencil = BioImageMask::pencilSize();
            const vec2<double> a = mask.lastMouse;
            if (mask.paintStroke(maskTruncPixel(target->viewPosToPixel(a)),
                                 maskTruncPixel(target->viewPosToPixel(viewPos)), pencil) < 0)
                return true;
            target->strokePainted(a, viewPos, pencil);
        }
        markChanged();
        mask.lastMouse = viewPos;
        return true;
    }
    case EventTypeNS::MouseEntered:
    case EventTypeNS::MouseExited:
        return true;
    default:
        return false;
    }
}

int64_t MaskEditRun::pointerMoved(bool inView, vec2<double>, uint64_t modifiers)
{
    modifiers_ = modifiers;
    int64_t id = 0;
    if (inView) {
        const bool shift = (modifiers & modNS::Shift) != 0;
        if (shift != BioImageMask::eraserModePref())
            id = 9050;
        else
            id = BioImageMask::pencilSize() <= 1 ? 9030 : 9040;
    }
    if (id != cursorId || id == 0)
        cursorSet(id == 0 ? arrowCursor() : cursorForID(id));
    cursorId = id;
    return id;
}

int64_t MaskEditRun::item(int64_t hit)
{
    if (!dialog)
        return 0;
    BioImageMask& mask = this->mask();
    switch (hit) {
    case 1:
    case 2:
        if (onEnd)
            onEnd(hit);
        return hit;
    case 4: {
        const int64_t z = std::max<int64_t>(0, std::min(target->currentZ(), target->zCount() - 1));
        // The channel chosen on an image of more channels stays stored while an image without
        // the pop-up is edited; such an image thresholds a channel it has (its only one).
        int32_t channel = BioImageMask::thresholdChannelPref();
        if (channel < 0 || channel >= target->channelCount())
            channel = 0;
        // The field's number as the dialog's number fields hold it: a float.
        const double threshold = double(float(dialog->getDouble(30)));
        mask.makeByThreshold(target->frame(), channel, z, threshold);
        untouched = false;
        target->redraw(true);
        break;
    }
    case 5:
        mask.clear();
        untouched = true;
        target->redraw(true);
        markChanged();
        break;
    case 31:
        dialog->selectThresholdChannel();
        break;
    case 33:
        if (!overlay.usable())
            return 0;
        if (mask.maskOutsideParticles(overlay.bytes, overlay.width, overlay.height) == 0)
            untouched = false;
        target->redraw(true);
        break;
    case 34:
        if (!overlay.usable())
            return 0;
        if (mask.maskLargestBackground(overlay.bytes, overlay.width, overlay.height) == 0) {
            untouched = false;
            target->redraw(true);
        }
        break;
    case 35: {
        if (target->roiCount() < 1)
            break;
        const vec2<double> w = BioImageMask::roiEdgeWidthPixels(target->pixelSizeUm(), target->binning());
        std::vector<std::vector<vec2<double>>> outlines;
        int64_t width = 0, height = 0;
        target->roiOutlines(&outlines, &width, &height);
        if (mask.maskByRoiEdges(outlines, width, height, w.x, w.y) == 0)
            untouched = false;
        target->redraw(true);
        break;
    }
    case 100:
    case 101: {
        dialog->hiliteControl(hit, false);
        const vec2<double> s = BioImageMask::erodeSizePixels(target->pixelSizeUm(), target->binning());
        mask.erodeOrDilate(hit == 100, s.x, s.y);
        target->redraw(true);
        markChanged();
        dialog->hiliteControl(hit, true);
        break;
    }
    case 102: {
        QColor c = maskEditColour();
        if (colourPicker() && colourPicker()(QStringLiteral("mask color"), &c)) {
            const QRgba64 v = c.rgba64();
            BioImageMask::colour[0] = v.red();
            BioImageMask::colour[1] = v.green();
            BioImageMask::colour[2] = v.blue();
            target->redraw(false);
        }
        break;
    }
    default:
        return 0;
    }
    dialog->update();
    return 0;
}

// ---- the modal run ------------------------------------------------------------------------------

statusT runMaskEditor(MaskEditTarget* target)
{
    if (!target)
        return kErrGeneral;
    // The image window stays live under the editor: its key for the editor must not start a
    // second run on the mask being edited (which would take the first run's planes as its own
    // and end them under it). The running dialog comes to the front instead.
    static std::vector<std::pair<const BioImage*, MaskSettingDialog*>> running;
    for (const auto& [image, dialog] : running)
        if (image == &target->image()) {
            if (dialog && dialog->window())
                dialog->window()->makeKeyAndOrderFront();
            return 0;
        }
    MaskEditRun run(target);
    if (const statusT st = run.start(); st != 0)
        return st;
    running.emplace_back(&target->image(), run.dialog);
    struct Unlist {
        const BioImage* image;
        ~Unlist()
        {
            running.erase(std::remove_if(running.begin(), running.end(),
                                         [this](const auto& e) { return e.first == image; }),
                          running.end());
        }
    } unlist{&target->image()};
    WindowNS* dialogWindow = run.dialog->window();
    QPointer<QWidget> viewport = target->eventWidget();
    ModalLoopNS loop(dialogWindow);
    if (viewport)
        loop.allowWindow(viewport->window());
    if (WindowNS* panel = BioImageUtilDlg::shared().window())
        loop.allowWindow(panel);
    // The dialog's items come through its action; OK and Cancel end the loop.
    int64_t result = 0;
    auto stopOn = [&](int64_t item) {
        if ((item == 1 || item == 2) && result == 0) {
            result = item;
            loop.stop(item);
        }
    };
    run.onEnd = stopOn;
    // The image window cannot be closed under the editor.
    WindowNS* imageWindow = target->window();
    const uint32_t imageStyle = imageWindow ? imageWindow->styleMask() : 0;
    if (imageWindow)
        imageWindow->setStyleMask(imageStyle & ~WindowNS::Closable);
    // Other input of the image window and the side panel goes to them as usual, and the dialog
    // is refreshed after it: a display mode or channel chosen there changes the particle overlay
    // the buttons use. Many events in one pass of the loop cost one refresh.
    QPointer<QWidget> imageWidget = viewport ? viewport->window() : nullptr;
    QPointer<QWidget> panelWidget = BioImageUtilDlg::shared().window();
    QObject refreshContext;   // declared after the run: a refresh still queued at the end is dropped
    bool refreshQueued = false;
    auto refreshAfterDelivery = [&] {
        if (refreshQueued)
            return;
        refreshQueued = true;
        QTimer::singleShot(0, &refreshContext, [&] {
            refreshQueued = false;
            if (run.dialog)
                run.dialog->update();
        });
    };
    // Where the last mouse event put the pointer: over the visible image (and where), or not.
    // A modifier key that changes while the mouse rests sets the cursor for that place.
    bool pointerInView = false;
    vec2<double> pointerAt(0, 0);
    loop.filter = [&](QObject* receiver, QEvent* e, bool) -> bool {
        const bool onView = viewport && receiver == viewport.data();
        bool taken = false;
        bool cursorOnly = false;   // a mouse move or a modifier change: it only sets the cursor
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(e);
            const EventNS ev = EventNS::fromMouse(me, qobject_cast<QWidget*>(receiver));
            cursorOnly = ev.type == EventTypeNS::MouseMoved;
            if (onView) {
                const vec2<double> p = target->viewPosOf(me->position());
                pointerInView = target->isVisible(p);
                pointerAt = p;
                run.pointerMoved(pointerInView, p, ev.modifierFlags);
                if (me->button() == Qt::LeftButton || (me->buttons() & Qt::LeftButton) ||
                    e->type() == QEvent::MouseButtonRelease) {
                    EventTypeNS t = EventTypeNS::LeftMouseDragged;
                    if (e->type() == QEvent::MouseButtonPress)
                        t = EventTypeNS::LeftMouseDown;
                    else if (e->type() == QEvent::MouseButtonRelease)
                        t = EventTypeNS::LeftMouseUp;
                    taken = run.imageEvent(t, p, ev.modifierFlags);
                }
            } else if (e->type() == QEvent::MouseMove) {
                // Seen by the window first, then by the widget under the pointer (the view).
                pointerInView = false;
                run.pointerMoved(false, vec2<double>(0, 0), ev.modifierFlags);
            }
            break;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const EventNS ev = EventNS::fromKey(static_cast<QKeyEvent*>(e), qobject_cast<QWidget*>(receiver));
            if (ev.type == EventTypeNS::FlagsChanged) {
                cursorOnly = true;
                run.pointerMoved(pointerInView, pointerAt, ev.modifierFlags);
            }
            break;
        }
        default:
            break;
        }
        if (!taken && !cursorOnly &&
            (maskEventOfWindow(receiver, imageWidget) || maskEventOfWindow(receiver, panelWidget)))
            refreshAfterDelivery();
        return taken;
    };
    dialogWindow->makeKeyAndOrderFront();
    wakeForNestedLoopNS();
    const int64_t ended = loop.run();
    run.onEnd = nullptr;
    if (result == 0)
        result = ended;
    if (dialogWindow)
        dialogWindow->orderOut();
    if (imageWindow)
        imageWindow->setStyleMask(imageStyle);
    return run.finish(result);
}

statusT editImageMask(SeqImageOnDisk* image, BioImageView* view)
{
    if (!image)
        return kErrGeneral;
    SeqMaskTarget target(image, view);
    return runMaskEditor(&target);
}
