#include "app/model/OpenOneFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/ConfiguredImage.h"
#include "image/formats/NativeImageFile.h"
#include "app/seqImageF0Panel.h"
#include "app/highImagePlotMarks.h"
#include "ephys/data/PacketLocation.h"
#include "image/formats/BioImageTiff.h"
#include "app/model/SeqImageMovie.h"

#include "app/BioImageWindow.h"
#include "app/appMenus.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/PasteboardNS.h"
#include "ui/qvPasteboard.h"
#include "sequence/core/view/CellposeDialog.h"
#include "analysis/Fft3dFilter.h"
#include "analysis/view/Fft3dFilterDialog.h"
#include "analysis/view/Deconvolution3DDialog.h"
#include "analysis/view/Deconvolution3DPsfDialog.h"
#include "analysis/Deconvolution3DWorker.h"
#include "analysis/view/AfmAnalysisDialog.h"
#include "sequence/core/view/RoiImportFormatDialog.h"
#include "image/core/imageWindowMove.h"

#include "app/AVMovieWindowController.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdMeta.h"
#include "platform/gui/ImageNS.h"
#include "app/buttonIconName.h"
#include "ui/CursorNS.h"
#include "sequence/core/FramesToLayout.h"
#include "sequence/plots/view/SeqHistogram.h"
#include "sequence/plots/view/SeqHistogramWindow.h"
#include "image/core/displayModes.h"
#include "layout/LayoutController.h"
#include "layout/view/LayoutWindowController.h"
#include "platform/files/commandPeriod.h"
#include "core/fileT.h"
#include "ui/windowList.h"
#include "platform/gui/ApplicationNS.h"
#include "app/BioImageOptionMenus.h"
#include "sequence/core/view/ImageLinkDialog.h"
#include "devices/TinyEventCounter.h"
#include "sequence/core/view/FastAnimationDialog.h"
#include "sequence/core/view/ImageOptionDialogs.h"
#include "sequence/core/view/ImageOptionItems.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/ImageTimeLink.h"
#include "ui/messageT.h"
#include "sequence/core/view/BioImageShowGrid.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/core/view/BioImageFrameDrawing.h"
#include "core/saturatingCast.h"
#include "sequence/core/view/LUTView.h"

#include "image/tools/BioImageUtilDlg.h"
#include "image/tools/BioImageUtilDlgFlim.h"
#include "sequence/plots/SeqFlimRoiHistogram.h"
#include "analysis/FlimHist.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/WindowPlacementNS.h"
#include "app/model/imageDocuments.h"
#include "image/tools/imageWindowObject.h"
#include "image/core/timeCourseFit.h"
#include "sequence/plots/view/IntensityProfileWindow.h"
#include "sequence/core/view/LineScanKnob.h"
#include "sequence/core/view/RoiColorDialog.h"
#include "sequence/core/SeqRoiBlink.h"
#include "sequence/core/SeqPictureGeometry.h"
#include "plot/graphPrimitives.h"
#include "sequence/core/view/prefColor.h"
#include "sequence/plots/SeqPlotBase.h"
#include "core/pref.h"
#include "sequence/core/view/AutoPlaceRoiDialog.h"
#include "sequence/core/view/BackgroundPrefDialog.h"
#include "sequence/core/view/PictureOptionsDialog.h"
#include "image/formats/ImageParamFile.h"
#include "sequence/core/view/ParamFileImportDialog.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "sequence/measure/view/SeqImageAnalyzeDialog.h"
#include "sequence/measure/view/SeqImageAutoRoiParticleDialog.h"
#include "sequence/measure/view/SeqImageChannelCorrelationDialog.h"
#include "sequence/measure/view/SeqImageClusterAnalysisWindow.h"
#include "sequence/measure/view/SeqImageParticles3DDialog.h"
#include "sequence/measure/SeqParticleTimeCourse.h"
#include "ui/ModalDialogNS.h"
#include "ui/SlideTextEdit.h"
#include "platform/dispatch/qvWindowPost.h"
#include "sequence/core/view/SeqImageRoiDialogs.h"
#include "sequence/core/SeqImageRoiEditor.h"
#include "sequence/plots/view/SeqWatershedSegmentationWindow.h"
#include "app/seqImageWindowHooks.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "ratio/HighImage.h"
#include "ratio/view/HighImageDialog.h"
#include "ratio/view/RatioCaParamDialog.h"
#include "fitting/view/PsfFitDialog.h"
#include "fitting/view/LongRunProgress.h"
#include "fitting/frap/FrapAnalysis.h"
#include "fitting/frap/lineCompressImage.h"
#include "fitting/view/LineCompressDialog.h"
#include "fitting/view/LineFrapDialog.h"
#include "app/ResultWindow.h"
#include "view3d/view/ShiningDot3DController.h"
#include "app/view3dGlue.h"
#include "view3d/view/BioImageOpenGL.h"
#include "view3d/view/BioImage3Dview.h"
#include "platform/gui/EventNS.h"
#include "ephys/formats/igorHost.h"
#include "core/pref.h"
#include "sequence/core/view/TomographyWindow.h"
#include "view3d/StackSurfaceImages.h"
#include "events/view/EventDetectSettingsDialog.h"
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QScrollBar>
#include <QResizeEvent>
#include <QPointer>
#include "ui/QVControl.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/wincNS.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QIcon>
#include <QClipboard>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QStyle>
#include <map>
#include <thread>

namespace {

// The cluster analysis window is named after the image's file; an image made in the program,
// which has no file, lends its window's title.
QString clusterAnalysisTitle(SeqImageOnDisk* image)
{
    const QString name = image->file.fileName();
    return name.isEmpty() ? QFileInfo(image->windowTitle).fileName() : name;
}

// Option held alone (no Command, Control or Shift) while the mouse goes down on the picture:
// the window's picture and data are dragged out of the window (to the Finder, a layout, another
// program); the click does nothing else.
class ImageDragFilter : public QObject {
public:
    // Owned by the view; the window is looked up at each press, so a window being torn down is
    // never reached through the filter.
    explicit ImageDragFilter(BioImageView* view) : QObject(view), view_(view) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        auto* press = static_cast<QMouseEvent*>(event);
        const Qt::KeyboardModifiers mods =
            press->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (press->button() != Qt::LeftButton || mods != Qt::AltModifier || watched != view_->viewport())
            return false;
        SeqImageOnDisk* image = view_->image();
        BioImageWindow* owner = BioImageWindow::windowFor(image);
        wincNS* controller = owner ? owner->controller() : nullptr;
        if (!image || !image->dataLoaded || !controller || owner->imageView() != view_)
            return false;
        // Only over the picture: a position in no sub-region is no press on the image.
        if (view_->viewPosToPixIndex(vec2<double>(press->position().x(), press->position().y()), nullptr, nullptr,
                                     nullptr, nullptr) != 0)
            return false;
        image->pushParamUndo();
        const QRectF frame(QPointF(0, 0), QSizeF(view_->viewport()->size()));
        const QList<DraggingItemNS> items =
            makeDraggingItems(controller->pasteboardWriters(), &frame, makeImageOfWidgetAsBitmap(view_->viewport()));
        if (items.isEmpty())
            return false;
        beginDraggingSessionNS(items, view_->viewport(), nullptr);
        return true;
    }

private:
    BioImageView* view_;
};

} // namespace

namespace {

// "tiled plots/T" of the option menu, and the commands that hide and show the plot windows
// with the image.
constexpr int64_t kImageWindowTiledPlotsTag = 4103;
constexpr int64_t kImageWindowHistogramTag = 4153;
constexpr int64_t kImageWindowPlotsTag = 4102;
constexpr int64_t kImageWindowFindActiveRoiTag = 4048;
constexpr int64_t kImageWindowFirstPlotTag = 4104, kImageWindowLastPlotTag = 4144;
constexpr int64_t kImageWindowPlotsHideCommand = 31051, kImageWindowPlotsShowCommand = 31056;

// What an event counter dropped on an image tells its image's window when the counter goes.
class ImageCounterOwner : public QObject, public TinyEventCounterOwner {
public:
    ImageCounterOwner(QObject* parent, std::function<void(TinyEventCounter*)> gone)
        : QObject(parent), gone_(std::move(gone))
    {
    }
    void IamDeallocating(TinyEventCounter* counter) override
    {
        if (gone_)
            gone_(counter);
    }

private:
    std::function<void(TinyEventCounter*)> gone_;
};

// The document handle of the tool row: dragged, it carries the window (the stand-in for the
// document icon of a title bar).
class WindowDragHandle : public QLabel {
public:
    explicit WindowDragHandle(const BioImageWindow* owner) : owner_(owner)
    {
        setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(16, 16));
        setFixedSize(22, 22);
        setAlignment(Qt::AlignCenter);
        setCursor(Qt::OpenHandCursor);
        setToolTip(QObject::tr("Drag onto another image window to lay this image over it."));
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            pressedAt_ = e->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!(e->buttons() & Qt::LeftButton) ||
            (e->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        auto* drag = new QDrag(this);
        drag->setMimeData(owner_->dragMimeData());
        drag->setPixmap(pixmap());
        drag->exec(Qt::LinkAction | Qt::CopyAction, Qt::LinkAction);
    }

private:
    const BioImageWindow* owner_;
    QPoint pressedAt_;
};

std::map<const void*, BioImageWindow*>& windows()
{
    static std::map<const void*, BioImageWindow*> w;
    return w;
}

// The image window whose tomography shows its section in `section`'s window, or null.
BioImageWindow* tomographyOwnerOf(const SeqImageOnDisk* section)
{
    if (!section)
        return nullptr;
    for (const auto& [img, win] : windows())
        if (win && win->tomographyWindow() &&
            static_cast<const SeqImageOnDisk*>(win->tomographyWindow()->image()) == section)
            return win;
    return nullptr;
}

// The tomography whose section `image` is, or null.
TomographyWindow* tomographyOfSection(const SeqImageOnDisk* image)
{
    BioImageWindow* owner = tomographyOwnerOf(image);
    return owner ? owner->tomographyWindow() : nullptr;
}

// The open movie windows' controllers.
std::vector<AVMovieWindowController*> openMovieControllers()
{
    std::vector<AVMovieWindowController*> out;
    if (!ApplicationNS::exists())
        return out;
    for (WindowNS* w : NSApp()->windows())
        if (w && w->isVisible())
            if (auto* c = dynamic_cast<AVMovieWindowController*>(w->windowController()))
                out.push_back(c);
    return out;
}

// The image and movie windows as windows that follow others in time (installed with the first
// image window).
void installSeekableImageWindows()
{
    static const bool done = [] {
        seekableWindows() = [] {
            std::vector<SeekableWindow> out;
            for (const auto& [img, win] : windows())
                if (win && win->image) {
                    SeekableWindow w;
                    w.owner = win->image->seqLink.owner;
                    w.seek = [key = img](double sec, double unixSec) -> statusT {
                        // Looked up again: the window may have gone meanwhile.
                        const auto it = windows().find(key);
                        return it != windows().end() && it->second ? statusT(it->second->seekToSec(sec, unixSec))
                                                                   : statusT(kErrGeneral);
                    };
                    // Frames without times are followed by frame.
                    w.seekFrame = [key = img](int64_t frame) -> statusT {
                        const auto it = windows().find(key);
                        return it != windows().end() && it->second ? statusT(it->second->seekToFrame(frame))
                                                                   : statusT(kErrGeneral);
                    };
                    w.hasFrameTimes = win->image->hasFrameTimes();
                    out.push_back(std::move(w));
                }
            for (AVMovieWindowController* c : openMovieControllers())
                out.push_back({c->seqLink()->owner, [movie = QPointer<AVMovieWindowController>(c)](
                                                        double sec, double unixSec) -> statusT {
                                   return movie ? statusT(movie->seekToSec(sec, unixSec)) : statusT(kErrGeneral);
                               }});
            return out;
        };
        timeLinkNote() = [](const QString& line) { appendToLog(line); };
        return true;
    }();
    (void)done;
}

// The link dialog's partners: the other image windows, and the movie windows (time link),
// A/D record windows (record and record-browser windows, by data ID) and event-counter windows
// of the program.
void installImageLinkPartners()
{
    static const bool done = [] {
        std::function<ImageLinkCandidates(SeqImageOnDisk*)> images = imageLinkCandidates();
        imageLinkCandidates() = [images](SeqImageOnDisk* image) {
            ImageLinkCandidates c = images ? images(image) : ImageLinkCandidates();
            for (AVMovieWindowController* m : openMovieControllers())
                c.timeLinks.push_back({m->window() ? m->window()->title() : QString(), m->seqLink()});
            if (ApplicationNS::exists())
                for (WindowNS* w : NSApp()->windows())
                    if (w && w->isVisible())
                        if (auto* counter = dynamic_cast<TinyEventCounter*>(w->windowController()))
                            c.eventCounters.push_back({w->title(), counter});
            const listT<windowT*> all = allWindowTs();
            for (int64_t k = 0; k < all.count(); ++k) {
                windowT* w = *all.elementAt(k);
                auto* ad = dynamic_cast<AdDialog*>(w);
                if (!ad || !(dynamic_cast<AdDialogOffline*>(w) || dynamic_cast<AdMeta*>(w)) || !ad->isOpen())
                    continue;
                if (WindowNS* win = ad->window(); win && win->isVisible())
                    c.adRecords.push_back({win->title(), ad->dataIDString()});
            }
            return c;
        };
        return true;
    }();
    (void)done;
}

// A picture into the front layout, placed automatically and linked back to the image's record
// (its file and data ID). 256 without a layout or a picture.
statusT addPictureToFrontLayout(const QImage& shown, BioImage* image, bool asJpeg)
{
    LayoutWindowController* front = LayoutWindowController::frontOne();
    LayoutController* layout = front ? front->layout() : nullptr;
    if (!layout || shown.isNull() || !image)
        return kErrGeneral;
    LayoutPicture picture;
    QBuffer out(&picture.data);
    out.open(QIODevice::WriteOnly);
    if (!shown.save(&out, "PNG"))
        return kErrGeneral;
    picture.size = vec2<double>(shown.width(), shown.height());
    fileT f(image->file);
    f.setupURL();
    // The element links back to the packet shown: where it starts in its file (a single-packet
    // file holds it at the start).
    int64_t packetAt = 0;
    std::vector<BioImagePacketRow> rows;
    int64_t row = -1;
    if (image->packetSource && image->packetSource->packetList(&rows, &row) == 0 && row >= 0 && size_t(row) < rows.size())
        packetAt = rows[size_t(row)].position;
    const QString dataID = QString::fromLatin1(image->dataID, int(strnlen(image->dataID, sizeof image->dataID)));
    return layout->addImage(picture, nullptr, "", true, f.url, packetAt, dataID, asJpeg) ? 0 : kErrGeneral;
}

// The side panel's frames-to-layout button: each frame as the window shows it goes into the
// front layout as a picture element linked back to the image's record; Command-period stops,
// with the Command-period cursor shown meanwhile.
void installFramesToLayout()
{
    static const bool done = [] {
        framesToLayoutHooks().addShownFrame = [](SeqImageOnDisk* image) -> statusT {
            if (!LayoutWindowController::frontOne())
                return kErrGeneral;
            // The frame as the window shows it (with what it draws over the frame, as copy and
            // export make the window's picture); an image without a window gives its rendered
            // frame.
            if (BioImageWindow* w = BioImageWindow::windowFor(image)) {
                image->dispBufferStale = true;
                return addPictureToFrontLayout(w->picture(), image, true);
            }
            return addPictureToFrontLayout(BioImageWindow::renderFrame(image, image->currentFrame), image, true);
        };
        // The lifetime box's histogram picture, linked back to the image's record.
        flimIgorSender() = sendFlimHistToIgor;
        // While a ROI is selected the lifetime box shows that ROI's photons.
        flimRoiHistogramPooler() = [](BioImage& image, int32_t roi, FlimHist& out) -> statusT {
            auto* seq = dynamic_cast<SeqImageOnDisk*>(&image);
            return seq ? seqFlimRoiHistogram(*seq, roi, out) : kErrGeneral;
        };
        // A point scan's histograms and a selected ROI's are drawn in the sequence's ROI colours.
        flimIndexColour() = [](BioImage& image, int64_t index) -> std::optional<RGBColor> {
            const auto* seq = dynamic_cast<const SeqImage*>(&image);
            if (!seq || index < 0 || index >= int64_t(seq->roiColors.size()))
                return std::nullopt;
            return seq->roiColors[size_t(index)];
        };
        flimLayoutAdder() = [](const QImage& shown, BioImage* image) -> statusT {
            return addPictureToFrontLayout(shown, image, false);
        };
        framesToLayoutHooks().stopRequested = [] {
            // The Command-period cursor's two pictures take turns while the run goes on.
            static QElapsedTimer flip;
            if (!flip.isValid() || flip.elapsed() >= 500) {
                flip.restart();
                static bool second = false;
                second = !second;
                cursorSet(cursorForID(second ? 8011 : 8012));
            }
            return commandPeriodDown();
        };
        framesToLayoutHooks().runEnded = [] { cursorSet(arrowCursor()); };
        // The per-pixel time-course fit animates the Command-period cursor by its ids.
        timeCourseCursor() = [](int32_t id) { cursorSet(id == 0 ? arrowCursor() : cursorForID(id)); };
        return true;
    }();
    (void)done;
}

// The histogram windows of the images, one per image, beside (and closing with) its window.
// Each window object deletes itself when the user closes it and then leaves this list.
std::map<const void*, SeqHistogram*>& seqHistogramWindows()
{
    static std::map<const void*, SeqHistogram*> open;
    return open;
}

SeqHistogram* seqHistogramWindowOf(const SeqImageOnDisk* seq)
{
    auto& open = seqHistogramWindows();
    const auto it = open.find(seq);
    return it == open.end() ? nullptr : it->second;
}

void closeSeqHistogramWindow(const SeqImageOnDisk* seq)
{
    if (SeqHistogram* h = seqHistogramWindowOf(seq))
        delete h;
}

// Opens the image's histogram window unless it has one.
void openSeqHistogramWindow(SeqImageOnDisk* seq)
{
    BioImageWindow* owner = seq ? BioImageWindow::windowFor(seq) : nullptr;
    if (!owner || !owner->window() || seqHistogramWindowOf(seq))
        return;
    // One panel per channel plane the display mode shows, Merge included: the view merges the
    // channels into one picture, but each channel keeps its own values and colour table.
    auto* h = new SeqHistogram(
        seq, [seq] { return int64_t(seq->channelCountForMode(-1, -1)); },
        [seq] { return dispModes::isRatio(seq->dispMode, true); }, owner->window());
    if (!h->view()) {
        delete h;
        return;
    }
    h->gone = [seq](SeqHistogram* self) {
        auto& open = seqHistogramWindows();
        const auto it = open.find(seq);
        if (it != open.end() && it->second == self)
            open.erase(it);
    };
    seqHistogramWindows()[seq] = h;
}

// A double click on the side panel's colour-table belt opens the image's histogram window.
void installLutBeltHistogram()
{
    static const bool done = [] {
        BioImageUtilDlg::lutDoubleClickHandler() = [](BioImage* image) {
            openSeqHistogramWindow(dynamic_cast<SeqImageOnDisk*>(image));
        };
        return true;
    }();
    (void)done;
}

// The small round indicator in the corner of a movie's window while its time courses are
// computed in the background: a circle filled clockwise as the frames are measured.
class BackgroundRunIndicator : public QWidget {
public:
    BackgroundRunIndicator(QWidget* parent, int64_t maximum) : QWidget(parent), maximum_(std::max<int64_t>(1, maximum))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("backgroundRunIndicator"));
    }
    void setValue(int64_t v)
    {
        value_ = std::clamp<int64_t>(v, 0, maximum_);
        update();
    }
    int64_t value() const { return value_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        const QColor ink = palette().color(QPalette::WindowText);
        p.setPen(QPen(ink, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        const int span = -int(5760.0 * double(value_) / double(maximum_));   // clockwise from the top
        p.drawPie(r.adjusted(2, 2, -2, -2), 90 * 16, span);
    }

private:
    int64_t maximum_;
    int64_t value_ = 0;
};

using IndicatorHandle = QPointer<BackgroundRunIndicator>;

// The image's background settings, as its option "Average, Bleach, Autofluorescence..." and the
// Analyze dialog's background button open them: an off-line ratio sequence sets its averaging,
// bleach and autofluorescence corrections (and the pixels it ignores) in a dialog of its own, and
// what that answers is not passed on. With `live`, those windows stay live beside the dialog.
statusT runImageBackgroundDialog(SeqImageOnDisk* image, QWidget* parent, const QList<QWidget*>* live)
{
    if (auto* ratioImage = dynamic_cast<HighImage*>(image)) {
        (void)runHighImageDialog(ratioImage, parent, live ? *live : QList<QWidget*>());
        return 0;
    }
    return live ? runBackgroundPrefDialog(image, parent, *live) : runBackgroundPrefDialog(image, parent);
}

// The sequences of the windows that divide by `f0` as their F0 image hear that it drew another
// frame (the F0 they read is its current one), as they hear that it changed or goes. A pair of
// images each the other's F0 is told once each.
void tellF0Readers(SeqImageOnDisk* f0)
{
    static bool telling = false;
    if (telling || !qvIsMainThread())
        return;
    const auto* about = static_cast<BioImage*>(f0);
    std::vector<SeqImageOffline*> readers;
    for (const auto& [img, win] : windows()) {
        auto* reader = win ? dynamic_cast<SeqImageOffline*>(win->image) : nullptr;
        if (reader && reader != f0 && reader->f0Image == about)
            readers.push_back(reader);
    }
    telling = true;
    for (SeqImageOffline* reader : readers)
        reader->f0ImageNotice(SeqImageOnDisk::kFrameRenderedMessage, int64_t(reinterpret_cast<intptr_t>(about)));
    telling = false;
}

} // namespace

