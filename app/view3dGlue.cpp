#include "app/view3dGlue.h"
#include "image/formats/view/platformPictures.h"

#include "ui/exportSavePanel.h"
#include "sequence/core/SeqImage.h"

#include "view3d/view/BioImageOpenGL.h"
#include "app/AVMovieWindowController.h"
#include "app/BioImageOptionMenus.h"
#include "app/BioImageWindow.h"
#include "ui/messageT.h"
#include "view3d/view/DragMovieRecorder.h"
#include "sequence/core/view/ImageOptionItems.h"
#include "sequence/core/FastAnimation.h"
#include "sequence/core/ImageOptionMenu.h"
#include "image/formats/BioImageMovieExport.h"
#include "image/formats/ImageParamFile.h"
#include "image/core/ImageBase.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "view3d/view/ShiningDot3DController.h"
#include "view3d/view/View3dSettingsDialog.h"
#include "view3d/view/StackSurfaceDialog.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/core/view/BioImageFrameDrawing.h"
#include "app/model/openerHooks.h"
#include "app/model/imageDocuments.h"
#include "app/prefs/prefRecords.h"
#include "view3d/view3dPrefRecord.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/dispatch/qvWindowPost.h"

#include <QApplication>
#include <QFileDialog>
#include <QUrl>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

std::map<SeqImageOnDisk*, std::unique_ptr<BioImageOpenGL>>& views()
{
    static std::map<SeqImageOnDisk*, std::unique_ptr<BioImageOpenGL>> v;
    return v;
}

// The shining-dot window of each image. The controllers own themselves (they go when their
// window closes) and take themselves out of this map then.
std::map<SeqImageOnDisk*, ShiningDot3DController*>& shiningDots()
{
    static std::map<SeqImageOnDisk*, ShiningDot3DController*> m;
    return m;
}

void forgetShiningDot(ShiningDot3DController* c)
{
    auto& m = shiningDots();
    for (auto it = m.begin(); it != m.end(); ++it)
        if (it->second == c) {
            m.erase(it);
            break;
        }
}

class View3dPrefRecord : public PrefRecordOwner {
public:
    bool fillPrefRecord(uint32_t, int16_t, std::vector<uint8_t>& block) override { return view3d::fillPrefRecord(block); }
    void takePrefRecord(uint32_t, int16_t, const std::vector<uint8_t>& block) override { view3d::takePrefRecord(block); }
};

// A record about an image to the 3-D view windows, which are no windows of the window list.
void tellView3dWindows(int64_t code, const BioImage* about)
{
    std::vector<ShiningDot3DController*> dots;
    for (const auto& [image, c] : shiningDots())
        dots.push_back(c);
    for (ShiningDot3DController* c : dots)
        c->message(code, about);
    if (code == SeqImageOnDisk::kFrameRenderedMessage)
        for (const auto& [image, view] : views())
            if (view)
                view->message(code, about);
}

qvWindowPosterFn& windowLayerPoster()
{
    static qvWindowPosterFn p = nullptr;
    return p;
}

// The window layer's poster, then the 3-D view windows: data of an image changed (31059).
void postToWindowsAndView3d(int64_t code, int64_t value1, int64_t value2)
{
    if (qvWindowPosterFn previous = windowLayerPoster())
        previous(code, value1, value2);
    if (code != 31059)
        return;
    const auto* about = reinterpret_cast<const BioImage*>(intptr_t(value1));
    if (qvIsMainThread()) {
        if (!isQuitting())
            tellView3dWindows(code, about);
        return;
    }
    dispatch_async(dispatch_get_main_queue(), [code, about] {
        if (!isQuitting())
            tellView3dWindows(code, about);
    });
}

