// SeqImageOnDisk.h first: the container headers below it use names that Qt's headers define as macros.
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/sphereMean.h"

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"

#include "core/qvStatus.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-io.h"
#include "lib/QvNeuron/ns/src/image/nspixels.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/bonfire.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspacefiles.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspacefilters.h"
#include "lib/QvNeuron/ns/src/gui/nsspinefiles.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/dispatch/qvDispatch.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

std::vector<QvNeuronTracerWindow*>& openWindows()
{
    static std::vector<QvNeuronTracerWindow*> w;
    return w;
}

double sample(int pixelType, const void* plane, int64_t i)
{
    switch (pixelType) {
    case 1: return static_cast<const uint8_t*>(plane)[i];
    case 7: return static_cast<const int8_t*>(plane)[i];
    case 3: return static_cast<const int16_t*>(plane)[i];
    case 6: return static_cast<const float*>(plane)[i];
    default: return static_cast<const uint16_t*>(plane)[i];
    }
}

bool tracerSameBytes(const heapT<unsigned char>& a, const heapT<unsigned char>& b)
{
    if (a.count() != b.count())
        return false;
    return a.count() == 0 || std::memcmp(a.data(), b.data(), size_t(a.count())) == 0;
}

QByteArray tracerLocalPath(const fileT& f) { return QFile::encodeName(f.url.toLocalFile()); }

// Fills buffer `type` of `into` from what `write` puts into a fresh transfer file; `write` false
// means there is nothing to keep (the buffer empties). 0 or the transfer's status.
statusT tracerBufferThroughFile(SeqImageQvNeuron::QvNeuronT& into, uint32_t type,
                          const std::function<NsError(const char* path)>& write, bool empty)
{
    heapT<unsigned char>& buffer = *into.buffer(type);
    if (empty) {
        buffer = heapT<unsigned char>();
        return 0;
    }
    SeqImageQvNeuron::QvNeuronT scratch;
    fileT file;
    if (const statusT st = scratch.writeTempFile(type, &file); st != 0)
        return st;
    statusT st = ns_error_is_failure(write(tracerLocalPath(file).constData())) ? statusT(kErrFileIO) : statusT(0);
    if (st == 0)
        st = into.readFile(type, file);
    file.deleteFile();
    return st;
}

// The pixels of one slice of the image: its first sub-region (its first camera sub-rectangle or
// tile, or the whole frame over the binning when it has none). A plane holds only its
// sub-regions, so the frame rectangle would read past it; a region the plane cannot hold (a
// damaged layout, sparse pixels) gives an empty size.
vec2<int> tracerSliceSize(const SeqImageOnDisk* image)
{
    const rectT<int> r = image->subregionRect(0);
    if (r.s.x <= 0 || r.s.y <= 0 || int64_t(r.s.x) * int64_t(r.s.y) > image->pixelsPerFrame())
        return vec2<int>(0, 0);
    return r.s;
}

// The z slices of a frame of the image, as the workspace's read job takes them.
class TracerFrameSource : public WorkspaceFrameSource {
public:
    explicit TracerFrameSource(SeqImageOnDisk* image) : image_(image) {}
    uint64_t sliceCount() const override { return uint64_t(std::max<int64_t>(1, image_->zCount)); }
    uint64_t currentSlice() const override { return z_; }
    void selectSlice(uint64_t z) override { z_ = std::min(z, sliceCount() - 1); }
    bool sliceData(uint64_t frame, uint32_t channel, WorkspaceSliceData* out) override
    {
        const void* p = image_->rawDataPtr(int64_t(frame), int64_t(channel), int64_t(z_));
        if (!p || !out)
            return false;
        const vec2<int> size = tracerSliceSize(image_);
        if (size.x <= 0 || size.y <= 0)
            return false;
        out->pixels = p;
        out->width = uint64_t(size.x);
        out->height = uint64_t(size.y);
        out->bytesPerPixel = SeqImageOnDisk::bytesPerPixel(image_->pixelType);
        switch (image_->pixelType) {
        case BioImage::kPixelU8:
        case BioImage::kPixelS8: out->bits = 8; break;
        case BioImage::kPixel12Bit: out->bits = 12; break;
        case BioImage::kPixel14Bit: out->bits = 14; break;
        case BioImage::kPixelFloat: out->bits = 32; break;
        default: out->bits = 16; break;
        }
        return true;
    }
    // The largest value of the selected slice: the read job asks once per slice and keeps the
    // largest answer, so a scan of every slice at each ask made a deep stack's launch take
    // slices x slices plane scans.
    uint64_t frameMaximum(uint64_t frame, uint32_t channel) override
    {
        double top = 0;
        const vec2<int> size = tracerSliceSize(image_);
        const int64_t n = int64_t(size.x) * size.y;
        if (const void* p = image_->rawDataPtr(int64_t(frame), int64_t(channel), int64_t(z_)))
            for (int64_t i = 0; i < n; ++i)
                top = std::max(top, sample(image_->pixelType, p, i));
        return uint64_t(std::max(0.0, top));
    }

private:
    SeqImageOnDisk* image_;
    uint64_t z_ = 0;
};

