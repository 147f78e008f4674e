#include "view3d/view/ShiningDot3DController.h"

#include "view3d/view/channelColours.h"
#include "view3d/storedFrame.h"

#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ImageNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/ControlActionNS.h"
#include "core/appleScript.h"
#include "core/cstring.h"
#include "core/fileT.h"
#include "ui/messageT.h"
#include "ui/qvPasteboard.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEditNS.h"
#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

using namespace shiningdot;

// ---- the window -------------------------------------------------------------------------------

// A document window: it carries the program's menus. Edit › Copy, Layout › append to Layout,
// the "?" button and File › Close reach the controller.
class ShiningDot3DWindow : public WindowNS {
public:
    explicit ShiningDot3DWindow(ShiningDot3DController* c) : controller_(c) { setShowsMenuBar(true); }

    bool respondsToAction(std::string_view action) const override
    {
        return action == "copy:" || action == "appendToFrontLayout:" || action == "help:" ||
               action == "closeWindow:" || action == "performClose:" || action == "fieldChanged:" ||
               WindowNS::respondsToAction(action);
    }
    void performAction(std::string_view action, QObject* sender) override
    {
        if (action == "copy:") {
            const PasteboardWritersNS writers = controller_->pasteboardWriters();
            if (!writers.isEmpty()) {
                PasteboardNS::general().clearContents();
                PasteboardNS::general().writeObjects(writers);
            }
        } else if (action == "appendToFrontLayout:") {
            controller_->appendToFrontLayout();
        } else if (action == "help:") {
            controller_->help();
        } else if (action == "closeWindow:" || action == "performClose:") {
            controller_->close();
        } else if (action == "fieldChanged:") {
            // A number field typed into or slid: its tag is its place among the fields, from 1.
            const int64_t tag = sender ? QVControl::tagOf(sender) : 0;
            if (tag >= 1 && tag <= kTextFieldCount)
                controller_->fieldChanged(int(tag - 1));
        } else {
            WindowNS::performAction(action, sender);
        }
    }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        e->accept();
        controller_->windowWillClose();
    }
    void resizeEvent(QResizeEvent* e) override
    {
        WindowNS::resizeEvent(e);
        controller_->windowDidResize();
    }

private:
    ShiningDot3DController* controller_;
};

ShiningDot3DView::ShiningDot3DView(ShiningDot3DController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller)
{
    setMinimumSize(160, 120);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage ShiningDot3DView::makeImage()
{
    QImage im(size(), QImage::Format_RGB32);
    im.fill(Qt::black);
    QPainter painter(&im);
    controller_->drawView(&painter, QRectF(QPointF(0, 0), QSizeF(size())));
    return im;
}

void ShiningDot3DView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    controller_->drawView(&painter, QRectF(rect()));
}

// Positions go to the controller with y growing upwards, as its drag arithmetic expects.
void ShiningDot3DView::mousePressEvent(QMouseEvent* e)
{
    controller_->mouseDown(QPointF(e->position().x(), height() - e->position().y()),
                           (e->modifiers() & Qt::MetaModifier) != 0);
}

void ShiningDot3DView::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() & Qt::LeftButton)
        controller_->mouseDragged(QPointF(e->position().x(), height() - e->position().y()));
}

void ShiningDot3DView::mouseReleaseEvent(QMouseEvent*) { controller_->mouseUp(); }

// ---- the controller -----------------------------------------------------------------------------

ShiningDot3DController::ShiningDot3DController() : results_(std::make_shared<RenderResults>()) {}

ShiningDot3DController::~ShiningDot3DController()
{
    // A render still running keeps `results_` alive and finds no controller when it posts.
    delete window_;
}

ShiningDot3DController* ShiningDot3DController::initWithImage(SeqImageOnDisk* image, const QVariant& parameters)
{
    image_ = image;
    buildWindow();
    applyParameters(parameters);
    setUpSlides();
    window_->show();
    window_->raise();
    return this;
}