BioImageWindow::BioImageWindow(SeqImageOnDisk* img) : image(img), panelImage_(img)
{
    windows()[img] = this;
    openSource_ = std::make_unique<OpenSourceT>([this] {
        if (!image)
            return QStringList();
        fileT data(image->file);
        data.setupURL();
        return QStringList{data.url.toLocalFile()};
    });
    installSeekableImageWindows();
    installImageLinkPartners();
    installFramesToLayout();
    installLutBeltHistogram();
    // Image commands that offer the other open images (image arithmetic) find them here.
    setImageWindowObject(panelImage_, this);
}

BioImageShowGrid* BioImageWindow::grid() const { return image ? shownGridOf(image->grid) : nullptr; }

BioImageWindow::~BioImageWindow()
{
    openSource_.reset();
    controlSignals_.reset();
    if (view_)
        view_->forgetWindow();
    // The image keeps its grid; it is shown again when the grid item of a new window is used.
    if (image)
        if (BioImageShowGrid* g = shownGridOf(image->grid)) {
            g->attach(nullptr);
            g->released = nullptr;
        }
    if (profile_)
        profile_->closedWhileAttached = nullptr;
    profile_.reset();
    tomography_.reset();
    closeClusterAnalysis(image);
    closeSeqHistogramWindow(image);
    if (imageWindowObject(panelImage_) == this)
        setImageWindowObject(panelImage_, nullptr);
    auto it = windows().find(image);
    if (it != windows().end() && it->second == this)
        windows().erase(it);
    if (image)
        image->releasePlots();
}

void BioImageWindow::turnProfile(bool on)
{
    if (on && !profile_ && image && view_) {
        profile_ = std::make_unique<IntensityProfileWindow>(image, view_);
        profile_->closedWhileAttached = [this] { profileClosed(); };
        profileDispRanges_.clear();
        profileFollowsRender();
        view_->viewport()->update();
    } else if (!on && profile_) {
        profile_->closedWhileAttached = nullptr;
        profile_.reset();
    }
    if (profileButton_ && profileButton_->isChecked() != bool(profile_)) {
        const QSignalBlocker quiet(profileButton_);
        profileButton_->setChecked(bool(profile_));
    }
}

void BioImageWindow::profileFollowsRender()
{
    if (!image)
        return;
    std::vector<double> now;
    for (const DispLutRecord& r : image->dispLut) {
        now.push_back(r.dispMin);
        now.push_back(r.dispMax);
    }
    // The first time only notes them: the profile's first load takes them anyway.
    const bool changed = now != profileDispRanges_ && !profileDispRanges_.empty();
    profileDispRanges_ = std::move(now);
    if (!profile_)
        return;
    // The profile shows the frame now drawn (another frame or slice, a new correction): its
    // curves are read again. A y range the user gave an axis stays, unless a display range
    // changed: then every axis takes its channel's new range.
    if (changed)
        profile_->resetDisprange();
    else
        profile_->resetPlot();
}

void BioImageWindow::profileClosed()
{
    if (!profile_)
        return;
    IntensityProfileWindow* going = profile_.release();
    going->closedWhileAttached = nullptr;
    going->close();
    if (profileButton_) {
        const QSignalBlocker quiet(profileButton_);
        profileButton_->setChecked(false);
    }
    if (view_)
        view_->viewport()->update();
    dispatch_async(dispatch_get_main_queue(), [going] { delete going; });
}

void BioImageWindow::attachRoiEditing()
{
    if (!view_ || !image)
        return;
    // A reference image's window edits the ROIs of its sequence (the sequence holds the
    // reference image, so it outlives this window's use of it).
    SeqImageOnDisk* roiImage = image;
    if (auto* ref = dynamic_cast<SeqImageOffline::RefImage*>(image); ref && ref->owner)
        roiImage = ref->owner;
    roiEditor_ = std::make_unique<SeqImageRoiEditor>(roiImage);
    view_->attachRoiEditor(roiEditor_.get());
    // A press in a window that is not the main one only brings it forward.
    view_->isMainWindow = [this] {
        WindowNS* w = window();
        return !w || w->isMainWindow();
    };
    // The editor asks for the plots before the new ROI is measured; a plot opens only with
    // values, so they open after the measurement.
    view_->roiContextMenu = [this, roiImage](QPoint globalPos, QMenu& menu) {
        // The ROI items come first, the tools' own items (already in the menu) after them.
        const QList<QAction*> toolItems = menu.actions();
        for (QAction* item : toolItems)
            menu.removeAction(item);
        buildRoiContextMenu(menu, roiImage);
        // A configured image heads the menu with its own items ("Reconfigure..."): the only road
        // back to its configuration window once it is assembled.
        if (auto* configured = dynamic_cast<ConfiguredImage*>(image)) {
            std::vector<std::pair<QString, int>> own;
            configured->addContextMenuItems(false, &own);
            QAction* before = menu.actions().isEmpty() ? nullptr : menu.actions().front();
            for (const auto& [title, tag] : own) {
                if (title == QLatin1String("-")) {
                    menu.insertSeparator(before);
                    continue;
                }
                // The menu lives only while it is shown, inside this window's event.
                auto* item = new QAction(title, &menu);
                QObject::connect(item, &QAction::triggered, [this, tag = tag] {
                    if (auto* doc = dynamic_cast<ConfiguredImage*>(image))
                        doc->doContextMenuCommand(tag);
                });
                menu.insertAction(before, item);
            }
        }
        if (!toolItems.isEmpty()) {
            menu.addSeparator();
            menu.addActions(toolItems);
        }
        if (roiContextMenuRunner)
            roiContextMenuRunner(menu);
        else
            menu.exec(globalPos);
    };
    roiEditor_->showPlots = [this] { roiPlotsPending_ = true; };
    // The lifetime box shows the selected ROI's photons: a click that picks another ROI (or
    // none) draws it again at once, not only at the next mouse move.
    roiEditor_->redrawLifetimeView = [] {
        if (BioImageUtilDlgFlimView* view = BioImageUtilDlg::shared().flimView())
            view->update();
    };
    roiEditor_->dataChanged = [this, roiImage] {
        if (!image)
            return;
        statusT st = roiImage->roisChanged();
        if (roiPlotsPending_) {
            roiPlotsPending_ = false;
            if (st == 0)
                st = roiImage->openPlots(true, false, 0, 0);
        }
        if (st == 0)
            roiImage->sendToChildWindows(SeqImage::kFrameDataChangedCommand);
        if (view_)
            view_->viewport()->update();
        // The sequence's own window shows the change too.
        if (roiImage != image)
            roiImage->markViewForRedraw();
    };
}

namespace {

// The File > Export items of image windows, in their order (after "Export Image format...").
struct ImageExportItem {
    int64_t tag;
    const char* title;
};
constexpr ImageExportItem kImageExportItems[] = {
    {4000, "Qorvane format..."}, {4005, "TIFF..."},   {4006, "Movie file..."}, {4007, "3D Movie file..."},
    {4008, "binary..."},         {4009, "text..."},   {4180, "IPLab..."},      {4010, "pict..."},
    {4002, "Fiji"},              {4001, "ImageJ"},    {4003, "Photoshop"},
    {4004, "Parameter file of this image segment (.qvprm)"}};

// The sub-regions an image shows: its tile columns times rows, or without a tiling the count of
// its sub-rectangles.
int64_t shownSubregionCount(const SeqImageOnDisk& image)
{
    if (image.stored.tileColumns != 0 || image.stored.tileRows != 0)
        return int64_t(image.stored.tileColumns) * image.stored.tileRows;
    return int64_t(image.subRects.size());
}

} // namespace

void BioImageWindow::buildRoiContextMenu(QMenu& menu, SeqImageOnDisk* roiImage)
{
    if (!roiEditor_ || !roiImage)
        return;
    RoiContextHost host;
    host.pickColour = roiColourPicker();
    host.redrawImage = [this] {
        if (view_)
            view_->viewport()->update();
    };
    host.postToWindows = [roiImage](int64_t code) {
        qvPostToWindows(code, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(roiImage))), 0);
    };
    host.dataChanged = roiEditor_->dataChanged;
    host.ratioDisplay = image && dispModes::isRatio(image->dispMode, true);
    addRoiContextItems(&menu, roiImage, *roiEditor_, host);
    // The ROI submenus of both option menus follow, each item as the menus show it now; a choice
    // runs as the option item of this window.
    const auto copyItems = [this, &menu](menuT& source) {
        if (!source.nsMenu)
            return;
        menu.addSeparator();
        source.mainWindow = window();
        source.update();
        for (QAction* a : source.nsMenu->actions()) {
            const int64_t tag = menuItemTag(a);
            if (tag == 0 || a->isSeparator() || a->menu())
                continue;
            QAction* copy = menu.addAction(a->text());
            copy->setData(qlonglong(tag));
            copy->setToolTip(a->toolTip());
            menuItemSetChecked(copy, menuItemChecked(a), a->isEnabled());
            QObject::connect(copy, &QAction::triggered, &menu, [this, tag] { runOptionCommand(tag); });
        }
    };
    copyItems(imageGlobalOptionMenu().roiSubmenu);
    copyItems(imageLocalOptionMenu().roiSubmenu);
    addImageContextItems(menu);
}

// The image's own context items: the Export submenu (the File menu's export items) at the head
// of the menu, then after the ROI items unlinking the image that overlays this one, and
// "Scale...". Each runs as this window's option item.
void BioImageWindow::addImageContextItems(QMenu& menu)
{
    if (!image)
        return;
    // "Export Image format..." is a window command of its own; the rest are option items.
    const auto runItem = [this](int64_t tag) { runOptionCommand(tag); };
    const auto add = [&runItem](QMenu* to, int64_t tag, const QString& title, bool enabled) {
        QAction* a = to->addAction(title);
        a->setData(qlonglong(tag));
        a->setEnabled(enabled);
        QObject::connect(a, &QAction::triggered, to, [runItem, tag] { runItem(tag); });
    };
    // The Export submenu heads the menu, above the ROI items: the File menu's Export submenu (its
    // exports, then this window's), made on first use and kept with the window.
    if (!exportSubmenu_) {
        exportSubmenu_ = std::make_unique<FileMenuExportSubmenuT>();
        exportSubmenu_->create(QString(), nullptr);
    }
    exportSubmenu_->mainWindow = window();
    exportSubmenu_->update();
    if (QMenu* exports = exportSubmenu_->nsMenu) {
        exports->setTitle(QStringLiteral("Export"));
        menu.insertMenu(menu.actions().isEmpty() ? nullptr : menu.actions().front(), exports);
    }
    menu.addSeparator();
    if (SeqImageOnDisk* over = image->overlayLink.overlayImage()) {
        BioImageWindow* ow = windowFor(over);
        const QString title = ow && ow->window() ? ow->window()->windowTitle() : QString();
        add(&menu, 4041, QStringLiteral("unlink the overlaying [%1]").arg(title), true);
    }
    add(&menu, 4145, QStringLiteral("Scale..."), true);
    // The quantum-dot tracker's drawing options, while the image has a tracker.
    if (image->tracker && seqTrackerFactories().qdotTrackerOptions) {
        QAction* a = menu.addAction(QStringLiteral("particle tracking options..."));
        a->setData(qlonglong(4165));
        SeqImageOnDisk* img = image;
        QObject::connect(a, &QAction::triggered, &menu, [img] { seqTrackerFactories().qdotTrackerOptions(img); });
    }
}

BioImageWindow* BioImageWindow::windowFor(const void* img)
{
    auto it = windows().find(img);
    return it == windows().end() ? nullptr : it->second;
}