QString imageName(SeqImageOnDisk* image)
{
    QString name = image->file.fileName();
    if (name.isEmpty())
        name = image->windowTitle;
    if (name.isEmpty())
        name = image->dataIDString();
    return name;
}

} // namespace

std::unique_ptr<WorkspaceFrameSource> QvNeuronTracerWindow::frameSource(SeqImageOnDisk* image)
{
    return std::make_unique<TracerFrameSource>(image);
}

namespace {
constexpr char kCloseQuestion[] =
    "Closing each QvNeuron window discards neurite/spine information. (Closing parental image window preserves thoese "
    "infomation). Close this QvNeuron window anyway?";
} // namespace

QvNeuronTracerWindow::QvNeuronTracerWindow(SeqImageQvNeuron* image)
    : image_(image), imageBase_(image), frame_(image->currentFrame), channel_(0)
{
    // The library prints from the first tracing window on.
    ns_print_set_enabled(true);
    ns_settings_get_defaults(&settings_);
    // The settings of a launched frame live in the image's record of that frame and channel.
    main_.hasSourceImage = true;
    main_.host.sourceSettingsText = [this](QByteArray* text) {
        SeqImageQvNeuron::QvNeuronT* r = image_ ? image_->findTracerRecord(uint64_t(frame_), uint32_t(channel_)) : nullptr;
        if (!r)
            return false;
        *text = QByteArray(reinterpret_cast<const char*>(r->settingsFileText.data()), qsizetype(r->settingsFileText.count()));
        return true;
    };
    main_.host.setSourceSettingsText = [this](const QByteArray& text) {
        SeqImageQvNeuron::QvNeuronT* r = image_ ? image_->findTracerRecord(uint64_t(frame_), uint32_t(channel_)) : nullptr;
        if (!r)
            return false;
        heapT<unsigned char> copy(int64_t(text.size()), false);
        if (copy.count() != int64_t(text.size()))
            return false;
        if (!text.isEmpty())
            std::memcpy(copy.data(), text.constData(), size_t(text.size()));
        r->settingsFileText = std::move(copy);
        image_->paramsChanged = true;
        return true;
    };
    main_.host.setTitle = [this](const QString& title) {
        if (WindowNS* w = window())
            w->setTitle(title);
    };
    main_.host.imageChannels = [this]() -> int32_t { return image_ ? int32_t(std::max<int64_t>(0, image_->channelCount())) : 0; };
    main_.host.imageIntensityAround = [this](const NsVector3f& at, float radius, int32_t channel) {
        return image_ ? intensityAround(image_, frame_, channel, at, radius, settings_.voxel_info.size) : 0.0;
    };
}

double QvNeuronTracerWindow::intensityAround(SeqImageOnDisk* image, int64_t frame, int64_t channel, const NsVector3f& at,
                                             float radius, const NsVector3f& voxel)
{
    // The spine's voxel comes from the tracer's voxel sizes; the sphere about it is measured in
    // the image's own scale, so that the radius in the table's heading is the image's µm.
    if (!image || channel < 0 || channel > std::numeric_limits<int>::max())
        return 0.0;
    const double size[3] = {voxel.x > 0 ? voxel.x : 1.0, voxel.y > 0 ? voxel.y : 1.0, voxel.z > 0 ? voxel.z : 1.0};
    const double r = std::isfinite(radius) && radius > 0 ? double(radius) : 0.0;
    return sphereMeanIntensityAtVoxel(*image, frame, int(channel), at.x / size[0], at.y / size[1], at.z / size[2], r);
}

NsError QvNeuronTracerWindow::saveSettings(const NsSettings& settings)
{
    settings_ = settings;
    return mainSaveFileSettings(main_, &settings_);
}