// The window layer's messages of an image, then the 3-D view windows: a frame rendered anew.
struct TellWindowsAndView3d {
    std::function<void(SeqImageOnDisk*, int64_t)> windows;
    void operator()(SeqImageOnDisk* img, int64_t code) const
    {
        if (windows)
            windows(img, code);
        if (code == SeqImageOnDisk::kFrameRenderedMessage)
            tellView3dWindows(code, static_cast<const BioImage*>(img));
    }
};

} // namespace

BioImageOpenGL* view3dOfImageIfMade(SeqImageOnDisk* image)
{
    const auto it = views().find(image);
    return it == views().end() ? nullptr : it->second.get();
}

BioImageOpenGL* view3dOfImage(SeqImageOnDisk* image)
{
    if (!image)
        return nullptr;
    auto& v = views()[image];
    if (!v) {
        // A new view starts from the process-wide default record, camera included, as the
        // settings dialog would fill it.
        v = std::make_unique<BioImageOpenGL>(image);
        view3d::Record r = view3d::sharedDefaultRecord();
        // The surface-analysis settings are the program's, not the new view's: the default
        // record (whose analysis part is zero) leaves them as they are.
        const view3d::StackSurfaceAnalysisParam analysis = view3d::StackSurfaceAnalysisParam::shared();
        v->applyRecord(r.data(), true);
        view3d::StackSurfaceAnalysisParam::shared() = analysis;
    }
    return v.get();
}

statusT open3DViewOfImage(SeqImageOnDisk* image, const QByteArray* record)
{
    BioImageOpenGL* view = view3dOfImage(image);
    if (!view)
        return kErrGeneral;
    if (record && size_t(record->size()) >= view3d::kRecordSize) {
        view3d::Record r;
        std::copy_n(reinterpret_cast<const uint8_t*>(record->constData()), view3d::kRecordSize, r.begin());
        view->applyRecord(r.data(), true);
    }
    return view->openWindow(nullptr);
}

ShiningDot3DController* shiningDotOfImage(SeqImageOnDisk* image)
{
    const auto it = shiningDots().find(image);
    return it != shiningDots().end() ? it->second : nullptr;
}

void openShiningDotOfImage(SeqImageOnDisk* image, const QVariant& parameters)
{
    if (!image)
        return;
    // An image has one shining-dot window: the current one goes first.
    if (ShiningDot3DController* old = shiningDotOfImage(image))
        old->close();   // takes itself out of the map
    auto* c = new ShiningDot3DController;
    c->onClosed = [](ShiningDot3DController* who) { forgetShiningDot(who); };
    shiningDots()[image] = c;
    c->initWithImage(image, parameters);
}

// The image's shining-dot window and 3-D view while they show, with their Window-menu titles.
static void listView3dWindowsOf(SeqImageOnDisk* image, std::vector<std::pair<QString, QWidget*>>* out)
{
    ShiningDot3DController* c = shiningDotOfImage(image);
    if (c && c->window() && c->window()->isVisible())
        out->emplace_back(QStringLiteral("shining dot 3D"), c->window());
    const auto it = views().find(image);
    if (it != views().end() && it->second && it->second->window() && it->second->window()->isVisible())
        out->emplace_back(QStringLiteral("3D"), it->second->window());
}