void BioImageWindow::install()
{
    // The band of the source's current plane over a tomography's section.
    static const bool sectionBand = [] {
        overlayProviders().push_back(
            [](SeqImageOnDisk* img, QPainter& painter, const rectT<int>& source, const rectT<double>& destination) {
                const TomographyWindow* t = tomographyOfSection(img);
                const QRectF band = t ? t->planeBandIn(source, destination) : QRectF();
                if (!band.isEmpty())
                    painter.fillRect(band, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f));
            });
        return true;
    }();
    (void)sectionBand;
    // The zoom of an image window fits it to the image.
    static const bool zoomRule = [] {
        wincNS::standardFrameRules().push_back([](windowT* w, QRect* frame) {
            auto* image = dynamic_cast<BioImageWindow*>(w);
            return image && image->fitToImageFrame(frame);
        });
        return true;
    }();
    (void)zoomRule;
    // The ROI sets' text copy and paste use the system clipboard and the import-format dialog.
    installRoiTextPasteboard();
    // The sequence document's menu commands reach their window-side work through these.
    installSeqImageWindowHooks();
    // The ROI blink clock turns on the main thread and tells the main window (and the side panel
    // while it shows without being the main window).
    SeqRoiBlinkClock::shared().install(
        [](double seconds, std::function<void()> step) {
            if (QCoreApplication::instance())
                QTimer::singleShot(int(std::lround(seconds * 1000)), QCoreApplication::instance(), std::move(step));
        },
        [] {
            if (!ApplicationNS::exists())
                return;
            WindowNS* main = NSApp()->mainWindow();
            BioImageUtilDlg& panel = BioImageUtilDlg::shared();
            if (WindowNS* pw = panel.window(); pw && pw->isVisible() && pw != main) {
                messageT tick{SeqRoiBlinkClock::kTickCommand, 0, 0, nullptr};
                deliverMessage(&panel, &tick);
            }
            // The event detect dialog in front stands for the main window, as a modal panel does.
            if (auto* detectDialog = dynamic_cast<EventDetectSettingsDialog*>(QApplication::activeModalWidget())) {
                detectDialog->doCommand(SeqRoiBlinkClock::kTickCommand, 0, 0);
                return;
            }
            if (main) {
                messageT tick{SeqRoiBlinkClock::kTickCommand, 0, 0, nullptr};
                deliverMessage(main, &tick);
            }
        });
    installSeqImageCompanionPanels();
    installHighImagePlotMarks();
    // The external F0 image is opened as a document handed to the sequence, which owns it.
    SeqImageOffline::f0PacketOpener() = [](PacketLocation* location, std::unique_ptr<SeqImage>* made) {
        SeqImage* image = nullptr;
        const statusT st = OpenOneFile(location, &image, false, false, nullptr, nullptr, false);
        made->reset(image);
        return st;
    };
    // New images made by the option commands belong to the open documents and show at once.
    derivedImageShower() = [](std::unique_ptr<SeqImageOnDisk> made, const QString& title) {
        SeqImageOnDisk* img = made.release();
        ImageDocumentList::shared().adopt(img);
        img->openWindow(1, title, nullptr, 1, -1, 0);
    };
    // So do the Analyze report's particle images.
    particleImageShower() = [](std::unique_ptr<SeqImageOnDisk> made, const QString& title) {
        derivedImageShower()(std::move(made), title);
    };
    // The 3-D analysis's raw, result and sd-stack images: open documents, at their rectangles.
    view3d::stackSurfaceImageShower() = [](std::unique_ptr<SeqImageOnDisk> made, const QString& title,
                                           const rectT<double>& frame) {
        SeqImageOnDisk* img = made.release();
        ImageDocumentList::shared().adopt(img);
        if (img->openWindow(1, title, &frame, 1, -1, 0) != 0)
            return;
        // The window goes where the analysis placed it (screen coordinates, y up); its size
        // follows the image's magnification as every image window's does.
        if (BioImageWindow* w = windowFor(img))
            if (WindowNS* win = w->window())
                win->setFrameOrigin(QPointF(frame.o.x, frame.o.y));
    };
    ImageWindowHooks hooks;
    hooks.openWindow = [](ImageBase* base, const QString& title) -> statusT {
        auto* img = dynamic_cast<SeqImageOnDisk*>(base);
        if (!img)
            return kErrGeneral;
        BioImageWindow* w = windowFor(img);
        if (!w)
            w = new BioImageWindow(img);
        // ROIs that came with the data (its settings or parameter file) are measured and their
        // plots opened by the sequence's show step, which runs this.
        return statusT(w->openFor(title));
    };
    hooks.redraw = [](ImageBase* base, const rectT<double>*) {
        if (BioImageWindow* w = windowFor(dynamic_cast<SeqImageOnDisk*>(base)))
            w->redraw();
    };
    hooks.setTitle = [](ImageBase* base, const QString& title) {
        if (BioImageWindow* w = windowFor(dynamic_cast<SeqImageOnDisk*>(base)))
            if (WindowNS* win = w->window())
                win->setTitle(title + w->image->titleSuffix());
    };
    hooks.handToItsWindow = [](ImageBase* base) {
        if (auto* img = dynamic_cast<SeqImageOnDisk*>(base))
            ImageDocumentList::shared().adopt(img);
    };
    hooks.documentDeleted = [](ImageBase* base) {
        // A background run that reads this document or writes into it stops before it goes.
        deconvolutionCancelFor(base);
        // The ImageBase part is all that is left of the document here: compare addresses only.
        for (auto it = windows().begin(); it != windows().end(); ++it) {
            if (static_cast<const ImageBase*>(static_cast<const SeqImageOnDisk*>(it->first)) == base) {
                BioImageWindow* w = it->second;
                const SeqImageOnDisk* dying = static_cast<const SeqImageOnDisk*>(it->first);
                windows().erase(it);
                // No image before any of its dependent windows goes: closing a plot, the
                // histogram or the profile window makes this window main again, and coming to
                // the front would hand the dying image to the side panel.
                w->image = nullptr;
                BioImageUtilDlg::shared().detach(w->panelImage_);
                // Only the address of the sequence part is taken (a non-virtual base): the plots
                // made for it go with the document.
                const_cast<SeqImage*>(static_cast<const SeqImage*>(dying))->releasePlots();
                closeSeqHistogramWindow(dying);
                if (imageWindowObject(w->panelImage_) == w)
                    setImageWindowObject(w->panelImage_, nullptr);
                if (w->profile_) {
                    w->profile_->closedWhileAttached = nullptr;
                    w->profile_->setImg(nullptr);
                    w->profile_.reset();
                }
                if (w->view_)
                    w->view_->detachImage();
                if (w->segTimer_)
                    w->segTimer_->stop();
                w->close();
                dispatch_async(dispatch_get_main_queue(), [w] { delete w; });
                return;
            }
        }
    };
    hooks.panelCountChanged = [](ImageBase* base, int oldPanels, int newPanels) {
        // Panels are stacked from the top: the view grows or shrinks by whole panels and the
        // rest of the window (buttons, slider) keeps its size.
        BioImageWindow* w = windowFor(dynamic_cast<SeqImageOnDisk*>(base));
        WindowNS* win = w ? w->window() : nullptr;
        QWidget* content = win ? win->contentView() : nullptr;
        if (!content || !w->imageView() || oldPanels < 1 || newPanels < 1)
            return;
        const double viewHeight = w->imageView()->height();
        const double height = content->height() + viewHeight * double(newPanels - oldPanels) / double(oldPanels);
        win->setContentSize(QSizeF(content->width(), std::max(height, 120.0)));
    };
    imageWindowMover() = [](ImageBase* base, double right, double down) {
        BioImageWindow* w = windowFor(dynamic_cast<SeqImageOnDisk*>(base));
        WindowNS* win = w ? w->window() : nullptr;
        if (!win)
            return;
        // Screen coordinates grow upward: down is a smaller y.
        const QRectF f = win->frame();
        win->setFrameOrigin(QPointF(f.x() + right, f.y() - down));
    };
    ImageBase::setWindowHooks(std::move(hooks));
    // A background run's progress, as a bar under the image of its result's window.
    deconvolutionProgressShown() = [](SeqImageOnDisk* img, int percent) {
        BioImageWindow* w = windowFor(img);
        WindowNS* win = w ? w->window() : nullptr;
        QWidget* content = win ? win->contentView() : nullptr;
        if (!content)
            return;
        auto* bar = content->findChild<QProgressBar*>(QStringLiteral("runProgress"), Qt::FindDirectChildrenOnly);
        if (percent < 0) {
            if (bar)
                bar->hide();
            return;
        }
        if (!bar) {
            bar = new QProgressBar(content);
            bar->setObjectName(QStringLiteral("runProgress"));
            bar->setRange(0, 100);
            if (auto* box = qobject_cast<QBoxLayout*>(content->layout()))
                box->addWidget(bar);
        }
        bar->setValue(std::clamp(percent, 0, 100));
        bar->show();
    };
    // Runs still going when the program quits stop first.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { deconvolutionCancelAll(); });

    // A frame rendered into the image's own bitmap, or a new display mode: its window redraws.
    SeqImageOnDisk::DisplayHooks display;
    display.tellWindows = [](SeqImageOnDisk* img, int64_t code) {
        if (code != SeqImageOnDisk::kFrameRenderedMessage && code != SeqImageOnDisk::kDispModeChangedMessage)
            return;
        if (code == SeqImageOnDisk::kFrameRenderedMessage)
            tellF0Readers(img);
        // The sparse-pixel plot of lifetime data plots lifetimes in one mode and the counts in
        // the others: told of the new mode, it drops the values it keeps and plots them anew.
        if (code == SeqImageOnDisk::kDispModeChangedMessage && SeqImage::hooks().sparsePixelCommand)
            SeqImage::hooks().sparsePixelCommand(img, code, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(img))),
                                                 0, nullptr);
        BioImageWindow* w = windowFor(img);
        if (!w)
            return;
        if (w->view_)
            w->view_->refresh();
        // Every road that changes a display range (the side panel's handles and range dialog,
        // auto range, undo, scripts) or the frame shown renders the frame anew: the profile
        // follows then.
        if (code == SeqImageOnDisk::kFrameRenderedMessage && w->profile_)
            w->profileFollowsRender();
        // A new display: the watershed window segments what is now shown.
        if (code == SeqImageOnDisk::kFrameRenderedMessage && w->watershed_)
            w->watershed_->message(code, static_cast<const BioImage*>(img));
        // The histograms count what is shown now.
        if (SeqHistogram* h = seqHistogramWindowOf(img))
            h->message(code, static_cast<const BioImage*>(img));
        // Another plane or frame shown: the section and its band follow.
        if (code == SeqImageOnDisk::kFrameRenderedMessage && w->tomography_)
            w->tomography_->message(code, static_cast<const BioImage*>(img));
    };
    display.segmentAnimation = [](SeqImageOnDisk* img, bool on) {
        if (BioImageWindow* w = windowFor(img))
            w->turnSegAnimation(on);
    };
    display.magnificationChanged = [](SeqImageOnDisk* img, int percent) {
        BioImageWindow* w = windowFor(img);
        if (w && w->view_)
            w->view_->zoomKeepingCentre(percent);
        if (w)
            w->refreshToolRow();
        BioImageUtilDlg& panel = BioImageUtilDlg::shared();
        if (panel.currentImage() == static_cast<BioImage*>(img))
            panel.setControlText(8, QString::number(percent));
    };
    display.showWindowAgain = [](SeqImageOnDisk* img) {
        BioImageWindow* w = windowFor(img);
        WindowNS* win = w ? w->window() : nullptr;
        if (!win)
            return;
        // Not through the opening path, which lays the window and its plots out anew: a hidden
        // window is shown with its plots, a shown one is only raised.
        w->show();
        win->makeKeyAndOrderFront();
        // Its menus now stand in every window's menu bar: the windows lay out at once, so that
        // sizes set next are measured against the menu bars they will keep.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    SeqImageOnDisk::displayHooks() = std::move(display);

    BackgroundIndicatorHooks indicator;
    indicator.show = [](SeqImageMovie* movie, int64_t maximum) -> void* {
        BioImageWindow* w = windowFor(static_cast<SeqImageOnDisk*>(movie));
        WindowNS* win = w ? w->window() : nullptr;
        QWidget* content = win ? win->contentView() : nullptr;
        if (!content)
            return nullptr;
        // 30 x 30 points, 5 in from the left and top edges of the content, above the views.
        auto* view = new BackgroundRunIndicator(content, maximum);
        view->setGeometry(5, 5, 30, 30);
        view->show();
        view->raise();
        return new IndicatorHandle(view);
    };
    indicator.setValue = [](void* handle, int64_t value) {
        if (auto* h = static_cast<IndicatorHandle*>(handle); h && *h)
            (*h)->setValue(value);
    };
    indicator.remove = [](void* handle) {
        auto* h = static_cast<IndicatorHandle*>(handle);
        if (h && *h)
            delete h->data();
        delete h;
    };
    SeqImageBackground::setIndicatorHooks(std::move(indicator));
}

namespace {

// A button of the tool row. The colour-table handles (7, 8) and the rotate and shift handles
// (10, 11) are dragged, not clicked: the press, every move and the release go to the window.
class ImageToolButton : public QPushButton {
public:
    ImageToolButton(BioImageWindow* owner, int64_t tag) : owner_(owner), tag_(tag) {}

protected:
    bool isHandle() const { return tag_ == 7 || tag_ == 8 || tag_ == 10 || tag_ == 11; }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (!isHandle() || e->button() != Qt::LeftButton)
            return QPushButton::mousePressEvent(e);
        setDown(true);
        owner_->toolHandlePressed(tag_, e->globalPosition());
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!isHandle() || !isDown())
            return QPushButton::mouseMoveEvent(e);
        owner_->toolHandleDragged(tag_, e->globalPosition(), e->modifiers());
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (!isHandle() || e->button() != Qt::LeftButton)
            return QPushButton::mouseReleaseEvent(e);
        const bool wasDown = isDown();
        setDown(false);
        if (wasDown)
            owner_->toolHandleReleased(tag_);
    }

private:
    BioImageWindow* owner_;
    int64_t tag_;
};

// The side panel's colour-table view, or null.
LUTView* sidePanelLutView()
{
    return dynamic_cast<LUTView*>(BioImageUtilDlg::shared().viewWithTag(9014));
}

// "%d%%" of a field's text: the leading number (0 when none).
int percentOfText(const QString& text)
{
    QString digits;
    for (QChar c : text.trimmed()) {
        if (!c.isDigit())
            break;
        digits += c;
    }
    return digits.toInt();
}

}  // namespace

namespace {

// Tag 100 of the tool panel: whenever it is drawn its face shows the image's switch for analysis
// results, whatever changed the switch since.
class AnalysisResultsSwitch : public QCheckBox {
public:
    AnalysisResultsSwitch(const QString& title, std::function<bool()> state) : QCheckBox(title), state_(std::move(state)) {}

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (state_)
            if (const bool on = state_(); on != isChecked()) {
                const QSignalBlocker quiet(this);
                setChecked(on);
            }
        QCheckBox::paintEvent(event);
    }

private:
    std::function<bool()> state_;
};

}  // namespace

QWidget* BioImageWindow::toolControl(int64_t tag) const
{
    if (tag == 111)
        return profileButton_;
    if (tag == 100)
        return overlaySwitch_;
    if (tag == 110)
        return pointEntry_;
    const auto it = tools_.find(tag);
    return it == tools_.end() ? nullptr : it->second;
}

void BioImageWindow::correctionRedraw()
{
    if (!image)
        return;
    image->deformCorrect.markStale();
    image->dispBufferStale = true;
    image->paramsChanged = true;
    if (view_)
        view_->refresh();
    refreshToolRow();
}

bool BioImageWindow::action(int64_t tag)
{
    if (!image)
        return windowT::action(tag);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    switch (tag) {
    case 2: {
        image->pushParamUndo();
        // Through the image: the view keeps the image's centre and the side panel's field
        // shows the magnification in effect.
        const int percent = percentOfText(zoomField_->currentText());
        if (percent > 0)
            image->setMagnification(percent, true);
        refreshToolRow();
        redraw();
        return true;
    }
    case 3:
    case 4:
        // The frame steps of the side panel, with the panel showing this image.
        image->pushParamUndo();
        sidePanelStep(tag == 3 ? 10 : 4);
        return true;
    case 5:
        image->pushParamUndo();
        if (image->dataLoaded && image->frameCount >= 2)
            fastAnimationDialog(image, view_);
        return true;
    case 9:
        image->pushParamUndo();
        image->resetDispRangeToLut();
        image->dispBufferStale = true;
        redraw();
        if (panel.currentImage() == panelImage_)
            panel.updateFromImage(panelImage_);
        return true;
    case 12: {
        image->pushParamUndo();
        BioImage::DeformCorrectT& d = image->deformCorrect;
        const bool single = image->frameCount < 2 && image->zCount < 2;
        const bool inUse = single ? (d.dx != 0 || d.dy != 0 || d.angle != 0) : d.hasTable();
        if (inUse) {
            d.clear();
            d.dx = d.dy = d.angle = 0;
            image->dataChanged();
            correctionRedraw();
        } else {
            refreshToolRow();
        }
        return true;
    }
    case 13: {
        // A tomography's section: the field is its pitch.
        if (TomographyWindow* t = tomographyOfSection(image)) {
            t->setPitch(rotationField_->value());
            refreshToolRow();
            return true;
        }
        image->pushParamUndo();
        const double degrees = rotationField_->value();
        // The angle shown, not the nearest right angle: the field's half-degree steps must be
        // able to leave one, as the keys do.
        image->deformCorrect.rotateAboutViewCentre(degrees / 180.0 * M_PI, 0.0);
        image->deformCorrect.propagateAndRefresh();
        correctionRedraw();
        return true;
    }
    case 14: {
        image->pushParamUndo();
        const int percent = percentOfText(yRatioField_->currentText());
        if (percent > 0)
            image->stored.yRatio = int16_t(std::min(percent, 3000));
        if (view_)
            view_->setMagnification(image->magnification);
        redraw();
        return true;
    }
    case 111:
        turnProfile(!profile_);
        return true;
    default:
        return windowT::action(tag);
    }
}