void ShiningDot3DController::buildWindow()
{
    auto* window = new ShiningDot3DWindow(this);
    window_ = window;
    view3dFollowControlKey(window, [this](bool held) { flagsChanged(held); });
    window_->setWindowTitle(QStringLiteral("not initialized"));
    QWidget* content = window->contentView();
    auto* top = new QHBoxLayout(content);
    view_ = new ShiningDot3DView(this, content);
    top->addWidget(view_, 1);

    auto* panel = new QWidget(content);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(4, 4, 4, 4);
    static const char* const labels[kTextFieldCount] = {
        "eye x", "eye y", "eye z", "eye distance", "center x", "center y", "center z", "rotate 1", "rotate 2",
        "z from", "z to", "top 1", "top 2", "top 3", "top 4", "bottom 1", "bottom 2", "bottom 3", "bottom 4",
        "band position %", "band width %"};
    const ShiningDotParameters defaults;
    int row = 0;
    for (int i = 0; i < kTextFieldCount; ++i, ++row) {
        // Number fields that the mouse slides (a drag or the wheel) and a double click opens for
        // typing; either way the field reports its new value through its action.
        auto* edit = new SlideTextEditNS(panel);
        edit->setText(defaults.field(i));
        edit->setObjectName(textFieldKey(i));
        edit->setMaximumWidth(110);
        QVControl::setTag(edit, i + 1);
        setControlActionNS(edit, "fieldChanged:", window);
        fields_[size_t(i)] = edit;
        if (i >= kDynamicRange1 && i <= kDispRangeBottom4) {
            // The range rows carry the channel labels.
            const int ch = (i - kDynamicRange1) % 4;
            if (i <= kDynamicRange4) {
                auto* id = new QLabel(QStringLiteral("ch%1").arg(ch + 1), panel);
                rangeIDs_[size_t(ch)] = id;
                grid->addWidget(id, row, 2);
            }
        }
        grid->addWidget(new QLabel(QString::fromLatin1(labels[i]), panel), row, 0);
        grid->addWidget(edit, row, 1);
    }
    static const char* const boxLabels[kCheckBoxCount] = {"auto contrast", "distance aware", "band filter", "axes"};
    for (int i = 0; i < kCheckBoxCount; ++i, ++row) {
        auto* box = new QCheckBox(QString::fromLatin1(boxLabels[i]), panel);
        box->setObjectName(checkBoxKey(i));
        box->setChecked(defaults.isOn(i));
        checks_[size_t(i)] = box;
        grid->addWidget(box, row, 0, 1, 3);
        const bool recalc = i == kDistanceAware || i == kFftSw;
        QObject::connect(box, &QCheckBox::toggled, this, [this, recalc] {
            if (recalc)
                updateWithRecalc();
            else
                updateWithoutRecalc();
        });
    }
    auto* helpButton = new QPushButton(QStringLiteral("?"), panel);
    helpButton->setMaximumWidth(32);
    QObject::connect(helpButton, &QPushButton::clicked, this, [this] { help(); });
    grid->addWidget(helpButton, row++, 0);
    grid->setRowStretch(row, 1);
    recording_ = new QLabel(QStringLiteral("ready to record"), panel);
    recording_->hide();
    grid->addWidget(recording_, grid->rowCount(), 0, 1, 3);
    top->addWidget(panel, 0);
    window_->resize(720, 480);
}

void ShiningDot3DController::fieldChanged(int i)
{
    if (i == kEyeX || i == kEyeY || i == kEyeZ)
        eyeXYZ();
    else if (i == kEyeD)
        eyeD();
    else if (i >= kDynamicRange1 && i <= kDispRangeBottom4)
        updateWithoutRecalc();
    else
        updateWithRecalc();
}

