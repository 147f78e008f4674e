#include "analysis/view/Fft3dFilterDialog.h"

#include "analysis/Fft3dFilter.h"
#include "ui/QVControl.h"
#include "sequence/core/SeqImageOffline.h"
#include "ui/SlideTextEdit.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "ui/messageT.h"
#include "image/tools/imageWindowObject.h"
#include "ui/windowT.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr const char* kFft3dNib = "DialogBioImageFFT3D";

enum Fft3dTag : int64_t {
    kFftRoiOnly = 3,
    kFftPowerOfTwo = 4,
    kFftLengthX = 30,
    kFftPad = 34,
    kFftBand1On = 39,
    kFftYBand1FromX = 48,
    kFftSpectrum = 49,
    kFftYBand2FromX = 50,
    kFftVolume = 51,
};

// The from-field of band b (0, 1) of axis a; the to-field is 2 further, the label between 1.
int64_t fft3dFromTag(int a, int b) { return 12 + 6 * a + 3 * b; }
int64_t fft3dBandOnTag(int a, int b) { return kFftBand1On + 2 * a + b; }

QCheckBox* fft3dCheck(const QString& title, int64_t tag, WindowControllerNS* owner)
{
    return taggedAction(new QCheckBox(title), tag, owner);
}

MatrixNS* fft3dRadios(const char* first, const char* second, int64_t tag, WindowControllerNS* owner)
{
    auto* m = taggedAction(new MatrixNS, tag, owner);
    m->addCell(QString::fromLatin1(first), 0, 0, 1);
    m->addCell(QString::fromLatin1(second), 0, 1, 2);
    return m;
}

WindowNS* buildFft3dDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(200, 200), QSizeF(560, 420)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Fourier Transform filter"));
    auto* layout = new QVBoxLayout(w->contentView());
    layout->addWidget(fft3dCheck(QStringLiteral("ROI only"), kFftRoiOnly, owner));
    layout->addWidget(fft3dRadios("power of 2 length", "exact length", kFftPowerOfTwo, owner));
    layout->addWidget(fft3dRadios("current plane", "3D (z slices or frames)", kFftVolume, owner));
    layout->addWidget(fft3dCheck(QStringLiteral("amplitude spectrum"), kFftSpectrum, owner));

    auto* bands = new QGroupBox(QStringLiteral("band stop [% of Nyquist]"));
    auto* grid = new QGridLayout(bands);
    const char* axes[3] = {"x", "y", "z"};
    for (int a = 0; a < 3; ++a) {
        int col = 0;
        grid->addWidget(new QLabel(QString::fromLatin1(axes[a])), a, col++);
        for (int b = 0; b < 2; ++b) {
            grid->addWidget(fft3dCheck(QStringLiteral("band %1").arg(b + 1), fft3dBandOnTag(a, b), owner), a, col++);
            for (int k = 0; k < 3; ++k) {
                const int64_t tag = fft3dFromTag(a, b) + k;
                if (k == 1) {
                    grid->addWidget(tagged(new QLabel(QStringLiteral("–")), tag), a, col++);
                    continue;
                }
                auto* f = taggedAction(new SlideTextEditNS, tag, owner);
                f->setFixedWidth(64);
                f->setAlignment(Qt::AlignRight);
                grid->addWidget(f, a, col++);
            }
        }
        grid->addWidget(fft3dCheck(QStringLiteral("pad"), kFftPad + a, owner), a, col++);
        auto* length = tagged(new QLabel(QStringLiteral("0")), kFftLengthX + a);
        length->setMinimumWidth(48);
        grid->addWidget(length, a, col++);
    }
    layout->addWidget(bands);
    layout->addWidget(fft3dCheck(QStringLiteral("y uses x band 1"), kFftYBand1FromX, owner));
    layout->addWidget(fft3dCheck(QStringLiteral("y uses x band 2"), kFftYBand2FromX, owner));
    addOkCancel(w, layout, owner);
    return w;
}