void BioImageWindow::refreshToolRow()
{
    if (!image || tools_.empty())
        return;
    const bool frames = image->frameCount >= 2;
    for (int64_t tag : {3, 4, 5})
        tools_[tag]->setVisible(frames);
    // Point entry follows the frames too: a recording that grows past its first frame offers it.
    if (pointEntry_)
        pointEntry_->setVisible(frames);
    yRatioField_->setVisible(image->isLineScanImage());
    {
        const QSignalBlocker quiet(zoomField_);
        zoomField_->setEditText(QString::asprintf("%.0f%%", image->magnification > 0 ? image->magnification : 100.0));
    }
    {
        const QSignalBlocker quiet(yRatioField_);
        yRatioField_->setEditText(QString::asprintf("%d%%", image->stored.yRatio > 0 ? int(image->stored.yRatio) : 100));
    }
    const BioImage::DeformCorrectT& d = image->deformCorrect;
    const BioImage::DeformCorrectT::ShiftRotate rec = d.currentRecord();
    if (const TomographyWindow* t = tomographyOfSection(image)) {
        // The section's pitch, red in z mode; in time mode the text vanishes into its background
        // (the pitch is kept but tilts nothing).
        const QSignalBlocker quiet(rotationField_);
        rotationField_->setSuffix(QString(QChar(0x00B0)));
        rotationField_->setRange(-89.9, 89.9);
        rotationField_->setValue(t->section().pitchDegrees);
        rotationField_->setToolTip(QStringLiteral("pitch"));
        QPalette pal = rotationField_->palette();
        pal.setColor(QPalette::Text, t->section().zMode ? QColor(Qt::red) : pal.color(QPalette::Base));
        rotationField_->setPalette(pal);
    } else {
        const QSignalBlocker quiet(rotationField_);
        // The turn between -180 and 180 degrees: a file's table may hold an angle below 0 or of
        // several turns, which the field's range would show as its end.
        double degrees = std::fmod(rec.angle * 180.0 / M_PI, 360.0);
        if (degrees > 180)
            degrees -= 360;
        else if (degrees <= -180)
            degrees += 360;
        rotationField_->setValue(degrees);
    }
    const bool single = image->frameCount < 2 && image->zCount < 2;
    const bool inUse = single ? (d.dx != 0 || d.dy != 0 || d.angle != 0) : d.hasTable();
    auto* reset = static_cast<QPushButton*>(tools_[12]);
    const QSignalBlocker quiet(reset);
    reset->setChecked(inUse);
    // The handles' tips say what a drag does and which keys narrow it.
    auto tip = [&](const char* what, bool option) {
        QString t = QString::asprintf("By holding down this icon and drag, image is %s.", what);
        if (option)
            t += QStringLiteral(" W/ option key for high precision.");
        if (frames)
            t += QString::asprintf(" W/ \u2318 key only following frames are %s together. W/ \u2318+\u2325 keys, only the current frame is %s.", what, what);
        if (image->zCount >= 2)
            t += QString::asprintf(" W/Control key, only following zslices are %s together. W/Control+Shift keys, all the current zslice is %s.", what, what);
        return t;
    };
    tools_[10]->setToolTip(tip("rotated", true));
    tools_[11]->setToolTip(tip("shifted", false));
}

void BioImageWindow::toolHandlePressed(int64_t tag, QPointF globalPos)
{
    if (!image)
        return;
    drag_ = HandleDrag{};
    if (tag == 7 || tag == 8) {
        // The side panel shows this image; its belt takes the drag of the chosen limit from
        // where that limit stands.
        BioImageUtilDlg::shared().attach(image);
        LUTView* lut = sidePanelLutView();
        if (!lut)
            return;
        // The belt takes the image's ranges first, as it does before a press of its own.
        if (lut->refresh && !lut->refresh(lut))
            return;
        LutBelt& belt = lut->belt();
        const rectT<double> frame = belt.beltFrame();
        drag_.belt0 = QPointF(frame.o.x + frame.s.x / 2, tag == 7 ? belt.beltMaxY() : belt.beltMinY());
        drag_.mouse0 = globalPos;
        belt.mouseDown(vec2<double>(drag_.belt0.x(), drag_.belt0.y()));
        cursorSet(cursorForID(9075));
        return;
    }
    BioImage::DeformCorrectT& d = image->deformCorrect;
    if (!d.hasTable())
        d.update();
    const BioImage::DeformCorrectT::ShiftRotate rec = d.currentRecord();
    drag_.shiftX0 = rec.dx;
    drag_.shiftY0 = rec.dy;
    drag_.angle0 = rec.angle;
    drag_.mouse0 = view_ ? QPointF(view_->viewport()->mapFromGlobal(globalPos)) : QPointF(0, 0);
    cursorSet(cursorForID(8006));
}

void BioImageWindow::toolHandleDragged(int64_t tag, QPointF globalPos, Qt::KeyboardModifiers mods)
{
    if (!image)
        return;
    if (tag == 7 || tag == 8) {
        if (LUTView* lut = sidePanelLutView()) {
            // The limit follows the mouse's travel up or down.
            const double dy = globalPos.y() - drag_.mouse0.y();
            lut->belt().mouseDragged(vec2<double>(drag_.belt0.x(), drag_.belt0.y() + dy));
            lut->update();
        }
        return;
    }
    const QPointF m = view_ ? QPointF(view_->viewport()->mapFromGlobal(globalPos)) : QPointF(0, 0);
    BioImage::DeformCorrectT& d = image->deformCorrect;
    if (tag == 11) {
        const double zoom = (image->magnification > 0 ? image->magnification : 100.0) / 100.0;
        const double yRatio = (image->stored.yRatio > 0 ? image->stored.yRatio : 100) / 100.0;
        BioImage::DeformCorrectT::ShiftRotate rec = d.currentRecord();
        rec.dx = drag_.shiftX0 + (drag_.mouse0.x() - m.x()) / zoom;
        rec.dy = drag_.shiftY0 + (drag_.mouse0.y() - m.y()) / (zoom * yRatio);
        d.setCurrentRecord(rec);
        // Unless Control is held, every z slice of the frame moves together. Control is the
        // program's own key (Super here), not the Ctrl key, which stands for Command.
        if (!(EventNS::flagsFromQt(int(mods)) & modNS::Control) && d.hasTable())
            for (int64_t z = 0; z < d.shifts.h_; ++z)
                if (image->currentFrame < d.shifts.w_)
                    *d.shifts.at(image->currentFrame, z) = rec;
    } else {
        const QPointF c = view_ ? QPointF(view_->viewport()->rect().center()) + QPointF(0.5, 0.5) : QPointF(0, 0);
        const double f = (mods & Qt::AltModifier) ? 0.1 : 1.0;
        const double a0 = std::atan2(drag_.mouse0.y() - c.y(), drag_.mouse0.x() - c.x());
        const double a1 = std::atan2(m.y() - c.y(), m.x() - c.x());
        d.rotateAboutViewCentre(drag_.angle0 + (a0 - a1) * f, f);
    }
    drag_.changed = true;
    correctionRedraw();
}

void BioImageWindow::watershedHover(vec2<double> pixel)
{
    // The watershed window highlights the particle under the mouse, in the ROI the ROI editing
    // picks there (an edge or corner first, else the smallest ROI holding the point). A probe of
    // its own: the editor's hover state stays as the editing left it.
    if (!image || !watershed_ || !watershed_->isVisible())
        return;
    SeqImageRoiEditor probe(image);
    probe.magnification = image->magnification > 0 ? image->magnification : 100.0;
    probe.verticalPercent = image->stored.yRatio > 0 ? image->stored.yRatio : 100.0;
    probe.binning = vec2<int>(std::max(1, image->binning.x), std::max(1, image->binning.y));
    const vec2<double> s = probe.scale();
    RoiEditorMouse m;
    m.view = vec2<double>(pixel.x * probe.binning.x * s.x, pixel.y * probe.binning.y * s.y);
    probe.hitTest(m, false, false);
    // The particles are found by the frame's own (binned) pixel.
    watershed_->mouseMoved(probe.hitRoi, pixel.x, pixel.y, 100, 100, false);
}

void BioImageWindow::toolHandleReleased(int64_t tag)
{
    if (tag == 7 || tag == 8) {
        if (LUTView* lut = sidePanelLutView()) {
            lut->belt().mouseUp();
            lut->update();
        }
    } else if (image && drag_.changed) {
        // A click without a drag leaves the other frames alone.
        image->deformCorrect.propagateAndRefresh();
        correctionRedraw();
    }
    drag_.changed = false;
    cursorSet(cursorForID(0));
}

namespace {
// Sets a window not shown yet so that its content lies at `place` (top-down screen points,
// which are Qt's global coordinates).
void placeContentAt(WindowNS* w, const rectT<double>& place)
{
    w->layoutContent();
    QWidget* content = w->contentView();
    const QPoint at = content->mapTo(w, QPoint(0, 0));
    const QSize around = w->size() - content->size();
    // A place without a size only moves the window: it keeps the size it opened with.
    if (place.s.x != 0 || place.s.y != 0)
        w->resize(QSize(int(std::lround(std::abs(place.s.x))), int(std::lround(std::abs(place.s.y)))) + around);
    placementNS::moveContentTo(w, QPoint(int(std::lround(place.o.x)) - at.x(), int(std::lround(place.o.y)) - at.y()));
    w->layoutContent();
}
} // namespace

int64_t BioImageWindow::openFor(const QString& title)
{
    if (WindowNS* w = window()) {
        w->setTitle(title + (image ? image->titleSuffix() : QString()));
        redraw();
        w->makeKeyAndOrderFront();
        return 0;
    }
    // The window opens around the picture as shown (every panel, at the magnification).
    const rectT<double> shown = image->displayRect();
    const double width = std::clamp(std::abs(shown.s.x) + 4, 160.0, 1200.0);
    const double height = std::clamp(std::abs(shown.s.y) + 4, 120.0, 900.0);
    auto* w = new WindowNS(QRectF(160, 160, width, height + 40));
    auto* c = new wincNS;
    if (!c->initWithWindow(w, this)) {
        delete c;
        delete w;
        return kErrGeneral;
    }
    w->setTitle(title + image->titleSuffix());
    helpPartialURL = cstring();
    helpPartialURL.append(kHelpAnchor);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(2, 2, 2, 2);
    view_ = new BioImageView(image);
    view_->setMinimumSize(64, 64);
    // The watershed's particles and the other windows' marks over the image, through the view's
    // zoom: image pixels (unbinned) onto the panel's rectangle.
    view_->drawOverlay = [this](QPainter& p, vec2<double> offset, int panel) {
        if (!image)
            return;
        const bioImageDrawing::PanelGeometry g = view_->geometry();
        const int bx = std::max(1, image->binning.x), by = std::max(1, image->binning.y);
        const double w = std::abs(image->fullRect.s.x), h = std::abs(image->fullRect.s.y);
        const rectT<int> source(0, 0, int(w), int(h));
        const rectT<double> destination(offset.x, offset.y, w / bx * g.zoomX, h / by * g.zoomY);
        if (watershed_ && image->showAnalysisResults)
            watershed_->drawOverlay(p, vec2<double>(0, 0), source, destination);
        if (panel == 0)
            for (const OverlayProvider& draw : overlayProviders())
                draw(image, p, source, destination);
    };
    // The status line: what lies under the mouse, in the side panel while it shows this image;
    // in Raw and Ratio the panel under the mouse becomes the channel the side panel edits.
    view_->mouseMovedInImage = [this](vec2<double> pixel, int panel) {
        if (!image || !image->dataLoaded)
            return;
        const int mode = image->getDispMode();
        const bool shown = BioImageUtilDlg::shared().currentImage() == panelImage_;
        // Beyond the picture (a window larger than it, a gap between sub-regions) no pixel is
        // under the mouse: the text of the last one stays, the channel stays the one being
        // edited, and the lifetime box drops the pixel's histogram. Back on the picture the text
        // is built again.
        if (!view_ || view_->subregionAtPixel(pixel) < 0) {
            statusPlace_.reset();
            if (shown && image->flim)
                if (BioImageUtilDlgFlimView* flimView = BioImageUtilDlg::shared().flimView())
                    flimView->setFlimHistDuringMouseMoved(nullptr);
            watershedHover(pixel);
            return;
        }
        if ((mode == 0 || mode == 3) && panel != image->lutChannel) {
            image->setLutChannel(panel);
            if (shown)
                BioImageUtilDlg::shared().updateFromImage(panelImage_);
        }
        // The text is built again only when the mouse reaches another pixel (or panel): moves
        // within one pixel leave it as it is.
        const StatusPlace place{std::floor(pixel.x), std::floor(pixel.y), panel};
        const bool samePlace = shown && statusPlace_ && *statusPlace_ == place;
        statusPlace_.reset();
        if (shown)
            statusPlace_ = place;
        if (samePlace)
            return;
        if (shown)
            BioImageUtilDlg::shared().setString(2, image->statusText(pixel, panel));
        // The cluster analysis marks the sample under the mouse in its scatter plots: it is told
        // the sub-region under the mouse and the pixel's place in it, as its samples are counted
        // within a sub-region, not in the frame.
        if (SeqImageClusterAnalysisWindow* cluster = clusterAnalysisOf(image)) {
            const int64_t region = view_->subregionAtPixel(pixel);
            const vec2<double> inRegion = image->isSparse() ? pixel : image->posInSubregion(region, pixel);
            cluster->mouseMovedInBioImage(image->currentFrame, panel, region, inRegion);
        }
        // A lifetime image: the side panel's histogram follows the pixel block under the mouse
        // (none over no pixel, and none while a ROI is selected: the box shows the ROI's).
        if (shown && image->flim)
            if (BioImageUtilDlgFlimView* flimView = BioImageUtilDlg::shared().flimView())
                flimView->setFlimHistDuringMouseMoved(
                    flimHistUnderMouse(image, pixel.x, pixel.y, image->displayAverageCount(image->currentFrame)));
        watershedHover(pixel);
    };
    // Outside the image the status text goes, and the lifetime box shows the image's histogram
    // again instead of the last pixel's.
    view_->mouseLeftImage = [this] {
        statusPlace_.reset();
        // No particle is under the mouse off the image.
        if (watershed_ && watershed_->isVisible())
            watershed_->mouseMoved(-1, 0, 0, 100, 100, false);
        if (!image || !image->dataLoaded)
            return;
        // No pixel is under the mouse any more: the cluster analysis takes its marker away,
        // whichever image the side panel shows.
        if (SeqImageClusterAnalysisWindow* cluster = clusterAnalysisOf(image))
            cluster->mouseMovedInBioImage(-1, -1, -1, vec2<double>(0, 0));
        if (BioImageUtilDlg::shared().currentImage() != panelImage_)
            return;
        BioImageUtilDlg::shared().setString(2, QString());
        if (image->flim)
            if (BioImageUtilDlgFlimView* flimView = BioImageUtilDlg::shared().flimView())
                flimView->setFlimHistDuringMouseMoved(nullptr);
    };
    // The rotate gesture turns the shown frame as the bracket keys do, by the gesture's
    // rotation, without snapping to the right angles (small steps must leave them).
    view_->rotatedBy = [this](double rotation) {
        if (!image)
            return;
        image->pushParamUndo();
        const double degrees = BioImageView::gestureRotationDegrees(image->deformCorrect.currentRecord().angle, rotation);
        image->deformCorrect.rotateAboutViewCentre(degrees / 180.0 * M_PI, 0.0);
        image->deformCorrect.propagateAndRefresh();
        correctionRedraw();
    };
    // An event-counter recording (".counter", exactly) dropped on the image opens in its window
    // and becomes the image's counter; the image's plots draw its rate. When that counter goes,
    // the image lets go of it.
    counterOwner_ = new ImageCounterOwner(view_, [this](TinyEventCounter* counter) {
        if (!image || image->linkedEventCounter.data() != counter)
            return;
        image->linkedEventCounter.clear();
        messageT changed{SeqImageOnDisk::kFrameDataChangedMessage, 0, 0, nullptr};
        doCommand(&changed);
    });
    // Another image window's handle dropped here: that image is laid over this one (a link that
    // would close a cycle is refused, the drop still taken).
    view_->windowDropped = [this](const QMimeData& data) {
        const QList<QByteArray> parts = data.data(QLatin1String(BioImageView::kWindowDragType)).split(':');
        if (!image || parts.size() != 2 || parts[0].toLongLong() != QCoreApplication::applicationPid())
            return false;
        bool ok = false;
        const quintptr key = quintptr(parts[1].toULongLong(&ok, 16));
        BioImageWindow* from = nullptr;
        for (const auto& [img, win] : windows())
            if (ok && reinterpret_cast<quintptr>(win) == key)
                from = win;
        if (!from || from == this || !from->image)
            return false;
        linkOverlay(&image->overlayLink, &from->image->overlayLink);
        image->dispBufferStale = true;
        if (view_)
            view_->refresh();
        return true;
    };
    view_->fileDropped = [this](const QString& path) {
        if (!image || QFileInfo(path).suffix() != QLatin1String("counter"))
            return;
        TinyEventCounter* counter = TinyEventCounter::initWithURL(QUrl::fromLocalFile(path), counterOwner_);
        if (!counter)
            return;
        image->linkedEventCounter = counter;
        messageT changed{SeqImageOnDisk::kFrameDataChangedMessage, 0, 0, nullptr};
        doCommand(&changed);
    };
    attachRoiEditing();
    view_->viewport()->installEventFilter(new ImageDragFilter(view_));
    // A reference image shows where its line-scan sequence records.
    if (auto* ref = dynamic_cast<SeqImageOffline::RefImage*>(image))
        lineScanKnob_ = makeLineScanKnob(ref, view_);
    layout->addWidget(view_, 1);
    auto* row = new QHBoxLayout;
    // The segment steps show the program's back and forward pictures (their text stays for
    // when a picture is missing).
    previous_ = new QPushButton(QStringLiteral("<"));
    next_ = new QPushButton(QStringLiteral(">"));
    previous_->setObjectName(QStringLiteral("previousSegment"));
    next_->setObjectName(QStringLiteral("nextSegment"));
    for (auto [button, kind] : {std::pair<QPushButton*, int>{previous_, 2}, {next_, 1}}) {
        const QImage picture = ImageNS::named(buttonIconName(kind)).toImage();
        if (!picture.isNull()) {
            button->setIcon(QIcon(QPixmap::fromImage(picture)));
            button->setText(QString());
        }
    }
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("frameSlider"));
    // The tagged tool row: magnification, frame steps, fast animation, the colour-table handles,
    // the display-range reset, the rotate and shift handles, the correction reset, rotation and
    // vertical ratio.
    zoomField_ = new QComboBox;
    yRatioField_ = new QComboBox;
    for (QComboBox* field : {zoomField_, yRatioField_}) {
        field->setEditable(true);
        for (int step : BioImageView::kZoomSteps)
            field->addItem(QString::asprintf("%d%%", step));
    }
    rotationField_ = new QDoubleSpinBox;
    rotationField_->setRange(-180, 180);
    rotationField_->setSingleStep(0.5);
    rotationField_->setDecimals(1);
    // The angle is in degrees, as the key and handle turns are: "12.5°".
    rotationField_->setSuffix(QString(QChar(0x00B0)));
    rotationField_->setKeyboardTracking(false);
    tools_[2] = zoomField_;
    tools_[13] = rotationField_;
    tools_[14] = yRatioField_;
    // Buttons by tag with their picture (kind of the program's media-control pictures); the
    // correction reset has a second picture for its on state.
    struct ToolButton {
        int64_t tag;
        int kind, onKind;
    };
    const ToolButton buttons[] = {{3, 2, 0}, {4, 1, 0}, {5, 9, 0}, {7, 5, 0}, {8, 6, 0},
                                  {9, 7, 0}, {10, 8, 0}, {11, 12, 13}, {12, 10, 11}};
    for (const ToolButton& b : buttons) {
        auto* button = new ImageToolButton(this, b.tag);
        QIcon icon;
        const QImage off = ImageNS::named(buttonIconName(b.kind)).toImage();
        if (!off.isNull())
            icon.addPixmap(QPixmap::fromImage(off), QIcon::Normal, QIcon::Off);
        if (b.onKind) {
            const QImage on = ImageNS::named(buttonIconName(b.onKind)).toImage();
            if (!on.isNull())
                icon.addPixmap(QPixmap::fromImage(on), QIcon::Normal, QIcon::On);
        }
        button->setIcon(icon);
        button->setIconSize(QSize(16, 16));
        button->setFixedSize(24, 22);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        tools_[b.tag] = button;
    }
    // The correction reset shows whether a correction is in use.
    static_cast<QPushButton*>(tools_[12])->setCheckable(true);
    for (auto& [tag, control] : tools_)
        QVControl::setTag(control, tag);
    row->addWidget(zoomField_);
    row->addWidget(tools_[3]);
    row->addWidget(tools_[4]);
    row->addWidget(tools_[5]);
    row->addWidget(previous_);
    row->addWidget(slider_, 1);
    row->addWidget(next_);
    for (int64_t tag : {7, 8, 9, 10, 11, 12})
        row->addWidget(tools_[tag]);
    row->addWidget(rotationField_);
    row->addWidget(yRatioField_);
    profileButton_ = new QPushButton(QStringLiteral("profile"));
    profileButton_->setCheckable(true);
    QVControl::setTag(profileButton_, 111);
    // Like the tool buttons it takes no keyboard focus: after a click on it the arrow keys still
    // step the frames instead of moving the focus along the row.
    profileButton_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(profileButton_);
    // Point entry: with it on, the left and right arrows add the mouse position to the current
    // trajectory (sequences of two frames or more).
    pointEntry_ = new QCheckBox(QStringLiteral("add points"));
    QVControl::setTag(pointEntry_, 110);
    pointEntry_->setFocusPolicy(Qt::NoFocus);
    pointEntry_->setVisible(image && image->frameCount >= 2);
    row->addWidget(pointEntry_);
    // The particle overlay of the watershed window, shown once that window was opened.
    // The check box shows the image's overlay switch.
    overlaySwitch_ = new AnalysisResultsSwitch(QStringLiteral("overlay"), [this] { return image && image->showAnalysisResults; });
    QVControl::setTag(overlaySwitch_, 100);
    overlaySwitch_->setChecked(image && image->showAnalysisResults);
    overlaySwitch_->setVisible(false);
    row->addWidget(overlaySwitch_);
    row->addWidget(new WindowDragHandle(this));
    layout->addLayout(row);
    w->setContentView(content);
    // A window opened again leaves the closed one's controls unheard.
    controlSignals_ = std::make_unique<QObject>();
    QObject* const heard = controlSignals_.get();
    QObject::connect(slider_, &QSlider::valueChanged, heard, [this](int v) { showFrame(v); });
    // A step that fails is told once the window shows where it stands: the message the step
    // stored (a next run that does not fit), or the beep at either end of a series.
    for (const std::pair<QPushButton*, bool>& step : {std::pair<QPushButton*, bool>{previous_, false}, {next_, true}})
        QObject::connect(step.first, &QPushButton::clicked, heard, [this, forward = step.second] {
            const statusT st = image ? image->stepPacket(forward, true) : 0;
            redraw();
            alertErrorCode(st);
        });
    for (int64_t tag : {3, 4, 5, 9, 12})
        QObject::connect(static_cast<QPushButton*>(tools_[tag]), &QPushButton::clicked, heard,
                         [this, tag] { action(tag); });
    for (int64_t tag : {2, 14})
        QObject::connect(static_cast<QComboBox*>(tools_[tag]), &QComboBox::textActivated, heard,
                         [this, tag](const QString&) { action(tag); });
    QObject::connect(rotationField_, &QDoubleSpinBox::valueChanged, heard, [this](double) { action(13); });
    QObject::connect(profileButton_, &QPushButton::toggled, heard, [this](bool on) { turnProfile(on); });
    QObject::connect(overlaySwitch_, &QCheckBox::toggled, heard, [this](bool on) {
        if (image)
            image->showAnalysisResults = on;
        if (view_)
            view_->viewport()->update();
    });
    segTimer_ = new QTimer(content);
    segTimer_->setSingleShot(true);
    QObject::connect(segTimer_, &QTimer::timeout, heard, [this] { segAnimationStep(); });
    image->dispBufferStale = true;
    redraw();
    // A result an analysis placed opens with its content where the analysis asked.
    if (image->askedWindowPlace) {
        placeContentAt(w, *image->askedWindowPlace);
        image->askedWindowPlace.reset();
    }
    w->makeKeyAndOrderFront();
    // Once the side panel shows this image, the window goes where the panel leaves the image
    // in view, and whole on the screen.
    QTimer::singleShot(0, content, [shown = static_cast<const void*>(image), win = QPointer<WindowNS>(w)] {
        if (!win)
            return;
        fitWindowOnScreen(win);
        if (WindowNS* panel = BioImageUtilDlg::shared().window(); panel && panel->isVisible())
            placeWindowClearOf(win, panel);
        if (BioImageWindow* self = windowFor(shown); self && self->image)
            self->image->windowRect = windowT::getRect(self, 33);
    });
    return 0;
}