void ShiningDot3DController::setUpSlides()
{
    // What a slide of each field may reach and how it steps; the eye and centre coordinates
    // keep the fields' own whole-number steps.
    struct Rule {
        bool integer, linear;
        double min, max;
    };
    auto rule = [this](int f) -> std::optional<Rule> {
        const double zN = image_ ? std::max<double>(image_->zCount, 1) : 1;
        switch (f) {
        case kEyeD: return Rule{true, false, 1, 2147483647.0};
        case kRotate1:
        case kRotate2: return Rule{true, true, -180, 180};
        case kZStackFrom:
        case kZStackTo: return Rule{true, true, 1, zN};
        case kFftRatio:
        case kFftThick: return Rule{true, true, 0, 100};
        default:
            if (f >= kDynamicRange1 && f <= kDispRangeBottom4)
                return Rule{false, false, -134217727.0, 134217727.0};
            return std::nullopt;
        }
    };
    for (int f = 0; f < kTextFieldCount; ++f) {
        auto* field = qobject_cast<SlideTextEditNS*>(fields_[size_t(f)]);
        SlideTextEdit* te = field ? field->slideTextEdit() : nullptr;
        const std::optional<Rule> r = rule(f);
        if (!te || !r)
            continue;
        te->integerValues = r->integer;
        te->linearStep = r->linear;
        te->autoStep = !r->linear;
        te->step = 1.0f;
        te->autoStepKind = 10;   // the fine decade table
        te->minValue = r->min;
        te->maxValue = r->max;
        te->format = cstring(int32_t(0));
        te->valueCount = 0;
        te->values = nullptr;
        te->callback = nullptr;
        te->callbackContext = nullptr;
    }
}

void ShiningDot3DController::setFieldsFrom(const ShiningDotParameters& p)
{
    for (int i = 0; i < kTextFieldCount; ++i)
        if (fields_[size_t(i)]->text() != p.field(i))
            fields_[size_t(i)]->setText(p.field(i));
    for (int i = 0; i < kCheckBoxCount; ++i) {
        QSignalBlocker block(checks_[size_t(i)]);
        checks_[size_t(i)]->setChecked(p.isOn(i));
    }
}

ShiningDotParameters ShiningDot3DController::parameters() const
{
    ShiningDotParameters p;
    if (!window_)
        return p;
    for (int i = 0; i < kTextFieldCount; ++i)
        p.setField(i, fields_[size_t(i)]->text());
    for (int i = 0; i < kCheckBoxCount; ++i)
        p.check[size_t(i)] = checks_[size_t(i)]->isChecked() ? 1 : 0;
    // The frame as every window stores it: the whole window in screen coordinates (y up), so a
    // frame stored on another system places the window where that system showed it.
    const QRectF f = static_cast<const WindowNS*>(window_)->frame();
    p.windowFrame = rectT<double>(f.x(), f.y(), f.width(), f.height());
    return p;
}

void ShiningDot3DController::placeWindow(const rectT<double>& frame)
{
    // A frame of no size (a damaged or foreign value) leaves the window where it is.
    if (!window_ || frame.s.x == 0 || frame.s.y == 0)
        return;
    static_cast<WindowNS*>(window_)->setStoredFrame(
        QRectF(frame.minX(), frame.minY(), std::abs(frame.s.x), std::abs(frame.s.y)));
}

QByteArray ShiningDot3DController::archive()
{
    const QByteArray a = parameters().archive();
    Pref(QString::fromLatin1(kPreferenceKey)).setValue(a);
    return a;
}

bool ShiningDot3DController::unarchive(const QByteArray& data)
{
    ShiningDotParameters p = parameters();
    bool frameGiven = false;
    if (!p.unarchive(data, &frameGiven))
        return false;
    setFieldsFrom(p);
    if (frameGiven)
        placeWindow(p.windowFrame);
    return true;
}