QvNeuronTracerWindow::~QvNeuronTracerWindow()
{
    if (mainWindowRecord() == &main_)
        setMainWindowRecord(nullptr);
    if (main_.workspace) {
        releaseWorkspace();
        workspaceStopProjections();
        workspaceFree(main_.workspace);
        main_.workspace = nullptr;
    }
    auto& list = openWindows();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

QvNeuronDisplayWindow* QvNeuronTracerWindow::displayController() const
{
    return qobject_cast<QvNeuronDisplayWindow*>(controller());
}

QvNeuronViewNS* QvNeuronTracerWindow::view() const
{
    QvNeuronDisplayWindow* c = displayController();
    return c ? c->view() : nullptr;
}

QImage QvNeuronTracerWindow::projectionPicture(SeqImageOnDisk* image, int64_t frame, int64_t channel)
{
    if (!image || !image->dataLoaded)
        return {};
    // The picture of the slices the volume will hold.
    const vec2<int> size = tracerSliceSize(image);
    const int w = size.x, h = size.y;
    if (w <= 0 || h <= 0)
        return {};
    const int64_t n = int64_t(w) * h;
    std::vector<double> brightest(size_t(n), -std::numeric_limits<double>::infinity());
    const int64_t slices = std::max<int64_t>(1, image->zCount);
    bool any = false;
    for (int64_t z = 0; z < slices; ++z) {
        const void* plane = image->rawDataPtr(frame, channel, z);
        if (!plane)
            continue;
        any = true;
        for (int64_t i = 0; i < n; ++i) {
            const double v = sample(image->pixelType, plane, i);
            if (v > brightest[size_t(i)])
                brightest[size_t(i)] = v;
        }
    }
    if (!any)
        return {};
    double lo = image->curDispRecord->dispMin, hi = image->curDispRecord->dispMax;
    if (image->pixelType == 1) {
        lo = 0;
        hi = 255;
    }
    const double scale = hi > lo ? 255.0 / (hi - lo) : 1.0;
    QImage out(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* row = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const double v = brightest[size_t(int64_t(y) * w + x)];
            const uchar g = std::isfinite(v) ? uchar(std::clamp(std::round((v - lo) * scale), 0.0, 255.0)) : 0;
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g;
        }
    }
    return out;
}

bool QvNeuronTracerWindow::build()
{
    const QImage picture = projectionPicture(image_, frame_, channel_);
    const double width = std::clamp(double(picture.isNull() ? 400 : picture.width()), 240.0, 900.0);
    const double height = std::clamp(double(picture.isNull() ? 300 : picture.height()), 180.0, 700.0);
    auto* w = new WindowNS(QRectF(180, 180, width, height));
    auto* c = new QvNeuronDisplayWindow;
    if (!c->initWithWindow(w, this)) {
        delete c;
        delete w;
        return false;
    }
    auto* view = new QvNeuronViewNS;
    view->setPicture(picture);
    // Micrometres per stored pixel: a binned pixel covers `binning` camera pixels.
    const double size = std::isfinite(image_->pixelSizeUm) && image_->pixelSizeUm > 0 ? double(image_->pixelSizeUm) : 1.0;
    voxelX_ = std::max(1, image_->binning.x) * size;
    voxelY_ = std::max(1, image_->binning.y) * size;
    view->setVoxelSize(voxelX_, voxelY_);
    w->setContentView(view);
    c->setView(view);
    // The window's commands work on its own record, whichever window loaded an image last.
    c->setCommandRecord(&main_);
    // The main record reaches the window through its controller: menus by tag, messages, boxes.
    main_.window = guiWindowOf(w);
    MainWindowHost& h = main_.host;
    QPointer<QvNeuronDisplayWindow> controller(c);
    h.checkMenuItem = [controller](int32_t command, bool on) {
        if (controller)
            controller->SetMenuItemChecked(command, on);
    };
    h.isMenuItemChecked = [controller](int32_t command) { return controller && controller->IsMenuItemChecked(command); };
    h.enableMenuItem = [controller](int32_t command, bool on) {
        if (controller)
            controller->SetMenuItemEnabled(command, on);
    };
    // Closing the image clears every check mark and disables every item (the few that still
    // apply are enabled again after).
    h.enableAllMenuItems = [controller](bool on) {
        if (controller)
            controller->EnableMenuItems(on);
    };
    h.uncheckAllMenuItems = [controller] {
        if (controller)
            controller->SetMenuItemsChecked(false);
    };
    h.sendToDisplay = [controller](uint32_t message, intptr_t wParam, intptr_t lParam) -> intptr_t {
        return controller ? intptr_t(controller->SendMessage(int32_t(message), uint64_t(wParam), uint64_t(lParam))) : 0;
    };
    h.statusBarSetField = [controller](int field, const QString& text) {
        if (controller)
            controller->statusBarSetField(text, field);
    };
    // "Open...": no title, any type.
    h.openPanel = [controller] { return controller ? controller->chooseFile(QString(), {}) : QString(); };
    h.displayMouseMode = [controller] { return controller ? int32_t(controller->currentMouseMode()) : -1; };
    h.repaintDisplay = [controller] {
        if (controller && controller->view())
            controller->view()->update();
    };
    h.messageBox = [controller](const QString& text, const QString& caption, uint32_t type) -> int32_t {
        return guiMessageBox(static_cast<QObject*>(controller.data()), text.toUtf8().constData(),
                             caption.toUtf8().constData(), type);
    };
    // The tool buttons of the window, found by their tags.
    QPointer<WindowNS> platform(w);
    h.hasButtonView = [platform](uint32_t tag) { return platform && viewWithTagNS(platform, tag) != nullptr; };
    h.showButton = [platform](uint32_t tag, uint32_t state) {
        if (platform)
            qvNeuronShowToolButtonState(viewWithTagNS(platform, tag), state);
    };
    mainLoadToolButtons(main_);
    w->makeKeyAndOrderFront();
    return true;
}