QImage BioImageWindow::renderFrame(SeqImageOnDisk* img, int64_t frame)
{
    if (!img || !img->dataLoaded || img->renderFrame(frame, nullptr) != 0)
        return {};
    const int w = std::abs(img->imageRect.s.x), h = std::abs(img->imageRect.s.y);
    if (w <= 0 || h <= 0 || img->dispRgb32.count() != int64_t(w) * h)
        return {};
    img->dispBufferStale = true;   // the window's own frame is rendered again when it paints
    return QImage(reinterpret_cast<const uchar*>(img->dispRgb32.data()), w, h, qsizetype(w) * 4, QImage::Format_RGB32)
        .copy();
}

void BioImageWindow::showFrame(int64_t frame)
{
    if (!image)
        return;
    image->setFrame(frame, false);
    syncLinkedWindows(image);
    if (view_)
        view_->refresh();
    if (BioImageUtilDlg::shared().currentImage() == panelImage_)
        BioImageUtilDlg::shared().updateFromImage(panelImage_);
}

bool BioImageWindow::takesPartInTimeLinking()
{
    // Asked with the window itself, as the overlay dialog asks of its partners.
    messageT ask{31034, int64_t(reinterpret_cast<intptr_t>(static_cast<windowT*>(this))), 0, nullptr};
    return doCommand(&ask) == 0;
}

int64_t BioImageWindow::seekToFrame(int64_t frame)
{
    if (!image || !takesPartInTimeLinking())
        return kErrNotSupported;
    const int64_t f = std::clamp<int64_t>(frame, 0, std::max<int64_t>(image->frameCount - 1, 0));
    if (f != image->currentFrame) {
        image->setFrame(f, true);
        redraw();
    }
    return 0;
}

int64_t BioImageWindow::seekToSec(double sec, double unixSec)
{
    if (!image || !takesPartInTimeLinking())
        return kErrNotSupported;
    const statusT st = image->seekToSec(sec, unixSec);
    if (st == 0)
        redraw();
    return st;
}

void BioImageWindow::turnSegAnimation(bool on)
{
    if (!segTimer_)
        return;
    segTimer_->stop();
    if (on)
        segAnimationStep();
}

bool BioImageWindow::segAnimationRunning() const { return segTimer_ && segTimer_->isActive(); }

int BioImageWindow::segAnimationIntervalMs() const { return segTimer_ && segTimer_->isActive() ? segTimer_->interval() : 0; }

void BioImageWindow::segAnimationStep()
{
    if (!image)
        return;
    QElapsedTimer t0;
    t0.start();
    if (image->stepPacket(true, true) != 0)
        image->goToPacket(0, true);
    image->dispBufferStale = true;
    redraw();
    if (WindowNS* w = window())
        w->makeKeyAndOrderFront();
    // With the side panel's "Step z with segments" on, each segment also shows the next slice.
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    if (image->panelSettings.zSwitch && panel.currentImage() == panelImage_)
        image->doUtilDialogEvent(44, panel);
    // Paced by the animation rate that "Animation Rate..." and the fast animation set, taken as
    // segments per second.
    const double rate = double(imageWindowSettings().animationRate);
    const double interval = rate > 0 ? std::max(0.0, 1.0 / rate - t0.elapsed() * 0.001) : 0.0;
    segTimer_->start(int(std::lround(std::min(interval, 86400.0) * 1000.0)));
}

void BioImageWindow::redraw()
{
    if (!image || !view_)
        return;
    slider_->blockSignals(true);
    slider_->setRange(0, int(std::max<int64_t>(0, image->frameCount - 1)));
    slider_->setValue(int(image->currentFrame));
    slider_->setVisible(image->frameCount > 1);
    slider_->blockSignals(false);
    const int64_t packets = image->packetCount();
    previous_->setVisible(packets >= 2);
    next_->setVisible(packets >= 2);
    previous_->setEnabled(image->packetIndex() >= 1);
    next_->setEnabled(image->packetIndex() < packets - 1);
    view_->refresh();
    refreshToolRow();
    // The side panel follows the frame and packet of the image it shows.
    if (BioImageUtilDlg::shared().currentImage() == panelImage_)
        BioImageUtilDlg::shared().updateFromImage(panelImage_);
}

bool BioImageWindow::activate(bool becameMain)
{
    if (becameMain && image)
        BioImageUtilDlg::shared().attach(image);
    installImageOptionMenus(becameMain);
    return false;
}


int BioImageWindow::runOptionCommand(int64_t code)
{
    messageT asCommand{code, 0, 0, nullptr};
    if (doCommand(&asCommand) == 0)
        return 1;
    messageT asItem{31030, code, 0, nullptr};
    const statusT st = doCommand(&asItem);
    if (st == kErrNotSupported)
        return 0;
    // A cancel is the user's own choice: nothing to tell.
    if (st != kErrCancel)
        alertErrorCode(st);
    return 1;
}

bool BioImageWindow::menuAction(QMenu* menu, int64_t tag)
{
    // The export to Igor and the picture format ("Export Image format...") are this window's
    // commands: cancelled, they are still done with, and the item goes nowhere else (the Export
    // submenu would take it for one of its own and say it is not supported).
    if ((tag != 30020 && tag != 30058) || !image)
        return windowT::menuAction(menu, tag);
    messageT msg;
    msg.code = tag;
    const int64_t st = doCommand(&msg);
    return st == 0 || st == kErrCancel;
}