void ShiningDot3DController::applyParameters(const QVariant& parameters)
{
    ShiningDotParameters p = this->parameters();
    bool frameGiven = false;
    // Damaged parameters are not applied: the window keeps its own values.
    if (p.applyValue(parameters, &frameGiven)) {
        setFieldsFrom(p);
        if (frameGiven)
            placeWindow(p.windowFrame);
    }
    if (p.intField(kZStackTo) <= 0 && image_)
        fields_[kZStackTo]->setText(QString::number(image_->zCount));
}

void ShiningDot3DController::close()
{
    if (window_ && window_->isVisible())
        window_->close();   // runs windowWillClose
    else
        windowWillClose();
}

void ShiningDot3DController::windowWillClose()
{
    if (closing_)
        return;
    closing_ = true;
    image_ = nullptr;
    if (window_)
        window_->hide();
    if (onClosed)
        onClosed(this);
    deleteLater();
}

void ShiningDot3DController::updateView()
{
    // The view's settings are the image's (its stored "3D shining dot" entry): a change is
    // written back with the image's header.
    if (image_)
        image_->headerNeedsSaving = true;
    if (view_)
        view_->update();
}

void ShiningDot3DController::windowDidResize()
{
    // The render buffer takes the view's shape: the next draw renders for the new size (the
    // resize itself redraws the view).
    calcNotNeeded_ = false;
}

void ShiningDot3DController::updateWithoutRecalc() { updateView(); }

void ShiningDot3DController::updateWithRecalc()
{
    calcNotNeeded_ = false;
    updateView();
}

statusT ShiningDot3DController::message(int64_t code, const BioImage* about)
{
    const BioImage* own = image_ ? static_cast<const BioImage*>(image_) : nullptr;
    switch (code) {
    case 31040:
    case 31058:
        // A slice change or a colour-table drag leaves the z-stack as it was: the render stays.
        if (own && (own->zSliceChanging || own->dispRangeDragging))
            return kErrNotSupported;
        if (own && about == own)
            updateWithRecalc();
        return 0;
    case 31059:
        if (about == own)
            updateWithRecalc();
        return 0;
    default:
        return kErrNotSupported;
    }
}

void ShiningDot3DController::eyeXYZ()
{
    ShiningDotParameters p = parameters();
    p.eyeXYZChanged();
    setFieldsFrom(p);
    updateWithRecalc();
}

void ShiningDot3DController::eyeD()
{
    ShiningDotParameters p = parameters();
    p.eyeDChanged();
    setFieldsFrom(p);
    updateWithRecalc();
}

bool ShiningDot3DController::isRendering() const { return results_->duringBackgroundCalc.load(); }

int ShiningDot3DController::renderedPanelCount() const
{
    std::lock_guard<std::mutex> g(results_->lock);
    return int(results_->screen.size());
}

FloatPlane ShiningDot3DController::renderedPanel(int p) const
{
    std::lock_guard<std::mutex> g(results_->lock);
    return p >= 0 && p < int(results_->screen.size()) ? results_->screen[size_t(p)] : FloatPlane();
}

int ShiningDot3DController::renderCount() const { return results_->finished.load(); }

// ---- rendering ----------------------------------------------------------------------------------