void installView3dGlue()
{
    // The image option menus stay in the menu bar while an image's 3-D window is in front.
    followThreeDWindowsWithImageMenus();
    // What the 3-D window passes to its image goes to the image's window, which carries out the
    // option menus; an image without a window answers itself.
    BioImageOpenGL::imageMenuCommands() = [](SeqImageOnDisk* image, int64_t code, int64_t value1, int64_t value2,
                                             int64_t* pointer) -> statusT {
        if (BioImageWindow* w = BioImageWindow::windowFor(image)) {
            messageT m{code, value1, value2, pointer};
            return statusT(w->doCommand(&m));
        }
        return image->doMenuCommand(code, value1, value2, pointer);
    };
    // A finished drag recording of a 3-D window opens in a movie window that carries the
    // recorded window's item.
    movieWindowOpener() = [](const std::string& path, const PasteboardItemNS& item) {
        new AVMovieWindowController(QUrl::fromLocalFile(QString::fromStdString(path)), &item);
    };
    // The fast animation shows each frame in the image's 3-D view too, once that view has drawn
    // a scene; an image without a 3-D view gets none made for it.
    fastAnimationRedisplay3D() = [](SeqImageOnDisk* image) {
        const auto it = views().find(image);
        if (it != views().end() && it->second && (it->second->viewFlags & BioImage3D::kDrawn))
            it->second->redisplay(false);
    };
    // The time stack and z reconstruction of one z slice show the frame as its window does.
    view3dWindowRenderer() = [](SeqImageOnDisk* image) {
        return image ? BioImageWindow::renderFrame(image, image->currentFrame) : QImage();
    };
    // Every image has its 3-D view at hand (made when first asked for); the 3-D movie item looks
    // at whether that view is open and has drawn.
    image3DCompanionState() = [](SeqImageOnDisk* image) -> int64_t {
        if (!image)
            return -1;
        const BioImageOpenGL* view = view3dOfImageIfMade(image);
        return view ? int64_t(view->viewFlags) : 0;
    };
    // The 3-D movie: each frame shown in the image's open 3-D view and taken from it.
    BioImageMovieExport::threeDPictureSource() = [](SeqImageOnDisk* image) {
        BioImageMovieExport::PictureSource source;
        BioImageOpenGL* view = view3dOfImageIfMade(image);
        source.available = view && (view->viewFlags & BioImage3D::kOpen) && view->window() && view->window()->isVisible();
        if (!source.available)
            return source;
        source.picture = [image, view](std::vector<uint8_t>& bgra, int& width, int& height) {
            // The frame just selected goes to the view as a shown frame does, and is drawn at once.
            view->message(SeqImageOnDisk::kFrameRenderedMessage, static_cast<const BioImage*>(image));
            view->redisplay(true);
            return bgraRowsOfPicture(view->makeImage(), bgra, width, height);
        };
        return source;
    };
    // File › Save as... of a 3-D window: the image's 3-D movie through the export panel.
    BioImageOpenGL::movieSaver() = [](SeqImageOnDisk* image, QWidget* parent) {
        return exportImageDataKind(image, BioImageExportImageData::kMovie3D, "mov", parent);
    };
    // The image window's 3-D view items: each opens the view in its mode.
    image3DViewOpener() = [](SeqImageOnDisk* image, int64_t item) {
        BioImageOpenGL* view = view3dOfImage(image);
        if (!view)
            return statusT(kErrGeneral);
        uint32_t mode = 2;   // z stack
        switch (item) {
        case 4088: mode = 0; break;   // 2-D data
        case 4089: mode = 4; break;   // z reconstruction
        case 4090: mode = 3; break;   // time stack
        default: break;
        }
        // A z reconstruction of several planes needs their size in micrometres.
        if (mode == 4 && image->zCount >= 2 && !(image->pixelSizeUm > 0))
            return errorMessage("Pixel size must be set (menu -> ImageOption(Local) -> Scale...).");
        // The view's settings first; their OK opens it.
        auto* dialog = new View3dSettingsDialog(view, QApplication::activeWindow(), int(mode));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::accepted, dialog, [view] {
            const auto open = [view] {
                if (const statusT st = view->openWindow(nullptr); st != 0)
                    alertErrorCode(st);
            };
            if (view->viewMode != 3) {
                open();
                return;
            }
            // A time stack asks for its analysis settings next; their Cancel opens nothing and
            // keeps the view's settings as just made.
            auto* analysis = new StackSurfaceDialog(view, QApplication::activeWindow());
            analysis->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(analysis, &QDialog::accepted, analysis, open);
            analysis->open();
        });
        dialog->open();
        return statusT(0);
    };
    // The part of an image's view its window shows, in view points: the viewport over the
    // picture, no larger than the picture.
    View3dSettingsDialog::visibleRect() = [](SeqImageOnDisk* image) {
        BioImageWindow* w = BioImageWindow::windowFor(image);
        BioImageView* view = w ? w->imageView() : nullptr;
        if (!view)
            return rectT<double>(0, 0, 0, 0);
        const bioImageDrawing::PanelGeometry g = view->geometry();
        const QRect r = view->viewport()->rect();
        const QSizeF content = view->contentSize();
        const double width = std::max(0.0, std::min<double>(r.width(), content.width() - g.scrollX));
        const double height = std::max(0.0, std::min<double>(r.height(), content.height() - g.scrollY));
        return rectT<double>(g.scrollX, g.scrollY, width, height);
    };
    // The image stack of a 3-D view takes the other images whose windows are open.
    View3dSettingsDialog::stackableImages() = [](SeqImageOnDisk* own) {
        std::vector<std::pair<QString, SeqImageOnDisk*>> out;
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc.get() != own && doc->windowOpen)
                out.emplace_back(doc->windowTitle, doc.get());
        return out;
    };
    openerHooks().open3DView = [](SeqImageOnDisk* image, const QByteArray* record) {
        return open3DViewOfImage(image, record);
    };
    openerHooks().openShiningDot = [](SeqImageOnDisk* image, const QVariant& parameters) {
        openShiningDotOfImage(image, parameters);
    };

    // The sequence's parameter-file entry of the shining-dot view: its settings archive while the
    // window shows, and a new window from a stored archive.
    SeqImage::hooks().shiningDotArchive = [](SeqImage* image, std::vector<uint8_t>* archive) {
        ShiningDot3DController* c = shiningDotOfImage(dynamic_cast<SeqImageOnDisk*>(image));
        if (!c || !c->window() || !c->window()->isVisible())
            return false;
        if (archive) {
            const QByteArray bytes = c->archive();
            archive->assign(bytes.begin(), bytes.end());
        }
        return true;
    };
    SeqImage::hooks().openShiningDot = [](SeqImage* image, const uint8_t* archive, size_t length) {
        openShiningDotOfImage(dynamic_cast<SeqImageOnDisk*>(image),
                              QVariant(QByteArray(reinterpret_cast<const char*>(archive), qsizetype(length))));
    };

    // Parameter-file block 12: the settings of the image's 3-D view while its window is open. A
    // view made for a settings dialog that was cancelled, or whose window was closed, writes none,
    // so it alone never gives the image a parameter file. A stored record makes the view.
    imageParamView3d().stored = [](SeqImageOnDisk& image, uint8_t* record) {
        const auto it = views().find(&image);
        if (it == views().end() || !it->second || !(it->second->viewFlags & BioImage3D::kOpen))
            return false;
        const view3d::Record defaults = view3d::factoryDefaultRecord();
        std::copy(defaults.begin(), defaults.end(), record);
        it->second->fillRecord(record);
        return true;
    };
    imageParamView3d().apply = [](SeqImageOnDisk& image, uint8_t* record, bool nativeOrder) {
        BioImageOpenGL* view = view3dOfImage(&image);
        return view ? view->applyRecord(record, nativeOrder) : statusT(kErrGeneral);
    };

    // The image window's Window submenu lists the image's shining-dot window and 3-D view; while
    // one of them shows, the image is in use.
    static bool listed = false;   // once, however often the glue is installed
    if (!std::exchange(listed, true))
        BioImageWindow::windowMenuProviders().push_back(listView3dWindowsOf);
    SeqImage::hooks().viewWindowsOpen = [](SeqImage* seq) {
        auto* image = dynamic_cast<SeqImageOnDisk*>(seq);
        std::vector<std::pair<QString, QWidget*>> shown;
        if (image)
            listView3dWindowsOf(image, &shown);
        return !shown.empty();
    };

    // A frame of an image rendered anew (31040) and its data changed (31059) reach the
    // shining-dot windows, which render again.
    if (qvWindowPoster() != &postToWindowsAndView3d) {
        windowLayerPoster() = qvWindowPoster();
        qvSetWindowPoster(&postToWindowsAndView3d);
    }
    SeqImageOnDisk::DisplayHooks display = SeqImageOnDisk::displayHooks();
    if (!display.tellWindows.target<TellWindowsAndView3d>())
        display.tellWindows = TellWindowsAndView3d{display.tellWindows};
    SeqImageOnDisk::displayHooks() = std::move(display);

    // The save panel of parameter files: the image's export (option items 4004, 4062) and the
    // 3-D window's "Export this 3D image param" name their file in it.
    imageParamSavePanel() = [](const QString& title, const QString& message, const QString& proposed,
                               fileT* chosen) -> statusT {
        // It refuses the file a window was read from, before it asks to replace it.
        ExportSavePanel panel(QApplication::activeWindow(), title, QString(), QString());
        panel.setFileMode(QFileDialog::AnyFile);
        panel.setLabelText(QFileDialog::FileName, message);
        // A path also opens its folder.
        panel.selectFile(proposed);
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
            return 257;
        *chosen = fileT(QUrl::fromLocalFile(panel.selectedFiles().constFirst()));
        return 0;
    };

    // The time stack's particles marked on the image: a red plus at each one's centre, drawn with
    // the frame after its scale bar and time stamp and under the detected lines, wherever the
    // frame is drawn. The frame drawing gives the source in sensor pixels of the stacked planes;
    // the marks are placed on image pixels of the first plane, so a later panel, whose source
    // starts a plane further down, shows none.
    bioImageDrawing::frameMarks3D() = [](SeqImageOnDisk* image, QPainter& p, const rectT<double>& source,
                                         const rectT<double>& destination) {
        const BioImageOpenGL* view = view3dOfImageIfMade(image);
        if (!view)
            return;
        const rectT<int>& f = image->fullRect;
        const rectT<int> full(f.minX(), f.minY(), std::abs(f.s.x), std::abs(f.s.y));
        const double top = std::min(source.o.y, source.o.y + source.s.y) - full.o.y;
        if (top >= full.s.y)
            return;
        const rectT<int> onImage(int(std::lround(source.o.x - full.o.x)), int(std::lround(source.o.y - full.o.y)),
                                 int(std::lround(source.s.x)), int(std::lround(source.s.y)));
        const std::vector<vec2<double>> marks = view->particleMarks(onImage, destination);
        if (marks.empty())
            return;
        QPainterPath path;
        for (const vec2<double>& m : marks) {
            path.moveTo(m.x - 2, m.y);
            path.lineTo(m.x + 3, m.y);
            path.moveTo(m.x, m.y - 2);
            path.lineTo(m.x, m.y + 3);
        }
        p.setPen(QPen(QColor(Qt::red), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };

    static View3dPrefRecord owner;
    PrefRecordRegistry::shared().setOwner(prefrec::kTypeRecord, view3d::kPrefRecordId, &owner);

    // The 3-D view goes with its image: chained before the window layer's own handling.
    ImageWindowHooks hooks = ImageBase::windowHooks();
    auto previous = hooks.documentDeleted;
    hooks.documentDeleted = [previous](ImageBase* base) {
        // Only the ImageBase part is left of the document here: compare addresses only.
        auto& v = views();
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (static_cast<const ImageBase*>(it->first) == base) {
                v.erase(it);
                break;
            }
        }
        // The shining-dot window forgets the image before it closes, so nothing reads it.
        ShiningDot3DController* dot = nullptr;
        for (const auto& [image, c] : shiningDots())
            if (static_cast<const ImageBase*>(image) == base)
                dot = c;
        if (dot) {
            dot->detachImage();
            dot->close();
            forgetShiningDot(dot);
        }
        if (previous)
            previous(base);
    };
    ImageBase::setWindowHooks(std::move(hooks));
}