int64_t BioImageWindow::doCommand(messageT* msg)
{
    // The image keeps where its window stands: the analyses open their results from there.
    if (msg && (msg->code == cmd::windowMoved || msg->code == cmd::windowResized) && image)
        image->windowRect = windowT::getRect(this, 33);
    if (msg && msg->code == 30066) {
        // The scripting list of images: a visible image window adds its controller.
        WindowNS* w = window();
        if (w && w->isVisibleNS()) {
            if (auto* list = reinterpret_cast<QList<WindowControllerNS*>*>(msg->value1))
                list->append(controller());
            return 0;
        }
        return windowT::doCommand(msg);
    }
    // The A/D windows collect the time spans of the recordings open beside them (their green
    // bars, the spans of their text export): a visible image window gives its own.
    if (msg && msg->code == 31009) {
        WindowNS* w = window();
        auto* spans = reinterpret_cast<std::vector<ExpTimeInquiry>*>(msg->value1);
        if (!image || !spans || !w || !w->isVisibleNS())
            return windowT::doCommand(msg);
        spans->push_back(imageTimeSpan(*image));
        return 0;
    }
    // Frame and packet steps and the fast animation, from the speech commands, the plot
    // windows and the 3-D view: what the side panel's buttons and the arrow keys do.
    if (msg && image && (msg->code == 30076 || msg->code == 30077 || msg->code == 31003)) {
        sidePanelStep(msg->code == 30076 ? 4 : msg->code == 30077 ? 10 : 21);
        return 0;
    }
    if (msg && image && msg->code == 31032)
        return image->dataLoaded ? fastAnimationDialog(image, view_) : statusT(256);
    // The time-stamp format (31031) and the sub-region boundary switch (31033) are the program's,
    // told to every window: each image window draws anew with them, not only the one whose menu
    // changed them. The boundaries show only on an image of two or more sub-regions.
    if (msg && (msg->code == 31031 || msg->code == 31033)) {
        if (image && (msg->code == 31031 || shownSubregionCount(*image) >= 2))
            redraw();
        return 0;
    }
    if (msg && msg->code == 31029) {
        auto* menu = reinterpret_cast<menuT*>(intptr_t(msg->value2));
        if (!menu || !menu->nsMenu)
            return 0;
        // A reference image's ROI items act on its sequence's ROIs: their state is the sequence's.
        SeqImageOnDisk* stateImage = image;
        if (auto* ref = dynamic_cast<SeqImageOffline::RefImage*>(image);
            ref && ref->owner && isRoiOptionCommand(msg->value1))
            stateImage = ref->owner;
        for (QAction* a : menu->nsMenu->actions()) {
            if (menuItemTag(a) != msg->value1)
                continue;
            OptionItemState st = optionItemState(stateImage, msg->value1);
            if (msg->value1 == 4147)
                st.marked = bool(profile_);
            if (msg->value1 == kImageWindowTiledPlotsTag)
                st = OptionItemState{true, image && image->tiledPlots, QString()};
            if (msg->value1 == kImageWindowHistogramTag)
                st = OptionItemState{true, seqHistogramWindowOf(image) != nullptr, QString()};
            if (msg->value1 >= kImageWindowFirstPlotTag && msg->value1 <= kImageWindowLastPlotTag)
                st = OptionItemState{true, false, QString()};
            if (msg->value1 == kImageWindowPlotsTag)
                st = OptionItemState{rebuildPlotsSubmenu() > 0, false, QString()};
            // The keep-parameter switch for ROI colours is shown with the other keep switches.
            if (isSequenceToolTag(msg->value1) || (isSequenceOptionTag(msg->value1) && msg->value1 != 4030)) {
                const SeqOptionMenuHost host = optionMenuHost();
                SeqOptionItemState seqState;
                if (seqOptionMenuValidate(stateImage, int32_t(msg->value1), &seqState, &host)) {
                    st = OptionItemState{seqState.enabled, seqState.checked, seqState.toolTip};
                    if (!seqState.title.isEmpty())
                        a->setText(seqState.title);
                }
            }
            a->setEnabled(st.enabled);
            if (st.marked || a->isCheckable())
                menuItemSetChecked(a, st.marked);
            if (!st.tooltip.isEmpty())
                a->setToolTip(st.tooltip);
        }
        return 0;
    }
    if (msg && msg->code == 30013) {
        auto* menu = reinterpret_cast<menuT*>(intptr_t(msg->value1));
        if (!menu || !image)
            return 0;
        menu->insertItem(30058, QStringLiteral("Export Image format..."), 0, 0, 0, false);
        // Titles as they are: the item language would take the "(" of the parameter-file item
        // for a mark.
        for (const ImageExportItem& it : kImageExportItems)
            if (QAction* a = menu->insertItem(it.tag, QString::fromLatin1(it.title), -1, 0, 0, false))
                a->setEnabled(optionItemState(image, it.tag).enabled);
        return 0;
    }
    // Save and Save As write the image as a new packet of a native image file, for every image
    // window with data (a result window too, whose data are nowhere else). A configured image
    // saves in its own way: its layout file, and its own answers to the items' validation.
    if (auto* configured = dynamic_cast<ConfiguredImage*>(image); msg && configured && msg->code >= 30005 &&
                                                                  msg->code <= 30008)
        return configured->doMenuCommand(msg->code, msg->value1, msg->value2, msg->pointer);
    if (msg && image && msg->code >= 30005 && msg->code <= 30008) {
        if (msg->code == 30005 || msg->code == 30007)
            return image->dataLoaded && dynamic_cast<SeqImageOffline*>(image) ? 0 : 256;
        const int64_t st = saveImageAs();
        if (st != 0 && st != kErrCancel)
            alertErrorCode(statusT(st));
        return st;
    }
    // File > Import of an image window: its parameter-file import, the option item 4011.
    if (msg && msg->code == 30011) {
        auto* menu = reinterpret_cast<menuT*>(intptr_t(msg->value1));
        if (!menu || !image)
            return 0;
        if (!menu->insertItem(4011, QStringLiteral("image parameter file..."), -1, 0, 0, false))
            return 0;
        // Its state as the option menus give it.
        messageT state{31029, 4011, int64_t(reinterpret_cast<intptr_t>(menu)), nullptr};
        return doCommand(&state);
    }
    // Whether this window takes part in time and overlay linking with the window named by the
    // first word (0: none). A reference image's window does only with its own sequence's window
    // (or when neither is there); the sequences answer for themselves.
    if (msg && msg->code == 31034) {
        if (auto* ref = dynamic_cast<SeqImageOffline::RefImage*>(image)) {
            BioImageWindow* ownerWindow = ref->owner ? windowFor(ref->owner) : nullptr;
            const int64_t ownerWord = ownerWindow ? int64_t(reinterpret_cast<intptr_t>(static_cast<windowT*>(ownerWindow))) : 0;
            return msg->value1 == ownerWord && ref->windowOpen ? 0 : 270;
        }
        const statusT st = image ? image->doMenuCommand(msg->code, msg->value1, msg->value2, msg->pointer) : 270;
        return st == 0 ? 0 : 270;
    }
    // A reference image's window edits its sequence's ROIs: their option commands (and the
    // picture options) go to the reference image, which hands them to the sequence's window.
    if (auto* ref = dynamic_cast<SeqImageOffline::RefImage*>(image);
        ref && msg && msg->code == 31030 && (isRoiOptionCommand(msg->value1) || msg->value1 == 4031)) {
        const statusT st = ref->doMenuCommand(msg->code, msg->value1, msg->value2, msg->pointer);
        redraw();
        return st;
    }
    // Option commands, and the items this window put into File > Import (30012) and Export (30014).
    if (msg && (msg->code == 31030 || msg->code == 30012 || msg->code == 30014)) {
        // The settings before the command can be had back.
        if (image)
            image->pushParamUndo();
        if (msg->value1 == 4147) {   // the intensity-profile tool, as its tool-panel button
            turnProfile(!profile_);
            return 0;
        }
        if (msg->value1 == 4146) {
            if (!image)
                return 270;
            const statusT st =
                gridMenuCommandWith(image->grid, view_, [](dialogT& d) { return d.runModalLoop(false); });
            // The grid's own menu may erase it while it handles the click: drop it afterwards.
            if (BioImageShowGrid* g = shownGridOf(image->grid))
                g->released = [this, g] {
                    QTimer::singleShot(0, view_, [this, g] {
                        if (image && image->grid.get() == g)
                            image->grid.reset();
                    });
                };
            return st;
        }
        if (msg->value1 == kImageWindowFindActiveRoiTag)
            return findActiveRoi();
        // "<plot title> to front": the image's plot window of that number, when it is open.
        if (msg->value1 >= kImageWindowFirstPlotTag && msg->value1 <= kImageWindowLastPlotTag) {
            const size_t index = size_t(msg->value1 - kImageWindowFirstPlotTag);
            SeqImagePlotEntry* plot = image && index < image->plotList().size() ? image->plotList()[index].get() : nullptr;
            if (plot && plot->isOpen())
                plot->bringToFront();
            else if (ApplicationNS::exists())
                NSApp()->beep();
            return 0;
        }
        // "Histogram": the second choice closes what the first opened.
        if (msg->value1 == kImageWindowHistogramTag) {
            if (seqHistogramWindowOf(image))
                closeSeqHistogramWindow(image);
            else
                openSeqHistogramWindow(image);
            return 0;
        }
        if (msg->value1 == kImageWindowTiledPlotsTag) {
            if (image) {
                image->tiledPlots = !image->tiledPlots;
                seqArrangeChildWindows(*image, nullptr);
            }
            return 0;
        }
        statusT st = kErrNotSupported;
        // An item may run a loop of its own (an analysis under its progress window) in which
        // the quit closes this window: nothing of it is touched once it has gone.
        const std::weak_ptr<bool> alive = alive_;
        if (isSequenceToolTag(msg->value1)) {
            SeqOptionMenuHost host = optionMenuHost();
            st = seqOptionMenuDo(image, int32_t(msg->value1), host);
        }
        // The exports and outside applications go the option items' one path too.
        if (st == kErrNotSupported && !alive.expired())
            st = doImageOptionCommand(image, view_, msg->value1);
        // The sequence's own items the image leaves (ROI display, ROI shapes, colours, the
        // plots and analysis items): without this they did nothing in the program.
        if (st == kErrNotSupported && !alive.expired() && isSequenceOptionTag(msg->value1)) {
            SeqOptionMenuHost host = optionMenuHost();
            st = seqOptionMenuDo(image, int32_t(msg->value1), host);
        }
        if (st != 270 && !alive.expired())
            redraw();
        return st;
    }
    // "Duplicate Data" of an off-line ratio sequence: the same record opened again in a new
    // window, 20 points right of and below this one.
    if (msg && (msg->code == 30055 || msg->code == 30056))
        if (auto* ratioImage = dynamic_cast<HighImage*>(image)) {
            if (msg->code == 30055)
                return ratioImage->packetPosition() >= 0 ? 0 : 270;
            return duplicateRatioImage(ratioImage);
        }
    // Undo and Redo of the Edit menu step through the image's parameter history, the snapshots
    // taken before each change of its settings (30048 and 30050 tell whether there is a step).
    if (msg && image && msg->code >= 30048 && msg->code <= 30051) {
        const statusT st = image->doMenuCommand(msg->code, msg->value1, msg->value2, msg->pointer);
        if (st == 0 && (msg->code == 30049 || msg->code == 30051)) {
            image->setNeedsRedisplay();
            redraw();
        }
        return st;
    }
    if (msg && image && isSequenceCommand(msg->code)) {
        const int64_t code = msg->code;
        const statusT st = image->doMenuCommand(code, msg->value1, msg->value2, msg->pointer);
        // Resizing and Copy also keep the window's own part (child windows moved, the picture
        // copied); the other codes fall back to it only where the sequence leaves them.
        if (code == 30001 || code == 30031 || st == kErrNotSupported)
            return windowT::doCommand(msg);
        return st;
    }
    return windowT::doCommand(msg);
}

int64_t BioImageWindow::saveImageAs()
{
    auto* offline = dynamic_cast<SeqImageOffline*>(image);
    if (!offline || !image->dataLoaded)
        return 256;
    QString folder;
    fileT own(image->file);
    own.setupURL();
    if (own.url.isLocalFile())
        folder = QFileInfo(own.url.toLocalFile()).absolutePath();
    const bool sequence = image->frameCount >= 2 || image->zCount >= 2;
    const QString suffix = sequence ? QStringLiteral("dts") : QStringLiteral("dtf");
    const QString title = window() ? window()->title() : QString();
    QString name = QFileInfo(title).completeBaseName();
    if (name.isEmpty())
        name = QStringLiteral("untitled");
    QFileDialog panel(window(), QObject::tr("Save"));
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setNameFilter(sequence ? QObject::tr("Image sequence (*.dts)") : QObject::tr("Image file (*.dtf)"));
    panel.setDefaultSuffix(suffix);
    if (!folder.isEmpty())
        panel.setDirectory(folder);
    panel.selectFile(name + QLatin1Char('.') + suffix);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return kErrCancel;
    const fileT target(QUrl::fromLocalFile(panel.selectedFiles().first()));
    return saveImageIntoDataFile(offline, target, false);
}

QMimeData* BioImageWindow::dragMimeData() const
{
    auto* data = new QMimeData;
    if (image) {
        fileT f(image->file);
        f.setupURL();
        if (f.url.isLocalFile())
            data->setUrls({f.url});
    }
    // This process and this window: a drop elsewhere finds nothing to link.
    data->setData(QLatin1String(BioImageView::kWindowDragType),
                  QByteArray::number(QCoreApplication::applicationPid()) + ':' +
                      QByteArray::number(qulonglong(reinterpret_cast<quintptr>(this)), 16));
    return data;
}

int64_t BioImageWindow::duplicateRatioImage(HighImage* ratioImage)
{
    fileT data(ratioImage->file);
    data.setupURL();
    PacketLocation again(data.url, ratioImage->packetPosition());
    const size_t before = ImageDocumentList::shared().documents().size();
    if (const statusT st = OpenOneFile(&again, nullptr, true, false, nullptr, nullptr, false); st != 0)
        return st;
    if (ImageDocumentList::shared().documents().size() == before)
        return 0;
    BioImageWindow* made = windowFor(ImageDocumentList::shared().last());
    if (made && made->window() && window()) {
        const QRectF here = window()->frame();
        made->window()->setFrameTopLeftPoint(QPointF(here.x() + 20, here.y() + std::abs(here.height()) - 20));
    }
    return 0;
}

bool BioImageWindow::isSequenceCommand(int64_t code)
{
    switch (code) {
    case 30001: case 30019: case 30020: case 30024: case 30025: case 30031: case 30034: case 30038:
    case 30039: case 30040: case 30041: case 30057: case 30058: case 30060: case 30061: case 30062: case 30067: case 30069: case 31014:
    case 31015: case 31017: case 31018: case 31019: case 31022: case 31035: case 31036: case 31039:
    case 31040: case 31052: case 31059: case 31061:
        return true;
    default:
        return false;
    }
}

// The option-menu items that open the sequence tools of this window: background settings, the
// ROI table, watershed segmentation, automatic placement by watershed, ROI tracking and the
// picture options (with the copy that follows them), the ROI positions copied as text and the
// active ROI duplicated.
bool BioImageWindow::isSequenceOptionTag(int64_t tag)
{
    // "   ROIs" of "Keep params among segments" is the image window's own switch.
    switch (tag) {
    case 4017: case 4019: case 4020: case 4021: case 4030: case 4048: case 4049: case 4050: case 4052:
    case 4053: case 4054: case 4055: case 4057: case 4061: case 4062: case 4063:
    case 4072: case 4078: case 4097: case 4098:
        return true;
    default:
        return false;
    }
}

bool BioImageWindow::isSequenceToolTag(int64_t tag)
{
    // Analyze...: the analyze dialog and its report; the automatic ROIs by particle analysis;
    // the channel correlation, the cluster analysis window and the 3-D particle count.
    if (tag == 4068 || tag == 4056 || tag == 4076 || tag == 4086 || tag == 4096)
        return true;
    return tag == 4037 || tag == 4092 || tag == 4094 || tag == 4073 || tag == 4074 || tag == 4075 || tag == 4148 || tag == 4011 || tag == 4012 || tag == 4013 || tag == 4031 || tag == 4047 || tag == 4064 || tag == 4036 || tag == 4051 || tag == 4058 || tag == 4059 || tag == 4060;
}

// The entries of a parameter file read for this image get their titles and the image's children
// (without names the import's tree drops every entry).
ParamFileNamer BioImageWindow::paramFileNamer()
{
    return [this](ExternalPrefFile* pf, bool withPreferences) {
        if (image)
            imageExternalParamList(*image, pf, withPreferences);
    };
}

// "find active ROI": the view scrolls so that the active ROI's centre at the current frame
// stands in the middle of the visible area.
bool BioImageWindow::fitToImageFrame(QRect* frame)
{
    if (!view_ || !view_->window())
        return false;
    const QSizeF content = view_->contentSize();
    // What the view shows, with the room of its scroll bars, which go once the content fits.
    QSize visible = view_->viewport()->size();
    if (view_->verticalScrollBar()->isVisible())
        visible.rwidth() += view_->verticalScrollBar()->width();
    if (view_->horizontalScrollBar()->isVisible())
        visible.rheight() += view_->horizontalScrollBar()->height();
    // Scrolled to the corner, the bars taken away: with them a view sized to the content would
    // still be too small for it by their width. The view's next resize sets them again.
    view_->horizontalScrollBar()->setRange(0, 0);
    view_->verticalScrollBar()->setRange(0, 0);
    const QRect f = view_->window()->geometry();
    const int w = f.width() + int(std::lround(std::abs(content.width()))) - std::abs(visible.width());
    const int h = f.height() + int(std::lround(std::abs(content.height()))) - std::abs(visible.height());
    *frame = QRect(f.x(), f.y(), std::max(1, w), std::max(1, h));
    return true;
}

int64_t BioImageWindow::findActiveRoi()
{
    SeqImageOnDisk* roiImage = image;
    if (auto* ref = dynamic_cast<SeqImageOffline::RefImage*>(image); ref && ref->owner)
        roiImage = ref->owner;
    if (!roiImage || roiImage->activeRoi < 0 || roiImage->activeRoi >= roiImage->roiList.count())
        return errorMessageText(QStringLiteral("ROI is not selected."));
    if (!view_)
        return 0;
    const rectT<int> r = seqImageRoiRectInt(roiImage, roiImage->activeRoi, image->currentFrame);
    const bioImageDrawing::PanelGeometry g = view_->geometry();
    // ROIs are in unbinned pixels; the view shows binned ones at its zoom.
    const double bx = std::max(1, image->binning.x), by = std::max(1, image->binning.y);
    const double cx = (double(r.o.x) + double(r.s.x) / 2) / bx * g.zoomX;
    const double cy = (double(r.o.y) + double(r.s.y) / 2) / by * g.zoomY;
    view_->horizontalScrollBar()->setValue(int(std::lround(cx - view_->viewport()->width() / 2.0)));
    view_->verticalScrollBar()->setValue(int(std::lround(cy - view_->viewport()->height() / 2.0)));
    return 0;
}

// The Plots submenu: "<title> to front" for each open plot window of the image, tagged by its
// number in the image's plot list, then "tiled plots/T" when any was listed. The number listed.
int BioImageWindow::rebuildPlotsSubmenu()
{
    menuT& sub = imageLocalOptionMenu().plotsSubmenu;
    if (!sub.nsMenu)
        return 0;
    for (QAction* a : sub.nsMenu->actions()) {
        sub.nsMenu->removeAction(a);
        a->deleteLater();
    }
    int listed = 0;
    if (image) {
        const auto& plots = image->plotList();
        for (size_t i = 0; i < plots.size() && kImageWindowFirstPlotTag + int64_t(i) <= kImageWindowLastPlotTag; ++i)
            if (plots[i] && plots[i]->isOpen()) {
                sub.insertItem(kImageWindowFirstPlotTag + int64_t(i), plots[i]->title() + QStringLiteral(" to front"), -1,
                               0, 0, false);
                ++listed;
            }
    }
    if (listed > 0)
        sub.appendItemf(kImageWindowTiledPlotsTag, "tiled plots/T");
    return listed;
}

// The other items the sequence's option menu runs and validates itself: the ROI submenus' ID,
// shape, click-placement and line settings, clearing, the whole-image ROI, ovals, the plots'
// halt switch, the pasteboard and polygon imports, Cellpose, the ROI shapes' parameter-file
// export (enabled here, run by the image's items), and the keep switch for ROI colours (run here,
// shown with the image's other keep switches).
// What the FRAP analyses of this window's sequence report to and show with: the Log, new image
// windows placed from this window's frame, and the progress window of their long searches.
FrapHost BioImageWindow::analysisHost(QWidget* parent)
{
    FrapHost h;
    h.log = [](const QString& text, bool front) { ResultWindow::shared().appendText(front, text); };
    WindowNS* own = window();
    const QRectF from = own ? own->frame() : QRectF();
    // The new image adopted and opened: its window, or null.
    auto open = [](std::unique_ptr<SeqImageOnDisk> made, const QString& title) -> WindowNS* {
        SeqImageOnDisk* img = made.release();
        ImageDocumentList::shared().adopt(img);
        if (img->openWindow(1, title, nullptr, 1, -1, 0) != 0)
            return nullptr;
        BioImageWindow* w = windowFor(img);
        return w ? w->window() : nullptr;
    };
    h.show = [from, open](std::unique_ptr<SeqImageOnDisk> made, const QString& title, int offset) {
        WindowNS* win = open(std::move(made), title);
        // An offset of 0 leaves the window where the window layer puts it.
        if (!win || from.isNull() || offset == 0)
            return;
        // Screen y runs up: the new window steps right and down from the sequence's.
        win->setFrameOrigin(QPointF(from.x() + offset, from.y() - offset));
    };
    h.showBeside = [from, open](std::unique_ptr<SeqImageOnDisk> made, const QString& title) {
        WindowNS* win = open(std::move(made), title);
        if (win && !from.isNull())
            win->setFrameTopLeftPoint(QPointF(from.x() + from.width(), from.y() + from.height()));
    };
    h.isShown = [](const SeqImageOnDisk* image) {
        const BioImageWindow* w = windowFor(image);
        return w && w->window() && w->window()->isVisible();
    };
    h.showRightOf = [open](std::unique_ptr<SeqImageOnDisk> made, const QString& title, const SeqImageOnDisk* neighbour) {
        const BioImageWindow* beside = windowFor(neighbour);
        const QRectF at = beside && beside->window() ? beside->window()->frame() : QRectF();
        WindowNS* win = open(std::move(made), title);
        if (win && !at.isNull())
            win->setFrameTopLeftPoint(QPointF(at.x() + at.width(), at.y() + at.height()));
    };
    h.runLong = [parent](const std::function<void()>& work, std::atomic<bool>* cancel,
                         const std::function<double()>& fraction) {
        runWithProgress(QStringLiteral("FRAP fit"), work, cancel, fraction, parent);
    };
    h.workers = int(std::max(1u, std::thread::hardware_concurrency()));
    return h;
}