uint32_t QvNeuronTracerWindow::openImage()
{
    if (main_.workspace)
        return 0;
    QvNeuronDisplayWindow* c = displayController();
    const uint32_t status = mainOpenFiles(main_, guiWindowOf(c), &settings_);
    updateMenuEnabling();
    return status;
}

void QvNeuronTracerWindow::closeImage()
{
    if (!main_.workspace)
        return;
    _WorkspaceResource* ws = main_.workspace;
    releaseWorkspace();
    mainCloseImage(main_, [] { workspaceStopProjections(); });
    workspaceFree(ws);
    updateMenuEnabling();
}

void QvNeuronTracerWindow::updateMenuEnabling()
{
    QvNeuronDisplayWindow* c = displayController();
    if (!c)
        return;
    if (!main_.workspace) {
        // Without an image only opening one and the help remain.
        c->EnableMenuItems(false);
        for (const int64_t command : {40001, 40034, 40035, 40138})
            c->SetMenuItemEnabled(command, true);
        return;
    }
    c->EnableMenuItems(true);
    for (const int64_t command : {40001, 40138})
        c->SetMenuItemEnabled(command, false);
    // Spine voxels are kept only when the configuration asks for them; brightness and contrast
    // are for 8-bit images.
    c->SetMenuItemEnabled(40105, nsTracerConfig().spineVoxels);
    c->SetMenuItemEnabled(40104, workspaceVolumePixelType(main_.workspace) == NS_PIXEL_LUM_U8);
    c->SetMenuItemChecked(nsCpuCommandForCount(nsTracerConfig().cpuCount), true);
}

statusT QvNeuronTracerWindow::load(int64_t frame, int64_t channel)
{
    frame_ = frame;
    channel_ = channel;
    QvNeuronDisplayWindow* c = displayController();
    WindowNS* w = window();
    if (!image_ || !c || !w)
        return kErrGeneral;
    if (QvNeuronViewNS* v = view())
        v->setPicture(projectionPicture(image_, frame_, channel_));
    w->setTitle(mainWindowTitle(mainSourceTitle(imageName(image_), frame_, channel_)));
    // The frame's settings: its group named after the image's file, kept in its record.
    main_.sourceFrame = int32_t(frame_);
    main_.sourceChannel = int32_t(channel_);
    fileT source = image_->file;
    source.setupURL();
    main_.path = source.url.isLocalFile() ? source.url.toLocalFile() : imageName(image_);
    main_.settingsGroup = mainSettingsGroupName(main_.path, 0);
    // The window just loaded has control.
    setMainWindowRecord(&main_);
    // The jitter of the tracing parameter file, read for every image as for one opened from files.
    mainReadJitter(QvNeuronDisplayWindow::configPath());
    // A window that shows a frame already keeps the zoom and corner of its view for the next one,
    // so stepping through the frames shows one place of the neuron.
    const bool hadWorkspace = main_.workspace != nullptr;
    const float keptZoom = hadWorkspace ? workspaceViewZoom(main_.workspace, 0, 0) : 1.0f;
    const WorkspaceScroll keptCorner = hadWorkspace ? workspaceViewScroll(main_.workspace, 0, 0) : WorkspaceScroll{};
    bool cancelled = false;
    const uint32_t readStatus = readWorkspace(&cancelled);
    const bool read = readStatus == 0 && !cancelled;
    if (!read && !cancelled)
        mainShowReadFailure(main_, readStatus);
    updateMenuEnabling();
    if (read) {
        mainImageOpened(main_);
        // An open 3-D view follows the window that opened an image last. It is one window for
        // the whole tracer, outliving any tracer window: its parent is the window it shows.
        if (oglControllerOf(&qvNeuronThreeDRecord()))
            qvNeuronAttachThreeDView(main_, nullptr);
    }
    NsModel* model = c->model();
    ns_model_clear(model);
    overlay_ = SeqImageQvNeuron::TracerOverlay();
    viewSettings_ = TracerViewSettings();
    SeqImageQvNeuron::QvNeuronT* record = image_->findTracerRecord(uint64_t(frame_), uint32_t(channel_));
    if (!record) {
        c->setView(view());
        return kErrGeneral;
    }
    // A stored place without a width (a record written elsewhere, or damaged) would move the
    // window there at its smallest size: only a place with a width is put back.
    if (record->windowFrame.width > 0)
        w->setFrame(QRectF(record->windowFrame.x, record->windowFrame.y, record->windowFrame.width,
                           record->windowFrame.height));
    // A block too short for its layout is refused: the view keeps its defaults.
    if (record->settingsBlock.count() > 0 &&
        readTracerViewSettings(record->settingsBlock.data(), size_t(record->settingsBlock.count()), &viewSettings_) == 0 &&
        main_.workspace)
        workspaceReadSettingsBlock(main_.workspace, record->settingsBlock);
    if (hadWorkspace && main_.workspace) {
        workspaceSetViewZoom(main_.workspace, 0, 0, keptZoom);
        workspaceSetViewScroll(main_.workspace, 0, 0, keptCorner.x, keptCorner.y);
    }
    statusT status = 0;
    if (record->modelText.count() > 0) {
        // The text is parsed where it is: no transfer file for the model. A tracing that cannot
        // be read whole is told as Import SWC tells such a file, not left out without a word.
        int64_t line = 0;
        const NsError e = ns_model_read_swc_buffer(model, nullptr, reinterpret_cast<const char*>(record->modelText.data()),
                                                   size_t(record->modelText.count()), 0, &line);
        if (ns_error_is_failure(e)) {
            ns_model_clear(model);
            status = kErrFileIO;
            if (line > 0)
                alertCritical(QString(), 0, "An error was found on line %lld.", static_cast<long long>(line));
            else
                alertCritical(QString(), 0, "%s", ns_error_code_to_string(e));
        }
    }
    // The spines come back whether or not neurites do: "Delete Neurites" keeps them. They are
    // read as Import Spines reads a table: its errors and unknown spine types are told, and
    // spines without a valid angle get their attachments again.
    if (record->spineText.count() > 0) {
        fileT file;
        if (const statusT st = record->writeTempFile(SeqImageQvNeuron::QvNeuronT::kSpineText, &file); st == 0) {
            const NsSettings* settings = main_.workspace ? workspaceSettings(main_.workspace) : nullptr;
            if (ns_error_is_failure(nsReadSpineTable(main_, model, settings, QFile::decodeName(tracerLocalPath(file)))))
                status = kErrFileIO;
            file.deleteFile();
        } else {
            status = st;
        }
    }
    ns_model_number_components(model);
    c->setView(view());
    return status;
}