void ShiningDot3DController::startRender()
{
    SeqImageOnDisk* img = image_;
    const int binX = std::max(img->binning.x, 1), binY = std::max(img->binning.y, 1);
    SetupImage si;
    si.fullRect = storedFrameRect(*img);
    si.binX = binX;
    si.binY = binY;
    si.pixelSizeUm = img->pixelSizeUm;
    si.zCount = img->zCount;
    si.zIntervalUm = img->stored.zIntervalUm;
    si.channelCount = img->chanN;
    si.dispMode = img->dispMode;
    si.planesShown = shiningDotPlanesShown(*img);
    if (img->activeRoi >= 0 && img->activeRoi < int32_t(img->roiList.count())) {
        si.hasSelectedRoi = true;
        si.roiRect = seqImageRoiRectInt(img, img->activeRoi, -1);
    }
    const QRectF b = view_ ? QRectF(view_->rect()) : QRectF();
    SetupResult setup;
    const statusT st = shiningDotSetup(parameters(), si, rectT<double>(b.x(), b.y(), b.width(), b.height()), &setup);
    imgR_ = setup.imgR;
    drawFr_ = setup.drawFr;
    // An eye on the centre, or so near it that its field of view spans less than a buffer pixel,
    // sees nothing: its render hands back empty panels, as an eye straight above the centre does,
    // rather than leaving the picture of the eye before on show under fields that no longer say it.
    const bool eyeSeesNothing = st != 0 && b.width() >= 1 && b.height() >= 1 && img->zCount >= 1 &&
                                setup.job.panelCount >= 1 && std::abs(si.fullRect.s.x) >= 1 &&
                                std::abs(si.fullRect.s.y) >= 1 &&
                                (setup.job.bufferWidth() < 1 || setup.job.bufferHeight() < 1);
    if (st != 0 && !eyeSeesNothing) {
        // Nothing can be rendered for these parameters (no view size, no slices): no render.
        results_->duringBackgroundCalc = false;
        return;
    }

    // The render works on copies of the slices, so it never reads the image, which may go
    // away (or change) while the render runs.
    const ShiningDotJob job = setup.job;
    auto panels = std::make_shared<std::vector<PanelSlices>>(size_t(job.panelCount));
    const int64_t frame = std::clamp<int64_t>(img->currentFrame, 0, std::max<int64_t>(img->frameCount - 1, 0));
    const size_t sliceBytes = img->planeBytes();
    // Each slice shines on its own: the image's z batches (the average or maximum of several
    // slices) are off while the slices are taken, and put back as they were after.
    struct ZBatchesOff {
        SeqImageOnDisk* image;
        bool max;
        int64_t n;
        explicit ZBatchesOff(SeqImageOnDisk* im) : image(im), max(im->correction.zBatchMax), n(im->correction.zBatchN)
        {
            image->correction.zBatchMax = false;
            image->correction.zBatchN = 1;
        }
        ~ZBatchesOff()
        {
            image->correction.zBatchMax = max;
            image->correction.zBatchN = n;
        }
    } singleSlices(img);
    for (int p = 0; p < job.panelCount && !eyeSeesNothing; ++p) {
        PanelSlices& ps = (*panels)[size_t(p)];
        const int c = shiningDotPanelChannel(*img, p);
        ps.pixelType = img->pixelType;
        ps.offset = float(img->channelDisplayMin(c));
        ps.sliceBytes = sliceBytes;
        if (c < 0 || c >= img->chanN)
            continue;
        ps.bytes.resize(sliceBytes * size_t(job.sliceCount()));
        for (int z = job.zFrom; z <= job.zTo; ++z) {
            const void* src = img->frameData(frame, c, 0, z, 0, false, nullptr);
            if (!src) {
                ps.bytes.clear();
                break;
            }
            std::memcpy(ps.bytes.data() + size_t(z - job.zFrom) * sliceBytes, src, sliceBytes);
        }
    }

    std::shared_ptr<RenderResults> results = results_;
    QPointer<ShiningDot3DController> self(this);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [job, panels, results, self] {
        std::vector<FloatPlane> out = shiningDotRender(job, *panels);
        {
            std::lock_guard<std::mutex> g(results->lock);
            results->screen = std::move(out);
            results->mat = job.F;
            results->zN = job.sliceCount();
        }
        results->duringBackgroundCalc = false;
        results->finished.fetch_add(1);
        // A finished render only wants drawing: the settings did not change.
        dispatch_async(dispatch_get_main_queue(), [self] {
            if (self && self->view_)
                self->view_->update();
        });
    });
}