SeqOptionMenuHost BioImageWindow::optionMenuHost()
{
    SeqOptionMenuHost host;
    QWidget* parent = view_;
    host.criticalAlert = [parent](const QString& text) { QMessageBox::critical(parent, QString(), text); };
    // Notices carry the image, as the ROI editor's own do (31058 names the image whose active ROI
    // may have changed).
    host.postToWindows = [this](int64_t code) {
        qvPostToWindows(code, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(image))), 0);
    };
    host.roiIdDialog = [parent](int32_t current, int32_t* typed) { return runRoiIdDialog(current, typed, parent); };
    host.clickPlaceDialog = [parent](vec2<int> current, vec2<int>* typed) {
        return runClickPlaceDialog(current, typed, parent);
    };
    // The thickness can also be dragged: whole values in steps of 1.
    host.lineThicknessPrompt = [](const QString& current, QString* typed) {
        *typed = current;
        SlideTextEdit field;
        field.integerValues = true;
        field.step = 1.0f;
        field.minValue = 1;
        field.maxValue = 100;
        return GetTextDialog(typed, QStringLiteral("ROI line thickness?"), nullptr, nullptr, &field, false, 0) == 0;
    };
    host.backgroundDialog = [this, parent] {
        if (!image)
            return statusT(0);
        // The image window and the side panel stay live beside the dialog.
        QList<QWidget*> live{window()};
        if (WindowNS* panel = BioImageUtilDlg::shared().window())
            live.append(panel);
        return runImageBackgroundDialog(image, parent, &live);
    };
    host.roiColorDialog = [this] { return image ? runRoiColorDialog(image, window()) : statusT(0); };
    host.editRoiTable = [this, parent] {
        return image ? statusT(runRoiTableDialog(image, parent, [this] { redraw(); })) : statusT(0);
    };
    host.trackRois = [this, parent] {
        return image ? statusT(trackRoisCommand(image, parent, [this](int64_t f) { showFrame(f); })) : statusT(0);
    };
    // Analyze: the dialog (its background button opens the image's background settings), then
    // the report on the settings confirmed; the regression lines and overlays show after it.
    host.analyze = [this, parent] {
        if (!image)
            return statusT(0);
        const statusT st = runSeqImageAnalyzeDialog(
            image,
            [this, parent] {
                // Over the Analyze dialog, which keeps every other window from input while it is up.
                QWidget* over = QApplication::activeModalWidget();
                if (image)
                    runImageBackgroundDialog(image, over ? over : parent, nullptr);
            },
            parent);
        if (st != 0)
            return st;
        SeqImageAnalyzeResult result;
        const statusT report = runSeqImageAnalyzeReport(image, &result);
        // A complete run shows its overlay switch (control 100), on, also when an output then
        // failed (the Excel folder not chosen, say): its results are drawn all the same.
        if (result.analysisStatus == 0 && overlaySwitch_) {
            overlaySwitch_->setChecked(true);
            overlaySwitch_->setVisible(true);
        }
        redraw();
        return report;
    };
    host.autoRoisByParticles = [this, parent] {
        if (!image)
            return statusT(0);
        const statusT st = runSeqImageAutoRoiParticleDialog(image, parent);
        redraw();
        return st;
    };
    // The dialog redraws the image itself (the window may have gone by the time it closes).
    host.cellposeDialog = [this, parent] { return image ? cellposeDialog(image, parent) : statusT(0); };
    host.fft3dFilterDialog = [this] { return image ? fft3DFilterDialog(*image) : kErrCancel; };
    host.fft3dFilterRun = [this] { return image ? fft3DFilter(*image, lastFFT3DParam(), nullptr) : statusT(0); };
    host.deconvolution3DDialog = [this] { return image ? deconvolution3Dclarity(*image, window()) : kErrCancel; };
    // The analysis shows its own failures (a second alert here repeated the first).
    host.afmAnalysisDialog = [this] { return image ? afmAnalysisDialog(*image) : kErrCancel; };
    host.deconvolution3DWithPsfDialog = [this] {
        if (!image)
            return kErrCancel;
        // The PSF candidates: the other open image windows, titled as they show, front to back,
        // so the first one offered is the stack the user had in front last (the map of image
        // windows runs in the order of their addresses, which means nothing to the user).
        DeconvPsfCandidates candidates;
        const listT<windowT*> all = allWindowTs();
        for (int64_t k = 0; k < all.count(); ++k)
            if (auto* win = dynamic_cast<BioImageWindow*>(*all.elementAt(k)))
                if (win != this && win->image && win->isOpen())
                    candidates.emplace_back(win->image->windowTitle, win->image);
        return deconvolution3DWithPsf(*image, candidates);
    };
    host.choosePolygonFile = [parent] {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("import polygon ROIs from a text file..."), QString(),
                                            QStringLiteral("Text (*.txt)"), nullptr, QFileDialog::DontUseNativeDialog);
    };
    host.autoPlaceWatershed = [this, parent] {
        if (!image)
            return statusT(0);
        AutoPlaceRoiDialog dialog(image, parent);
        const statusT st = dialog.exec() == QDialog::Accepted ? 0 : kErrCancel;
        redraw();
        return st;
    };
    host.openWatershedSegmentation = [this] {
        if (!image)
            return statusT(0);
        if (watershed_) {
            watershed_->analyze();
        } else {
            watershed_ = std::make_unique<SeqWatershedSegmentationWindow>(image, [this] {
                return image ? int32_t(std::clamp<int64_t>(image->lutChannel, 0, 3)) : 0;
            });
            watershed_->redrawImage = [this](const rectT<double>&) {
                if (view_)
                    view_->viewport()->update();
            };
            // Named after the image window it belongs to.
            watershed_->setWindowTitle(QStringLiteral("watershed (%1)").arg(window() ? window()->windowTitle() : QString()));
        }
        watershed_->show();
        watershed_->raise();
        image->showAnalysisResults = true;
        overlaySwitch_->setChecked(true);
        overlaySwitch_->setVisible(true);
        return statusT(0);
    };
    host.watershedSegmentationVisible = [this] { return watershed_ && watershed_->isVisible(); };
    host.createOrActivateClusterAnalysis = [this] {
        if (image)
            createOrActivateClusterAnalysis(image, clusterAnalysisTitle(image), window());
        return statusT(0);
    };
    host.channelCorrelation = [this, parent] {
        return image ? runSeqImageChannelCorrelationCommand(image, parent) : statusT(0);
    };
    host.particles3D = [this, parent] { return image ? runSeqImageParticles3DCommand(image, parent) : statusT(0); };
    host.tomographyOpen = [this] { return bool(tomography_); };
    host.toggleTomography = [this] {
        if (tomography_) {
            tomography_.reset();
            return statusT(0);
        }
        if (!image || !view_)
            return statusT(0);
        tomography_ = TomographyWindow::open(image, view_);
        if (!tomography_)
            return statusT(256);
        tomography_->closed = [this] { tomographyClosed(); };
        // The section's window is an image window of its own: its manual page is the
        // tomography's, and its angle field is the pitch.
        if (BioImageWindow* section = windowFor(tomography_->image())) {
            section->helpPartialURL = cstring();
            section->helpPartialURL.append(TomographyWindow::kHelpAnchor);
            section->refreshToolRow();
        }
        return statusT(0);
    };
    // The picture is the view as drawn; the preview and the copy show the same rendering.
    const auto viewPicture = [this]() -> QImage { return picture(); };
    host.pictureOptionsDialog = [this, parent, viewPicture] {
        SeqPictureImageFacts facts = seqPictureImageFacts(image);
        // The image's 3-D view can take part while its window shows, as the picture takes it.
        if (BioImageOpenGL* gl = image ? view3dOfImageIfMade(image) : nullptr)
            facts.state17 = gl->window() && gl->window()->isVisible();
        return runPictureOptionsDialog(facts, viewPicture, parent);
    };
    host.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    // A record to the window as the menus send it: Copy after the picture options copies what
    // Edit › Copy does (the ROIs, the parameter record and the picture with its link to the file).
    host.windowCommand = [this](int64_t code) {
        messageT m{code, 0, 0, nullptr};
        doCommand(&m);
    };
    host.chooseParamEntries = [this, parent](ExternalPrefFile* file) {
        return chooseParamFileEntries(file, QString(), parent, paramFileNamer());
    };
    host.chooseRoiParamFile = [this, parent](ExternalPrefFile* file) {
        return chooseParamFile(file, QString(), parent, paramFileNamer());
    };
    host.ratioCaParamDialog = [parent](BioImage::Ratio* ratio) { return ratioCaParamDialog(ratio, parent); };
    host.waitCursor = waitCursorNS;
    // The fit's lines go to the Log, which comes to the front.
    host.psfFitDialog = [this, parent] {
        if (!image)
            return statusT(0);
        const statusT st = psfFitDialog(image, parent);
        if (st == 0)
            windowT::select(&ResultWindow::shared());
        return st;
    };
    // The dialog, then the new image in a window of its own (a Cancel creates nothing: 257).
    host.lineCompress = [this, parent] {
        if (!image)
            return statusT(0);
        if (const statusT st = dialogLineCompress(image, parent); st != 0)
            return st;
        LineCompressRequest request;
        request.settings = lineCompressSettings();
        std::unique_ptr<SeqImageOnDisk> made;
        QString title;
        const statusT st = createLineCompressImage(*image, request, &made, &title);
        if (st == 0 && made)
            derivedImageShower()(std::move(made), title);
        return st;
    };
    host.lineFrapAnalysis = [this, parent] { return image ? doLineFrapFit(image, analysisHost(parent), parent) : 0; };
    host.frapAnalysis = [this, parent] {
        auto* seq = dynamic_cast<SeqImageOffline*>(image);
        return seq ? frapAnalysis(seq, analysisHost(parent)) : statusT(kErrNotSupported);
    };
    // The image's one shining-dot view: the second choice closes what the first opened.
    host.toggleShiningDot = [this] {
        if (!image)
            return statusT(0);
        if (ShiningDot3DController* dot = shiningDotOfImage(image))
            dot->close();
        else
            openShiningDotOfImage(image, Pref(QStringLiteral("ShiningDot3D")).value());
        return statusT(0);
    };
    return host;
}

namespace {
// Set while a picture draws the picture of its linked window: that one leaves its own linked
// window out (two windows may link to each other).
bool gDrawingLinkedPicture = false;
} // namespace

ImageNS BioImageWindow::makeImage(QWidget* view)
{
    if (view && view != view_ && (!view_ || view != view_->viewport()))
        return windowT::makeImage(view);
    const QImage shot = picture();
    return shot.isNull() ? ImageNS() : ImageNS::fromImage(shot);
}

PasteboardItemNS BioImageWindow::pasteboardData()
{
    if (!image)
        return windowT::pasteboardData();
    // The image's stored record: its file, the shown packet's position (a single-packet file
    // holds it at the start) and its data ID, as a layout links a pasted picture back to it.
    fileT file(image->file);
    file.setupURL();
    if (file.url.isEmpty())
        return windowT::pasteboardData();
    int64_t packetAt = 0;
    std::vector<BioImagePacketRow> rows;
    int64_t row = -1;
    if (image->packetSource && image->packetSource->packetList(&rows, &row) == 0 && row >= 0 && size_t(row) < rows.size())
        packetAt = rows[size_t(row)].position;
    PasteboardItemNS item = pasteboardItemForPacket(file, packetAt, image->dataID);
    if (item.isEmpty())
        return item;
    const int64_t z = std::max<int64_t>(0, std::min(image->currentZSlice(), image->zCount - 1));
    item.setString(QString::asprintf("%d %ld %ld %ld %ld %ld]", 1, 0L, long(image->currentFrame), 0L, 0L, long(z)),
                   pbNS::programType(".BioImageInfo.elementLoc"));
    item.setData(QByteArray(1, char(1)), pbTypes::elopStoreAsJpeg());
    return item;
}

QImage BioImageWindow::picture(QPointF* origin)
{
    if (origin)
        *origin = QPointF();
    if (!image || !view_)
        return QImage();
    QWidget* vp = view_->viewport();
    // The export's colours hold for this one rendering: in dark mode the plots draw their lines
    // and texts in white on black; unless "no colour" is chosen the whole picture is filled with
    // the chosen background colour (else it stays transparent). Without a chosen colour it is the
    // desktop's background of texts, read each time (not stored) so a change of desktop holds.
    const bool dark = Pref(QStringLiteral("SeqImage_exportImage_darkmode")).getBool(false);
    const bool noBackground = Pref(QStringLiteral("SeqImageExportImageBackgroundNoColor")).getBool(false);
    std::optional<QColor> background;
    if (dark)
        background = QColor(Qt::black);
    if (!noBackground) {
        const QColor textBackground = vp->palette().color(QPalette::Base);
        background = colorFromPrefValue(Pref(QStringLiteral("SeqImageExportImageBackgroundColor")).value())
                         .value_or(textBackground);
    }
    struct ExportColours {
        ExportColours(bool dark, const std::optional<QColor>& bg)
        {
            if (dark)
                graph::gGraphColorOverride = graph::gTextColorOverride = graph::Color::white();
            if (bg)
                graph::gBackgroundColorOverride = graph::Color{bg->redF(), bg->greenF(), bg->blueF(), bg->alphaF()};
        }
        ~ExportColours()
        {
            graph::gGraphColorOverride.reset();
            graph::gTextColorOverride.reset();
            graph::gBackgroundColorOverride.reset();
        }
        ExportColours(const ExportColours&) = delete;
        ExportColours& operator=(const ExportColours&) = delete;
    } colours(dark, background);
    if (Pref(QString::fromLatin1(kSeqPictureSimplyAsInWindowKey)).getBool(false))
        return vp->grab().toImage();
    const SeqPictureOptions o = seqPictureOptions();
    const bioImageDrawing::PanelGeometry g = view_->geometry();
    const rectT<double> visible(g.scrollX, g.scrollY, vp->width(), vp->height());
    // Positions in the image view's content: the viewport's points plus the scroll offset.
    const auto contentRect = [&](QWidget* w) {
        const QPoint at = vp->mapFromGlobal(w->mapToGlobal(QPoint(0, 0)));
        return QRectF(at.x() + g.scrollX, at.y() + g.scrollY, w->width(), w->height());
    };
    QRectF bounds;
    QImage area;
    QRectF areaRect;
    if (!o[19]) {
        // The image area drawn by a view of its own, as large as the area, at the picture's zoom.
        const double keptMagnification = image->magnification;
        const int16_t keptYRatio = image->stored.yRatio;
        if (o[4]) {
            image->magnification = 100;
            image->stored.yRatio = 100;
        }
        const rectT<double> a = seqPictureImageArea(*image, o, false, visible);
        areaRect = QRectF(a.minX(), a.minY(), std::abs(a.s.x), std::abs(a.s.y));
        double wholeHeight = std::ceil(areaRect.bottom());
        if (!o[2]) {
            // The view gives each channel plane shown an equal share of its height: as tall as
            // the planes stacked, every plane is whole in its share, and the area takes the rows
            // it asks for. With only the second plane chosen (of two) the area is that plane.
            const int planes = image->getDispMode() == dispModes::kMerge ? 1 : std::max(1, image->channelCountForMode(-1, -1));
            const bioImageDrawing::PanelGeometry z = bioImageDrawing::panelGeometry(image, 0, 0, 0);
            const double planeHeight = double(std::abs(image->fullRect.s.y) / std::max(1, image->binning.y)) * z.zoomY;
            if (planes == 2 && !o[5] && o[6])
                areaRect.moveTop(areaRect.top() / 2 + planeHeight);
            wholeHeight = std::max(std::ceil(areaRect.bottom()), std::ceil(planeHeight * planes));
        }
        BioImageView whole(image);
        whole.setFrameShape(QFrame::NoFrame);
        // No scroll bar may take room from the planes' shares.
        whole.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        whole.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        whole.drawsRois = o[3] && !o[1];
        whole.onScreen = false;
        whole.setMagnification(image->magnification);
        QRect taken = areaRect.toAlignedRect();
        if (o[2]) {
            // The visible part is what the window shows: a view of the window's size, scrolled
            // as it is, shares its height among the planes as the window does. With only the
            // second plane chosen (of two) the part is that plane's share.
            whole.resize(vp->size());
            QResizeEvent laidOut(vp->size(), QSize());
            QCoreApplication::sendEvent(&whole, &laidOut);
            whole.horizontalScrollBar()->setValue(view_->horizontalScrollBar()->value());
            whole.verticalScrollBar()->setValue(view_->verticalScrollBar()->value());
            const bioImageDrawing::PanelGeometry shares = whole.geometry();
            const bool secondOnly = shares.panels == 2 && !o[5] && o[6];
            if (secondOnly)
                areaRect.moveTop(areaRect.top() / 2 + shares.panelHeight);
            taken = QRectF(0, secondOnly ? shares.panelHeight : 0, areaRect.width(), areaRect.height()).toAlignedRect();
        } else {
            whole.resize(int(std::ceil(areaRect.right())), int(wholeHeight));
        }
        area = whole.viewport()->grab().toImage().copy(taken);
        whole.detachImage();
        image->magnification = keptMagnification;
        image->stored.yRatio = keptYRatio;
        bounds = areaRect;
    }
    const auto addToBounds = [&](const QRectF& r) { bounds = bounds.isNull() ? r : bounds.united(r); };
    // Plots from their Igor graphs: Igor mode, unless "Silent 2" does not reach Igor Pro (then
    // the program's own plot windows stand in). Holding the Function key keeps Igor echoing the
    // commands (no "Silent 2"); X11 and Wayland never report that key, so here only a host
    // that sets the modifier flags does.
    const auto igorSend = [](const QString& command) {
        return igorHost().isInstalled() && igorHost().answers() ? igorHost().doScript(command) : statusT(266);
    };
    bool igorMode = o[7] != 0;
    if (igorMode && (NSApp()->currentModifierFlags() & modNS::Function) == 0)
        igorMode = igorSend(QStringLiteral("Silent 2")) == 0;
    // The included plot windows: the program's that show. Igor's own graphs are not drawn: the
    // picture would need Igor's window rectangles and a picture file that Igor writes, and no
    // Igor Pro runs here, so in Igor mode the plots are left out.
    // A plot takes part as its plot view: the window's tool buttons and margins are controls,
    // no part of the figure.
    std::vector<std::pair<QRectF, QImage>> plots;
    for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(image)) {
        QWidget* w = p && p->isOpen() ? p->window() : nullptr;
        QWidget* plotView = w ? p->plotView() : nullptr;
        const int32_t kind = p && p->plot() ? p->plot()->kind : 0;
        if (igorMode || !plotView || !w->isVisible() || kind < 1001 || kind > 1009 || !o[size_t(8 + kind - 1001)])
            continue;
        const QRectF r = contentRect(plotView);
        plots.emplace_back(r, plotView->grab().toImage());
        addToBounds(r);
    }
    if (igorMode)
        igorSend(QStringLiteral("Silent 3"));
    // The image's 3-D view while its window shows, redrawn first.
    if (o[17])
        if (BioImageOpenGL* gl = view3dOfImageIfMade(image); gl && gl->window() && gl->window()->isVisible()) {
            QWidget* content = gl->openglView() ? static_cast<QWidget*>(gl->openglView()) : gl->window();
            gl->redisplay(true);
            QImage shot = gl->makeImage();
            if (shot.isNull())
                shot = content->grab().toImage();
            const QRectF r = contentRect(content);
            plots.emplace_back(r, shot);
            addToBounds(r);
        }
    // The first window linked to the image, brought to the image's time: an image window's
    // picture at its place, always inside the bounds; a movie window drawn where it stands
    // without widening them.
    if (o[18] && !gDrawingLinkedPicture)
        if (ImageLinkRecord* to = image->seqLink.linkedTo; to && isLiveLinkRecord(to)) {
            syncLinkedWindows(image);
            if (BioImageWindow* linked = windowFor(dynamic_cast<SeqImageOnDisk*>(to->image));
                linked && linked != this && linked->view_) {
                gDrawingLinkedPicture = true;
                QPointF at;
                const QImage shot = linked->picture(&at);
                gDrawingLinkedPicture = false;
                const QRectF view = contentRect(linked->view_->viewport());
                const QRectF r(view.topLeft() + at - QPointF(linked->view_->geometry().scrollX, linked->view_->geometry().scrollY),
                               shot.size());
                if (!shot.isNull())
                    plots.emplace_back(r, shot);
                addToBounds(r);
            } else if (!to->image) {
                for (AVMovieWindowController* c : openMovieControllers())
                    if (MoviePlayerViewNS* player = c->seqLink() == to ? c->playerView() : nullptr) {
                        // The movie's picture at the player's time, where and as large as the
                        // window shows it; the player's controls are no part of the figure.
                        const QImage frame = player->currentPicture();
                        const QRect area = player->pictureArea();
                        const QRect full = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frame.size(), area);
                        const QRect shown = full.intersected(area);
                        if (!frame.isNull() && !shown.isEmpty())
                            plots.emplace_back(QRectF(contentRect(player).topLeft() + QPointF(shown.topLeft()), QSizeF(shown.size())),
                                               frame.copy(shown.translated(-full.topLeft())));
                    }
            }
        }
    if (bounds.isEmpty())
        return QImage();
    if (origin)
        *origin = bounds.topLeft();
    QImage out(bounds.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    out.fill(!noBackground && background ? *background : QColor(Qt::transparent));
    QPainter painter(&out);
    if (!area.isNull())
        painter.drawImage(areaRect.topLeft() - bounds.topLeft(), area);
    for (const auto& [r, shot] : plots)
        painter.drawImage(QRectF(r.topLeft() - bounds.topLeft(), r.size()), shot);
    painter.end();
    return out;
}