class Fft3dDialog : public dialogT {
public:
    explicit Fft3dDialog(SeqImageOnDisk& image) : dialogT(kFft3dNib, nullptr, nullptr), image_(image) {}
    ~Fft3dDialog() override
    {
        detachPreview();
        previewResult.reset(); // its window closes with it
        previewSource.reset();
    }

    void fill();
    // The record from the controls and the dialog's flags.
    void readParam(FFT3DfilterParam& p);
    // The refresh before each wait: control states, lengths and the preview.
    void refresh();
    // One item: false when it ends the loop.
    bool handleItem(int64_t item);
    // The preview again, its image view marked for display: a band field's slide calls it at
    // every step.
    void updatePreview();

    std::unique_ptr<SeqImageOffline> previewSource;
    std::unique_ptr<SeqImageOffline> previewResult;
    bool powerOfTwo = true, spectrum = false, yBand1FromX = true, yBand2FromX = true, volume = false;

private:
    void makePreviewSource();
    void preview();
    // The preview's window object and platform window (null while it has none).
    windowT* previewWindow() const;
    // The preview window leaves the dialog, so that it no longer moves with it.
    void detachPreview();
    // The preview window at the dialog's corner, on the screen, and attached to the dialog below
    // it, so that it moves with the dialog.
    void attachPreview();
    // The corner of the dialog's content the preview hangs at (top-down screen points).
    vec2<double> previewCorner();
    // A move of the dialog takes the attached preview along (a move of the preview leaves the
    // dialog where it is).
    int64_t doCommand(messageT* msg) override;
    SeqImageOnDisk& image_;
    // Where the attached preview's content lies from the dialog's corner.
    std::optional<vec2<double>> previewOffset_;
    // Set when the preview's window has just opened: the window settles on the screen at the
    // next turn of the event loop, and is placed again after that.
    bool previewJustOpened_ = false;
    // The context of that later placement: it goes with the dialog.
    std::unique_ptr<QObject> later_ = std::make_unique<QObject>();
};

// The change callback of the band fields: each step of a slide.
void fft3dBandFieldStep(int64_t, void* context, float)
{
    if (context)
        static_cast<Fft3dDialog*>(context)->updatePreview();
}

void Fft3dDialog::makePreviewSource()
{
    // One plane: the current frame, channel 0, z slice 0, with the image's ROIs and its layout
    // of sub-regions, so that a ROI in any sub-region previews as the command filters it.
    const rectT<int> r = image_.subregionRect(0);
    auto src = std::make_unique<SeqImageOffline>(1);
    const int w = std::max(1, std::abs(r.s.x)), h = std::max(1, std::abs(r.s.y));
    if (src->setupNewImage(image_.binning, image_.pixelType, w, h, 1, 1, 1, nullptr, nullptr, 0) != 0)
        return;
    image_.copyParamsTo(src.get());
    src->pixelSizeUm = image_.pixelSizeUm;
    src->fullRect = image_.fullRect;
    src->binning = image_.binning;
    src->subRects = image_.subRects;
    if (src->clearData() != 0)
        return;
    const void* plane = image_.rawDataPtr(image_.currentFrame, 0, 0);
    if (void* dst = src->rawDataPtr(0, 0, 0); dst && plane)
        std::memcpy(dst, plane, std::min(src->planeBytes(), image_.planeBytes()));
    src->computeDisplayRange();
    src->setDataLoaded(true);
    previewSource = std::move(src);
}