statusT QvNeuronTracerWindow::store(SeqImageQvNeuron::QvNeuronT& record, bool* changed)
{
    if (changed)
        *changed = false;
    QvNeuronDisplayWindow* c = displayController();
    if (!c)
        return kErrGeneral;
    NsModel* model = c->model();
    const SeqImageQvNeuron::QvNeuronT before = record;
    statusT status = tracerBufferThroughFile(
        record, SeqImageQvNeuron::QvNeuronT::kModelText,
        [model](const char* path) { return ns_model_write_swc(model, nullptr, path, 0); },
        ns_model_num_vertices(model) == 0);
    const statusT spines = tracerBufferThroughFile(
        record, SeqImageQvNeuron::QvNeuronT::kSpineText,
        [model](const char* path) {
            return ns_model_write_spines_text(model, path, NS_SPINE_COLUMN_ALL, nullptr, nullptr);
        },
        ns_model_num_spines(model) == 0);
    if (status == 0)
        status = spines;
    // The view's scroll, zoom and display range are the workspace's while the window has one.
    if (main_.workspace) {
        taggedBlockT block;
        if (workspaceWriteSettingsBlock(main_.workspace, block) == 0)
            readTracerViewSettings(block.data(), size_t(block.count()), &viewSettings_);
    }
    if (const statusT st = writeTracerViewSettings(viewSettings_, record.settingsBlock); st != 0 && status == 0)
        status = st;
    if (WindowNS* w = window()) {
        const QRectF f = w->frame();
        record.windowFrame = {f.x(), f.y(), f.width(), f.height()};
    }
    if (changed)
        *changed = !tracerSameBytes(before.modelText, record.modelText) || !tracerSameBytes(before.spineText, record.spineText) ||
                   !tracerSameBytes(before.settingsBlock, record.settingsBlock) || !(before.windowFrame == record.windowFrame);
    return status;
}

void QvNeuronTracerWindow::releaseWorkspace()
{
    // A build on the workspace stops first.
    tracingForgetWorkspace(main_.workspace);
    // The display window and the 3-D view show it no longer.
    if (QvNeuronDisplayWindow* c = displayController(); c && c->workspaceResource() == main_.workspace)
        c->setWorkspace(nullptr);
    if (!main_.threeDAttached)
        return;
    main_.threeDAttached = false;
    if (QvNeuronOpenGLWindowController* view = oglControllerOf(&qvNeuronThreeDRecord()))
        view->SendMessage(nsMsg::SetWorkspace, 0, 0);
}