void BioImageWindow::tomographyClosed()
{
    if (!tomography_)
        return;
    TomographyWindow* going = tomography_.release();
    going->closed = nullptr;
    going->windowClosed();
    dispatch_async(dispatch_get_main_queue(), [going] { delete going; });
}

void BioImageWindow::requestClose()
{
    tomography_.reset();
    SeqImageOnDisk* img = image;
    // A tomography's section window: closing it ends the tomography (its source's knob goes);
    // the section document is the tomography's and goes with it.
    if (BioImageWindow* owner = tomographyOwnerOf(img))
        owner->tomographyClosed();
    // The reference image stays with its sequence when its window closes: its changed header
    // goes back into its packet now (when the settings ask for it).
    if (dynamic_cast<SeqImageOffline::RefImage*>(img))
        img->saveBackHeader();
    BioImageUtilDlg::shared().detach(panelImage_);
    if (segTimer_)
        segTimer_->stop();
    // The header written back once the window is gone stores where it was last scrolled to.
    if (view_ && img) {
        img->stored.userRectOfsH = view_->horizontalScrollBar()->value();
        img->stored.userRectOfsV = view_->verticalScrollBar()->value();
    }
    if (view_)
        view_->detachImage();
    close();
    image = nullptr;
    windows().erase(img);
    // The plots and the histogram window read the document: they go before it. Out of the
    // window list now, the window is not found again when the document goes.
    if (img) {
        // The plots' filters and detectors are written with the header: it goes back while the
        // plots are still there to store them.
        img->saveBackHeader();
        img->releasePlots();
        closeSeqHistogramWindow(img);
    }
    // The document belongs to its window: it goes with it (after this event has ended).
    dispatch_async(dispatch_get_main_queue(), [this, img] {
        if (img)
            ImageDocumentList::shared().close(img);   // a document handed to a caller stays with it
        delete this;
    });
}

bool BioImageWindow::isAppearInWindowMenu(QString* title, bool* bold, bool* hasSubmenu)
{
    // A sequence's reference image is reached through its sequence, not the Window menu.
    if (dynamic_cast<SeqImageOffline::RefImage*>(image))
        return false;
    if (title)
        title->clear();
    if (bold)
        *bold = false;
    // The entry carries the submenu of the image's dependent windows while the image, in use,
    // tells that one of them is open.
    if (hasSubmenu) {
        *hasSubmenu = false;
        if (image)
            image->isActive(hasSubmenu);
        // The tomography's section window follows its source while it shows; so do the
        // histogram window and the open A/D window of the image's linked record.
        if (tomography_ && tomography_->showsSection())
            *hasSubmenu = true;
        if (image && (seqHistogramWindowOf(image) || seqLinkedAdWindowOf(*image)))
            *hasSubmenu = true;
    }
    return true;
}

std::vector<BioImageWindow::OverlayProvider>& BioImageWindow::overlayProviders()
{
    static std::vector<OverlayProvider> providers;
    return providers;
}

std::vector<BioImageWindow::WindowMenuProvider>& BioImageWindow::windowMenuProviders()
{
    static std::vector<WindowMenuProvider> providers;
    return providers;
}

std::vector<BioImageWindow::WindowMenuProvider>& BioImageWindow::windowMenuLeadProviders()
{
    static std::vector<WindowMenuProvider> providers;
    return providers;
}

QString BioImageWindow::plotName(SeqPlotWindowT* plot)
{
    QString name;
    if (!plot)
        return name;
    messageT ask{30064, int64_t(reinterpret_cast<intptr_t>(&name)), 0, nullptr};
    plot->doCommand(&ask);
    return name;
}

std::vector<std::pair<QString, QWidget*>> BioImageWindow::windowMenuWindows() const
{
    std::vector<std::pair<QString, QWidget*>> out;
    if (!image)
        return out;
    // The order of the image's classes: the reference image's "full image", the tracer windows,
    // the trajectory view, then the sequence's own windows (its plots, the linked A/D window, the
    // histogram, the tomography's section, the shining dot) and last the image's 3-D view.
    for (const WindowMenuProvider& provide : windowMenuLeadProviders())
        if (provide)
            provide(image, &out);
    for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(image)) {
        if (!p->isOpen() || !p->window())
            continue;
        QString name = plotName(p);
        // The kind's name is "plot raw1" and so on; the menu shows "raw1 plot".
        if (name.startsWith(QStringLiteral("plot ")))
            name = name.mid(5);
        out.emplace_back(name + QStringLiteral(" plot"), p->window());
    }
    if (windowT* ad = seqLinkedAdWindowOf(*image); ad && ad->window())
        out.emplace_back(QStringLiteral("A/D sweep"), ad->window());
    if (SeqHistogram* histogram = seqHistogramWindowOf(image); histogram && histogram->window())
        out.emplace_back(QStringLiteral("histogram"), histogram->window());
    // The tomography's section while its window shows (not once it is closing).
    if (tomography_ && tomography_->showsSection())
        if (BioImageWindow* section = windowFor(tomography_->image()); section && section->window())
            out.emplace_back(QStringLiteral("tomography"), section->window());
    // The tracer windows go to the head of the list.
    for (const WindowMenuProvider& provide : windowMenuProviders())
        if (provide)
            provide(image, &out);
    // The reference image is reached through its sequence: "full image " and its window's title.
    if (auto* offline = dynamic_cast<SeqImageOffline*>(image); offline && !dynamic_cast<SeqImageOffline::RefImage*>(image))
        if (SeqImageOffline::RefImage* ref = offline->referenceImageIfMade())
            if (BioImageWindow* refWindow = windowFor(ref); refWindow && refWindow->window())
                out.insert(out.begin(), {QStringLiteral("full image ") + refWindow->window()->windowTitle(), refWindow->window()});
    return out;
}

void BioImageWindow::addWindowMenuItems(QMenu* menu)
{
    if (!menu)
        return;
    for (const auto& [title, widget] : windowMenuWindows()) {
        if (auto* win = qobject_cast<WindowNS*>(widget)) {
            // The menu owns its items: the Window menu rebuilds this submenu each time it opens.
            QAction* item = menuItemForWindowMenuWithTitle(win, title);
            item->setParent(menu);
            menu->addAction(item);
            continue;
        }
        // A plain window (the 3-D views): the item raises it.
        QPointer<QWidget> target(widget);
        QAction* item = menu->addAction(title);
        QObject::connect(item, &QAction::triggered, [target] {
            if (target) {
                target->show();
                target->raise();
                target->activateWindow();
            }
        });
    }
}

bool BioImageWindow::keyDown(const EventNS& event)
{
    if (event.keyChar() == keyNS::Help) {
        openHelpPage();
        return true;
    }
    // The arrows with point entry on add the mouse position to the trajectories, then step the
    // frame as always.
    if (image && (event.keyChar() & ~char16_t(1)) == char16_t(63234) && image->frameCount >= 2 && pointEntry_ &&
        pointEntry_->isChecked() && view_ && seqTrackerFactories().qdotPointKey) {
        const QPoint at = view_->viewport()->mapFromGlobal(QCursor::pos());
        seqTrackerFactories().qdotPointKey(image, view_->viewPosToPixel(vec2<double>(at.x(), at.y())));
    }
    if (image && image->keyDown(event.modifierFlags, event.keyChar()))
        return true;
    if (image && imageKeyDown(event.modifierFlags, event.keyChar()))
        return true;
    return windowT::keyDown(event);
}

void BioImageWindow::sidePanelStep(int64_t event)
{
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    panel.attach(image);
    panel.action(event);
    redraw();
}

ExpTimeInquiry BioImageWindow::imageTimeSpan(const BioImage& image)
{
    ExpTimeInquiry q;
    q.name = QString::fromLatin1(image.dataID, qsizetype(strnlen(image.dataID, sizeof image.dataID)));
    q.expTimeSec = double(image.recordTimeSec) + double(image.recordTimeFraction) / 65535.0;
    q.durationSec = double(image.frameIntervalTicks()) * image.timeUnitMs * 0.001;
    return q;
}

bool BioImageWindow::imageKeyDown(uint64_t modifiers, char16_t key)
{
    // The settings before the key can be had back.
    image->pushParamUndo();
    if (modifiers & modNS::Command) {
        if (key == u'K' || key == u'k') {
            messageT mask{31030, 4065, 0, nullptr};
            doCommand(&mask);
            return true;
        }
        if (key == keyNS::RightArrow) {
            if (image->dataLoaded && image->frameCount >= 2)
                fastAnimationDialog(image, view_);
            return true;
        }
        return false;
    }
    switch (key) {
    case keyNS::RightArrow:
    case keyNS::LeftArrow: {
        // A single frame steps through the packets of its file instead.
        const bool right = key == keyNS::RightArrow;
        sidePanelStep(image->frameCount >= 2 ? (right ? 4 : 10) : (right ? 21 : 22));
        return true;
    }
    case u'[':
    case u']':
    case u'{':
    case u'}': {
        const double step = key == u'[' ? 0.1 : key == u']' ? -0.1 : key == u'{' ? 1.0 : -1.0;
        // currentRecord answers the frame's own record when the image has a table for its
        // frames or slices, else the global rotation.
        const double degrees = image->deformCorrect.currentRecord().angle * 180.0 / M_PI + step;
        // No snapping to the right angles here: the small steps must move away from them.
        image->deformCorrect.rotateAboutViewCentre(degrees / 180.0 * M_PI, 0.0);
        image->deformCorrect.propagateAndRefresh();
        correctionRedraw();
        return true;
    }
    case u' ':
        logPixelUnderMouse();
        return true;
    default:
        return false;
    }
}

void BioImageWindow::logPixelUnderMouse()
{
    if (!image->dataLoaded || !view_)
        return;
    const QPoint at = view_->viewport()->mapFromGlobal(QCursor::pos());
    // The pixel and sub-region found as the status line finds them (the later sub-region where
    // they overlap), so the Log holds what the status line shows.
    int32_t region = -1, panelIndex = 0;
    vec2<double> pixel, inRegion;
    if (view_->viewPosToPixIndex(vec2<double>(at.x(), at.y()), &region, &pixel, &inRegion, &panelIndex) != 0)
        return;
    const int x = saturatingTrunc<int>(pixel.x), y = saturatingTrunc<int>(pixel.y);
    const int rx = saturatingTrunc<int>(inRegion.x), ry = saturatingTrunc<int>(inRegion.y);
    const int mode = image->getDispMode();
    const int channel = mode == dispModes::kMerge ? image->lutChannel : image->dispModeChannels(mode, panelIndex).first;
    // Frames without times leave the time column empty rather than give 1 ms a frame.
    const QString time = image->hasFrameTimes()
                             ? QString::asprintf("%.3f", image->frameTimeSec(image->currentFrame) * 0.001)
                             : QString();
    QString line = QString::asprintf("%ld\t", long(image->currentFrame + 1)) + time +
                   QString::asprintf("\t%ld\t%ld", long(x), long(y));
    using namespace dispModes;
    if (mode == kRaw || mode == kF1 || mode == kF2 || mode == kF3 || mode == kF4 || mode == kF5) {
        double v = 0;
        if (channel >= 0 && image->valueAtPos(&v, rx, ry, int(region), image->currentFrame, channel) == 0)
            line += QString::asprintf("\t%ld", long(saturatingTrunc<int64_t>(v)));
    } else if (mode == kRatio || mode == kRatioIntensity) {
        line += QString::asprintf("\t%.2f", double(image->ratioValueAt(mode, rx, ry, int(region), panelIndex, nullptr)));
    }
    if (mode != kMerge && image->panelCountShown() >= 2)
        line += QString::asprintf("\t(F%d)", (channel >= 0 ? channel : panelIndex) + 1);
    appendToLog(line + QStringLiteral("\n"));
}

bool BioImageWindow::deleteSelection()
{
    return image && image->deleteSelection();
}

void BioImageWindow::hide()
{
    WindowNS* win = window();
    if (win && win->isMainWindow())
        if (QWidget* panel = BioImageUtilDlg::shared().window())
            panel->hide();
    windowT::hide();
    // The plot windows go with the image, without tiling the rest on the way.
    if (image) {
        const bool tiled = image->tiledPlots;
        image->tiledPlots = false;
        image->sendToChildWindows(kImageWindowPlotsHideCommand);
        image->tiledPlots = tiled;
    }
}

void BioImageWindow::show()
{
    WindowNS* win = window();
    if (!isOpen() || !win || win->isVisibleNS())
        return;
    const bool tiled = image && image->tiledPlots;
    if (image)
        image->tiledPlots = false;
    windowT::show();
    if (image) {
        image->sendToChildWindows(kImageWindowPlotsShowCommand);
        image->tiledPlots = tiled;
        seqArrangeChildWindows(*image, nullptr);
    }
}