void Fft3dDialog::fill()
{
    const FFT3DfilterParam& p = lastFFT3DParam();
    turnControl(kFftRoiOnly, p.roiOnly, image_.selectedRoiIndex() >= 0);
    powerOfTwo = p.powerOfTwo;
    spectrum = p.spectrum;
    yBand1FromX = p.yBand1FromX;
    yBand2FromX = p.yBand2FromX;
    volume = p.volume;
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 2; ++b) {
            const FFT3DBand& band = p.axis[a].bands[b];
            setControlState(fft3dBandOnTag(a, b), band.enabled);
            for (const int64_t tag : {fft3dFromTag(a, b), fft3dFromTag(a, b) + 2})
                if (auto* f = qobject_cast<SlideTextEditNS*>(viewWithTag(tag)); f && f->slideTextEdit()) {
                    SlideTextEdit* te = f->slideTextEdit();
                    te->step = 0.5f;
                    te->minValue = 0.5;
                    te->maxValue = 100;
                    te->callback = fft3dBandFieldStep;
                    te->callbackContext = this;
                }
            setStringf(fft3dFromTag(a, b), "%.2f", band.from * 100);
            setStringf(fft3dFromTag(a, b) + 2, "%.2f", band.to * 100);
        }
        setControlState(kFftPad + a, p.axis[a].pad);
    }
    setInt(kFftPowerOfTwo, powerOfTwo ? 1 : 2);
    setInt(kFftVolume, volume ? 2 : 1);
    const bool stack = image_.zCount > 1 || fft3dRegularFrames(image_) > 1;
    const QList<QAbstractButton*> cells = QVControl::matrixCells(viewWithTag(kFftVolume));
    if (cells.size() == 2)
        cells[1]->setEnabled(stack);
    makePreviewSource();
}

void Fft3dDialog::readParam(FFT3DfilterParam& p)
{
    p.roiOnly = isControlOn(kFftRoiOnly);
    p.powerOfTwo = powerOfTwo;
    p.spectrum = spectrum;
    p.volume = volume;
    p.yBand1FromX = yBand1FromX;
    p.yBand2FromX = yBand2FromX;
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 2; ++b) {
            FFT3DBand& band = p.axis[a].bands[b];
            band.enabled = isControlOn(fft3dBandOnTag(a, b));
            band.from = std::clamp(0.01 * getDouble(fft3dFromTag(a, b)), 0.0, 1.0);
            band.to = std::clamp(0.01 * getDouble(fft3dFromTag(a, b) + 2), 0.0, 1.0);
        }
        p.axis[a].pad = isControlOn(kFftPad + a);
    }
}

void Fft3dDialog::preview()
{
    if (!previewSource)
        return;
    FFT3DfilterParam p;
    readParam(p);
    p.powerOfTwo = true;
    const bool opened = bool(previewResult);
    if (!previewResult)
        previewResult = std::make_unique<SeqImageOffline>(1);
    // A failed run keeps the last picture.
    if (fft3DFilter(*previewSource, p, previewResult.get()) != 0 || opened)
        return;
    rectT<double> place = getRect(this, 33);
    place.o.x += place.s.x > 0 ? place.s.x : 0;
    place.o.y += place.s.y < 0 ? place.s.y : 0;
    place.s = image_.windowRect.s;
    if (previewResult->openWindow(1, QStringLiteral("FFT filtered"), &place, 1, -1, 0) != 0)
        previewResult.reset();
    else
        previewJustOpened_ = true;
}

void Fft3dDialog::updatePreview()
{
    preview();
    if (previewResult)
        previewResult->setNeedsRedisplay();
}

windowT* Fft3dDialog::previewWindow() const
{
    return previewResult ? imageWindowObject(previewResult.get()) : nullptr;
}

void Fft3dDialog::detachPreview()
{
    previewOffset_.reset();
    windowT* pw = previewWindow();
    if (WindowNS* own = pw ? pw->window() : nullptr; own && own->parentWindowNS())
        own->parentWindowNS()->removeChildWindow(own);
}

vec2<double> Fft3dDialog::previewCorner()
{
    const rectT<double> r = getRect(this, 33);
    return vec2<double>(r.o.x + (r.s.x > 0 ? r.s.x : 0), r.o.y + (r.s.y < 0 ? r.s.y : 0));
}