void ShiningDot3DController::drawView(QPainter* painter, const QRectF& bounds)
{
    // Without its image (or with the image's data gone) the window closes.
    if (!image_ || !image_->dataLoaded) {
        if (!closing_)
            QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    // Title.
    if (window_ && window_->windowTitle() == QStringLiteral("not initialized"))
        window_->setWindowTitle(QStringLiteral("shiningDot3D: ") + image_->windowTitle);

    // Channel rows.
    const int n = shiningDotPlanesShown(*image_);
    const int nCh = std::min(n, 4);
    const bool autoContrast = checks_[kAutoContrast]->isChecked();
    for (int i = 0; i < 4; ++i) {
        rangeIDs_[size_t(i)]->setEnabled(i < nCh);
        fields_[size_t(kDynamicRange1 + i)]->setEnabled(i < nCh && !autoContrast);
        fields_[size_t(kDispRangeBottom1 + i)]->setEnabled(i < nCh && !autoContrast);
    }

    // Render start: one render at a time; a change during a render starts the next one at
    // the redisplay that ends it.
    if (!calcNotNeeded_ && !results_->duringBackgroundCalc) {
        calcNotNeeded_ = true;
        results_->duringBackgroundCalc = true;
        startRender();
    }

    // Display of the last finished render.
    std::unique_lock<std::mutex> lock(results_->lock);
    const std::vector<FloatPlane>& screen = results_->screen;
    if (int(screen.size()) < nCh || n <= 0)
        return;
    const Mat4f mat = results_->mat;
    const int zN = results_->zN;
    const int W = screen.empty() ? 0 : screen[0].w, H = screen.empty() ? 0 : screen[0].h;
    const bool merge = image_->dispMode == 5;
    for (int p = 0; p < nCh; ++p) {
        const FloatPlane& buf = screen[size_t(p)];
        // The range rows are four: a fifth channel (F5) takes the last.
        const int c = std::clamp(shiningDotPanelChannel(*image_, p), 0, 3);
        if (autoContrast && !buf.v.empty()) {
            const auto [lo, hi] = std::minmax_element(buf.v.begin(), buf.v.end());
            fields_[size_t(kDispRangeBottom1 + c)]->setText(QString::number(double(*lo), 'g', 6));
            fields_[size_t(kDynamicRange1 + c)]->setText(QString::number(double(*hi), 'g', 6));
        }
        const double bottomD = textDoubleValue(fields_[size_t(kDispRangeBottom1 + c)]->text());
        const double topD = textDoubleValue(fields_[size_t(kDynamicRange1 + c)]->text());
        const float bottom = float(bottomD), span = float(topD - bottomD);
        // The panel's bytes through the channel's colour table (grey without one).
        QImage bytes(std::max(buf.w, 1), std::max(buf.h, 1), QImage::Format_Indexed8);
        bytes.setColorTable(channelColourTable(image_, c));
        bytes.fill(0);
        if (!buf.v.empty()) {
            for (int y = 0; y < buf.h; ++y) {
                uchar* row = bytes.scanLine(y);
                for (int x = 0; x < buf.w; ++x) {
                    const float v = span != 0 ? (buf.at(x, y) - bottom) * 255.0f / span : 0.0f;
                    row[x] = uchar(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 255.0f));
                }
            }
        }
        QRectF panel = bounds;
        if (!merge && n >= 2) {
            panel.setWidth(std::abs(bounds.width()) / n);
            panel.moveLeft(bounds.left() + panel.width() * p);
        }
        painter->save();
        painter->setCompositionMode(p == 0 ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Screen);
        painter->drawImage(panel, bytes);
        painter->restore();

        if (checks_[kShowAxes]->isChecked() && W != 0 && H != 0) {
            // Model points to view points inside the panel (buffer row 0 at the top).
            auto axisPoint = [&](float x, float y, float z) {
                const Vec4f q = projectFast(mat4Apply(mat, {x, y, z, 1}));
                return QPointF(panel.left() + (q.x - std::min(W, 0)) * panel.width() / std::abs(W),
                               panel.top() + (q.y - std::min(H, 0)) * panel.height() / std::abs(H));
            };
            painter->save();
            painter->setClipRect(panel);
            painter->setPen(QPen(QColor::fromRgbF(36864 / 65535.0f, 36864 / 65535.0f, 36864 / 65535.0f, 0.4f), 1.0));
            const QPointF o = axisPoint(0, 0, 0);
            QPainterPath path;
            for (const QPointF& e : {axisPoint(float(std::abs(imgR_.s.x)), 0, 0), axisPoint(0, float(std::abs(imgR_.s.y)), 0),
                                     axisPoint(0, 0, float(zN))}) {
                path.moveTo(o);
                path.lineTo(e);
            }
            if (!path.isEmpty())
                painter->drawPath(path);
            painter->restore();
        }
    }
}