uint32_t QvNeuronTracerWindow::readWorkspace(bool* cancelled)
{
    *cancelled = false;
    if (main_.workspace) {
        releaseWorkspace();
        workspaceStopProjections();
        workspaceFree(main_.workspace);
        main_.workspace = nullptr;
    }
    _WorkspaceResource* ws = workspaceCreate(nullptr);
    if (!ws)
        return GUI_ERROR_NOMEM;
    // The jobs read their parameters (grafting, spines, Sholl) from the tracer's configuration file.
    workspaceSetParameterFile(QFile::encodeName(QvNeuronDisplayWindow::configPath()).constData());
    TracerFrameSource source(image_);
    GuiReadJobArgs args;
    args.window = static_cast<QObject*>(displayController());
    args.image = &source;
    args.workspace = ws;
    args.sourceImage = image_;
    args.frame = uint64_t(std::max<int64_t>(0, frame_));
    args.channel = uint32_t(std::max<int64_t>(0, channel_));
    const uint32_t st = workspaceRunRead(&args, cancelled);
    if (st != 0 || *cancelled || ns_image_width(workspaceVolume(ws)) == 0) {
        // A failed or cancelled read leaves no workspace: the window shows the frame's picture.
        workspaceStopProjections();
        workspaceFree(ws);
        return st != 0 || *cancelled ? st : uint32_t(GUI_ERROR_READ);
    }
    main_.workspace = ws;
    // The settings saved for the image, read once its volume is: their default fixed threshold
    // goes onto the volume's scale, and a 16-bit image whose values fit 12 bits is a 12-bit volume.
    mainLoadFileSettings(main_, &settings_, workspaceVolumePixelType(ws));
    const NsVector3f voxel = mainImageVoxelSize(image_->pixelSizeUm, image_->binning.x, image_->binning.y,
                                                image_->stored.zIntervalUm, image_->zCount);
    ns_voxel_info_construct(&settings_.voxel_info, &voxel);
    if (NsSettings* s = workspaceSettings(ws))
        *s = settings_;
    workspaceSetVoxelSize(ws, voxel.x, voxel.y, voxel.z);
    return 0;
}

bool QvNeuronTracerWindow::modelOverlay(SeqImageQvNeuron::TracerOverlay* overlay)
{
    QvNeuronDisplayWindow* c = displayController();
    NsModel* model = c ? c->model() : nullptr;
    if (!model || ns_model_num_vertices(model) == 0)
        return false;
    const uint64_t nv = ns_model_num_vertices(model), ne = ns_model_num_edges(model);
    // A vertex moved, resized, retyped or relinked leaves the counts as they were: the overlay
    // follows the vertices themselves. A model busy in a job keeps the overlay drawn last.
    uint64_t fingerprint = overlayFingerprint_;
    if (bool locked = false; ns_model_trylock(model, &locked), locked) {
        uint64_t h = 1469598103934665603ull;
        const auto mix = [&h](const void* bytes, size_t n) {
            for (size_t i = 0; i < n; ++i) {
                h ^= static_cast<const unsigned char*>(bytes)[i];
                h *= 1099511628211ull;
            }
        };
        for (const NsModelVertexPtr& v : model->vertices) {
            mix(v->position, sizeof v->position);
            mix(&v->radius, sizeof v->radius);
            mix(&v->function_type, sizeof v->function_type);
            for (const NsModelEdgeLink& e : v->edges)
                mix(&e.dest->id, sizeof e.dest->id);
        }
        ns_model_unlock(model);
        fingerprint = h;
    }
    if (nv != overlayVertices_ || ne != overlayEdges_ || fingerprint != overlayFingerprint_ || overlay_.vertices.empty()) {
        // The overlay is the model's SWC text in frame pixels.
        SeqImageQvNeuron::QvNeuronT scratch;
        if (tracerBufferThroughFile(
                scratch, SeqImageQvNeuron::QvNeuronT::kModelText,
                [model](const char* path) { return ns_model_write_swc(model, nullptr, path, 0); }, false) != 0)
            return false;
        overlay_ = SeqImageQvNeuron::TracerOverlay();
        const QByteArray text(reinterpret_cast<const char*>(scratch.modelText.data()), qsizetype(scratch.modelText.count()));
        for (const QByteArray& raw : text.split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() < 7)
                continue;
            SeqImageQvNeuron::TracerOverlay::Vertex v;
            v.id = f[0].toInt();
            v.type = f[1].toInt();
            v.x = f[2].toDouble() / voxelX_;
            v.y = f[3].toDouble() / voxelY_;
            v.radius = f[5].toDouble() / voxelX_;
            v.parent = f[6].toInt();
            overlay_.vertices.push_back(v);
        }
        // The model is drawn as its Sholl analysis sees it: checked as the analysis checks a
        // tracing (tips and branch points retyped, the nodes it refuses listed as the overlay's
        // points), with a circle at each shell radius of the analysis around the first vertex.
        // The writer numbers the vertices 1, 2, ... in line order, so parent ids are positions.
        bonfire::Analysis sholl;
        sholl.nodes.reserve(overlay_.vertices.size());
        for (const SeqImageQvNeuron::TracerOverlay::Vertex& v : overlay_.vertices)
            sholl.nodes.push_back({v.id, v.type, v.x, v.y, 0.0, v.radius, v.parent, 0});
        bonfire::bonfireValidate(sholl);
        for (size_t i = 0; i < overlay_.vertices.size(); ++i)
            overlay_.vertices[i].type = sholl.nodes[i].type;
        for (const bonfire::PointXY& p : sholl.problemPoints)
            overlay_.points.emplace_back(p.x, p.y);
        // The shells are spaced in the tracing's micrometres; the overlay is in frame pixels.
        overlay_.circleCount = std::max(0, sholl.radiusCount);
        overlay_.circleStep = sholl.shellStep / voxelX_;
        overlayVertices_ = nv;
        overlayEdges_ = ne;
        overlayFingerprint_ = fingerprint;
    }
    if (overlay)
        *overlay = overlay_;
    return !overlay_.vertices.empty();
}