void Fft3dDialog::attachPreview()
{
    windowT* pw = previewWindow();
    WindowNS* dialogWindow = window();
    WindowNS* own = pw ? pw->window() : nullptr;
    if (!own || !dialogWindow)
        return;
    detachPreview();
    // Its origin at the corner of the dialog's content: beside its right edge, level with its top.
    const vec2<double> corner = previewCorner();
    // The content's place inside the frame is known only once the window is laid out (a window
    // just made defers it).
    own->layoutContent();
    pw->moveTo(corner);
    windowT::keepOnScreen(pw, false);
    // Where it came to rest from that corner: the dialog's moves keep it there.
    const rectT<double> at = getRect(pw, 33);
    const vec2<double> now = previewCorner();
    previewOffset_ = vec2<double>(at.o.x - now.x, at.o.y - now.y);
    dialogWindow->addChildWindow(own);
    // Below the dialog, which stays the window typed into.
    if (previewJustOpened_) {
        previewJustOpened_ = false;
        if (dialogWindow->isVisible())
            dialogWindow->makeKeyAndOrderFront();
        QTimer::singleShot(0, later_.get(), [this] { attachPreview(); });
    } else if (own->isVisible() && dialogWindow->isVisible()) {
        dialogWindow->orderFront();
    }
}

int64_t Fft3dDialog::doCommand(messageT* msg)
{
    if (msg && (msg->code == cmd::windowMoved || msg->code == cmd::windowResized) && previewOffset_)
        if (windowT* pw = previewWindow(); pw && pw->window() && pw->window()->parentWindowNS() == window()) {
            const vec2<double> corner = previewCorner();
            const vec2<double> to(corner.x + previewOffset_->x, corner.y + previewOffset_->y);
            const rectT<double> at = getRect(pw, 33);
            if (at.o.x != to.x || at.o.y != to.y)
                pw->moveTo(to);
        }
    return dialogT::doCommand(msg);
}

void Fft3dDialog::refresh()
{
    setControlState(kFftSpectrum, spectrum);
    for (int a = 0; a < 3; ++a)
        hiliteControl(kFftPad + a, powerOfTwo);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 2; ++b) {
            const bool linked = a == 1 && (b == 0 ? yBand1FromX : yBand2FromX);
            const bool fields = isControlOn(fft3dBandOnTag(a, b)) && !spectrum && !linked;
            for (int k = 0; k < 3; ++k)
                showControl(fft3dFromTag(a, b) + k, fields);
            showControl(fft3dBandOnTag(a, b), !spectrum && !linked);
        }
    showControl(kFftYBand1FromX, !spectrum);
    showControl(kFftYBand2FromX, !spectrum);

    FFT3DfilterParam p;
    readParam(p);
    p.volume = false;
    int64_t n[3] = {1, 1, 1};
    fft3dSourceExtent(image_, p, &n[0], &n[1], &n[2]);
    // The depth shown is the frame count, whatever the choice of planes.
    n[2] = fft3dRegularFrames(image_);
    for (int a = 0; a < 3; ++a)
        setInt(kFftLengthX + a, powerOfTwo ? fft3dAxisSize(n[a], true, p.axis[a].pad).N : n[a]);
    preview();
    attachPreview();
}

bool Fft3dDialog::handleItem(int64_t item)
{
    switch (item) {
    case 1:
        readParam(lastFFT3DParam());
        return false;
    case 2: return false;
    case kFftPowerOfTwo: powerOfTwo = getInt(kFftPowerOfTwo) == 1; break;
    case kFftYBand1FromX: yBand1FromX = isControlOn(kFftYBand1FromX); break;
    case kFftSpectrum: spectrum = isControlOn(kFftSpectrum); break;
    case kFftYBand2FromX: yBand2FromX = isControlOn(kFftYBand2FromX); break;
    case kFftVolume: volume = getInt(kFftVolume) == 2; break;
    default: break;
    }
    refresh();
    return true;
}

} // namespace

statusT fft3DFilterDialogWith(SeqImageOnDisk& image, const std::function<int64_t(dialogT&)>& pass)
{
    if (image.isSparse())
        return 270;
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kFft3dNib), buildFft3dDialog);
    }
    Fft3dDialog dlg(image);
    if (!dlg.isOpen())
        return kErrGeneral;
    dlg.fill();
    dlg.show();
    dlg.refresh();
    int64_t item = 0;
    do
        item = pass(dlg);
    while (dlg.handleItem(item));
    return item == 1 ? 0 : kErrCancel;
}

statusT fft3DFilterDialog(SeqImageOnDisk& image)
{
    return fft3DFilterDialogWith(image, [](dialogT& d) { return d.runModalLoop(false); });
}