// ---- the pasteboard, the layout, the manual ------------------------------------------------

PasteboardWritersNS ShiningDot3DController::pasteboardWriters()
{
    PasteboardWritersNS writers;
    {
        PasteboardItemNS item = view3dImagePasteboardItem(image_);
        if (!item.isEmpty()) {
            item.setData(archive(), pbNS::programType(".BioImageShiningDot3D2"));
            writers << PasteboardWriterNS::item(item);
        }
    }
    if (view_) {
        const QImage picture = view_->makeImage();
        if (!picture.isNull())
            writers << PasteboardWriterNS::image(ImageNS::fromImage(picture));
    }
    return writers;
}

bool ShiningDot3DController::appendToFrontLayout()
{
    const PasteboardWritersNS writers = pasteboardWriters();
    if (writers.isEmpty())
        return false;
    return appendItemsToFrontLayout(writers, window_ ? window_->windowTitle() : QString());
}

statusT ShiningDot3DController::help() { return openManualPage(QStringLiteral("imaging.html#3DViewOfShiningDot")); }

void ShiningDot3DController::flagsChanged(bool controlHeld)
{
    if (recording_)
        recording_->setVisible(controlHeld);
}

// ---- drag rotation -----------------------------------------------------------------------------

void ShiningDot3DController::mouseDown(QPointF p, bool control)
{
    const QRectF b = view_ ? QRectF(view_->rect()) : QRectF();
    dragging_ = p.x() >= b.left() && p.x() <= b.right() + 1 && p.y() >= b.top() && p.y() <= b.bottom() + 1;
    if (!dragging_)
        return;
    mouse0_ = p;
    recorder.abandon();
    if (control) {
        recorder.start(image_ ? image_->dataIDString() : QString(), b.width(), b.height());
        if (recording_) {
            recording_->setText(QStringLiteral("recording"));
            recording_->show();
        }
    }
}

void ShiningDot3DController::mouseDragged(QPointF p)
{
    if (!dragging_)
        return;
    const double dx = mouse0_.x() - p.x(), dy = mouse0_.y() - p.y();
    // Whole degrees per point; the remainder keeps the sign of the turn (-359 .. 359).
    const int r1 = int((int64_t(textIntValue(fields_[kRotate1]->text())) - int64_t(std::trunc(dx))) % 360);
    const int r2 = int((int64_t(textIntValue(fields_[kRotate2]->text())) - int64_t(std::trunc(dy))) % 360);
    fields_[kRotate1]->setText(QString::number(r1));
    fields_[kRotate2]->setText(QString::number(r2));
    mouse0_ = p;
    updateWithRecalc();
    recorder.step([this] { return view_ ? view_->makeImage() : QImage(); });
}

void ShiningDot3DController::mouseUp()
{
    if (!dragging_)
        return;
    dragging_ = false;
    if (recorder.isRecording()) {
        if (recording_) {
            recording_->setText(QStringLiteral("ready to record"));
            recording_->hide();
        }
        // The movie window carries the image's item, as this window's drags do.
        recorder.finish(view3dImagePasteboardItem(image_));
    }
}