void QvNeuronTracerWindow::dismiss(bool keepState)
{
    // The window itself goes later (below), but a build on its workspace stops now: the image
    // that closes must find no job left on it, and the state kept below is read after the job.
    tracingForgetWorkspace(main_.workspace);
    auto& list = openWindows();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (image_) {
        // The user's work stays in the record when the window is closed by hand.
        const int64_t index = image_->tracerWindowIndex(this);
        if (keepState && index >= 0)
            image_->storeTracerState(size_t(index), nullptr);
        image_->tracerWindowGone(this);
    }
    image_ = nullptr;
    imageBase_ = nullptr;
    close();
    // Not now: the close box runs this from inside the window's own event handling.
    dispatch_async(dispatch_get_main_queue(), [this] { delete this; });
}

void QvNeuronTracerWindow::requestClose()
{
    // The close box asks first: closing the tracer window discards its frame's tracing (closing
    // the image window keeps every record).
    QvNeuronDisplayWindow* c = displayController();
    const int answer = guiMessageBox(static_cast<QObject*>(c), kCloseQuestion, "QvNeuron", nsMb::OkCancel | nsMb::IconCritical);
    if (answer != nsMb::IdOk)
        return;
    // The 3-D view showing this window's workspace closes with it.
    if (main_.threeDAttached)
        if (QvNeuronOpenGLWindowController* view = oglControllerOf(&qvNeuronThreeDRecord()))
            view->windowShouldClose();
    if (image_) {
        for (int64_t i = 0; i < image_->tracerRecords.count(); ++i) {
            const SeqImageQvNeuron::QvNeuronT* r = image_->tracerRecords.elementAt(i);
            if (r && int64_t(r->frame) == frame_ && int64_t(r->channel) == channel_) {
                image_->tracerRecords.deleteAt(i);
                image_->paramsChanged = true;
                break;
            }
        }
    }
    dismiss(false);
}

namespace {

std::function<bool()>& tracerStartup()
{
    static std::function<bool()> startup;
    return startup;
}

// The commands the tracer window carries out itself, each registered only while no other part
// has taken it over.
void installTracerWindowCommands()
{
    const auto display = NsCommandScope::Display;
    const auto add = [display](int32_t command, NsCommandHandler run) {
        if (!nsFindCommand(display, command))
            nsRegisterCommand(display, command, "core", std::move(run));
    };
    const auto tracerOf = [](const NsCommandContext& c) {
        return neuronTracingWindowOf(qobject_cast<QvNeuronDisplayWindow*>(qvNeuronControllerOf(guiObjectOf(c.window))));
    };
    add(40001, [tracerOf](const NsCommandContext& c) {
        if (QvNeuronTracerWindow* t = tracerOf(c))
            t->openImage();
    });
    add(40002, [tracerOf](const NsCommandContext& c) {
        if (QvNeuronTracerWindow* t = tracerOf(c))
            t->closeImage();
    });
    add(int32_t(QvNeuronDisplayWindow::kCmdImportSwc), [](const NsCommandContext& c) {
        if (auto* controller = qobject_cast<QvNeuronDisplayWindow*>(qvNeuronControllerOf(guiObjectOf(c.window))))
            controller->importSwc(QString());
    });
}

} // namespace

void setNeuronTracerStartup(std::function<bool()> startup) { tracerStartup() = std::move(startup); }

void installQvNeuronTracerWindows()
{
    installTracerWindowCommands();
    // The spine table's intensity columns are measured on the image of the window whose record a
    // save hands the writer.
    mainInstallSpineIntensity();
    // A tracer window's menu items act only while its image keeps the record of its frame and
    // channel; other display windows are not the tracer's.
    QvNeuronDisplayWindow::setMenuItemGate([](QvNeuronDisplayWindow* c) {
        QvNeuronTracerWindow* t = neuronTracingWindowOf(c);
        if (!t)
            return true;
        return t->image_ && t->image_->findTracerRecord(uint64_t(t->frame_), uint32_t(t->channel_)) != nullptr;
    });
    using Hooks = SeqImageQvNeuron::TracerWindowHooks;
    Hooks& h = SeqImageQvNeuron::tracerWindowHooks();
    h.make = [](SeqImageQvNeuron* image) -> windowT* {
        // The tracer's start-up runs before its first window; when it fails no window is made.
        if (tracerStartup() && !tracerStartup()())
            return nullptr;
        auto* w = new QvNeuronTracerWindow(image);
        if (!w->build()) {
            delete w;
            return nullptr;
        }
        openWindows().push_back(w);
        return w;
    };
    h.load = [](windowT* w, SeqImageQvNeuron*, int64_t frame, int64_t channel) -> statusT {
        auto* t = dynamic_cast<QvNeuronTracerWindow*>(w);
        return t ? t->load(frame, channel) : kErrGeneral;
    };
    h.store = [](windowT* w, SeqImageQvNeuron::QvNeuronT& record, bool* changed) -> statusT {
        auto* t = dynamic_cast<QvNeuronTracerWindow*>(w);
        return t ? t->store(record, changed) : kErrGeneral;
    };
    h.frameOf = [](windowT* w) {
        SeqImageQvNeuron::QvNeuronT::Frame f;
        if (WindowNS* win = w ? w->window() : nullptr) {
            const QRectF r = win->frame();
            f = {r.x(), r.y(), r.width(), r.height()};
        }
        return f;
    };
    h.setFrame = [](windowT* w, const SeqImageQvNeuron::QvNeuronT::Frame& f) {
        if (WindowNS* win = w ? w->window() : nullptr)
            win->setFrame(QRectF(f.x, f.y, f.width, f.height));
    };
    h.isVisible = [](windowT* w) {
        WindowNS* win = w ? w->window() : nullptr;
        return win && win->isVisibleNS();
    };
    h.destroy = [](windowT* w) {
        if (auto* t = dynamic_cast<QvNeuronTracerWindow*>(w))
            t->dismiss(false);
    };
    h.overlayOf = [](windowT* w, SeqImageQvNeuron::TracerOverlay* overlay) {
        auto* t = dynamic_cast<QvNeuronTracerWindow*>(w);
        return t && t->modelOverlay(overlay);
    };
}

QvNeuronTracerWindow* openNeuronTracingWindow(SeqImageOnDisk* image)
{
    auto* tracing = dynamic_cast<SeqImageQvNeuron*>(image);
    if (!tracing)
        return nullptr;
    if (!SeqImageQvNeuron::tracerWindowHooks().make)
        installQvNeuronTracerWindows();
    tracing->doQvNeuronOption(SeqImageQvNeuron::kShowTracer);
    const std::vector<QvNeuronTracerWindow*> windows = neuronTracingWindowsOf(image);
    if (windows.empty())
        return nullptr;
    if (WindowNS* win = windows.front()->window())
        win->makeKeyAndOrderFront();
    return windows.front();
}

QvNeuronTracerWindow* neuronTracingWindowOf(const QvNeuronDisplayWindow* controller)
{
    if (!controller)
        return nullptr;
    for (QvNeuronTracerWindow* t : openWindows())
        if (t->displayController() == controller)
            return t;
    return nullptr;
}

std::vector<QvNeuronTracerWindow*> neuronTracingWindowsOf(const SeqImageOnDisk* image)
{
    std::vector<QvNeuronTracerWindow*> out;
    const auto* tracing = dynamic_cast<const SeqImageQvNeuron*>(image);
    if (!tracing)
        return out;
    // In channel order, as the image keeps them.
    for (windowT* w : tracing->tracerWindows)
        if (auto* t = dynamic_cast<QvNeuronTracerWindow*>(w); t && t->image() == image)
            out.push_back(t);
    return out;
}

void closeNeuronTracingWindowsOf(const ImageBase* image)
{
    if (!image)
        return;
    std::vector<QvNeuronTracerWindow*> going;
    for (QvNeuronTracerWindow* w : openWindows())
        if (w->imageBase_ == image)
            going.push_back(w);
    for (QvNeuronTracerWindow* w : going)
        w->dismiss(false);
}
