#pragma once
// BioImageOpenGL: the 3-D view of an image in an OpenGL window. It shows the image's planes
// (z slices, else frames) stacked along z, rotated and zoomed with the mouse; the time stack and
// the z reconstruction of several slices show only the particle surfaces their analysis found.
// The planes are copied out of the image when the window opens, so drawing never reads the image.

#include "view3d/BioImage3D.h"
#include "sequence/core/SeqPlaneOverlay.h"
#include "view3d/StackSurfaceAnalysis.h"
#include "view3d/view3dGeometry.h"
#include "platform/gui/PasteboardNS.h"

#include <QImage>
#include <QString>

#include <array>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BioImage;
class BioImage3Dview;
class BioImage3DWindow;
class QWidget;

// The current frame of an image as its window renders it (display mode, ranges, colour tables),
// one pixel per displayed pixel; a null picture when it cannot be rendered. Installed by the
// program at start-up; unset, the views draw their planes instead.
std::function<QImage(SeqImageOnDisk* image)>& view3dWindowRenderer();

// Draws tile `t` of a picture of `width` × `height` pixels, bound as the current texture, as
// the quadrilateral covering exactly its pixels in the plane at depth z whose picture spans
// xOrigin … xOrigin + xExtent and yOrigin … yOrigin + yExtent, showing that part of its texture.
void drawOverlayTileQuad(const view3d::OverlayTile& t, double width, double height, double xOrigin, double xExtent,
                         double yOrigin, double yExtent, double z);

// The item of an image's stored record for the pasteboard: its file's URL, the position of the
// packet shown (0 for a file without packets) and the data ID. Empty when the image was read
// from no file (one made in the program) or its file is gone.
PasteboardItemNS view3dImagePasteboardItem(SeqImageOnDisk* image);

class BioImageOpenGL : public BioImage3D {
public:
    explicit BioImageOpenGL(SeqImageOnDisk* image);
    ~BioImageOpenGL() override;

    // Applies the camera and the surface-analysis part (when the steps are valid), then the
    // settings (see BioImage3D). 0.
    statusT applyRecord(uint8_t* record, bool nativeOrder) override;
    void fillRecord(uint8_t* record) override;
    // Reads the planes of the image (the whole image when no region is set), drops what was
    // drawn before and opens the window, or brings it forward, titled "3D:" and the data ID.
    // `frame` (screen coordinates) sets the window frame. The particles found before go; a
    // view that shows only surfaces, or a time stack or z reconstruction that had been analysed,
    // is analysed again with the current settings. 0; 256 when the image has no planes
    // to show (no window is opened then); 266 with a message, and no window, when no OpenGL
    // context can be made on this display.
    statusT openWindow(const rectT<double>* frame) override;
    // Whether an OpenGL context of the program's format can be made here; `why` gets the
    // reason when not. The default makes one on an offscreen surface (once it worked, it is
    // not asked again).
    static std::function<bool(QString* why)>& openGLContextProbe();
    // A record about an image: 31040 (a frame of it rendered anew) naming this view's image,
    // once a scene has been drawn, redraws the view: 2-D data with the frame now shown, stacks
    // through the image's current colour table; the window stays where it is. 0 when taken, 270 otherwise.
    statusT message(int64_t code, const BioImage* about);
    // The window's command records: 30007 answers 0 once a scene has been drawn (256 before),
    // 30008 saves the 3-D movie through movieSaver (its status; 270 without one); 30076, 30077,
    // 31029, 31030 and 31032 go to the image's menu commands; 31040 and 31060 as message. 270 for
    // the others.
    statusT doCommand(int64_t code, int64_t value1 = 0, int64_t value2 = 0, int64_t* pointer = nullptr);
    // The image's handler of those passed records (30076, 30077, 31029, 31030, 31032): in the
    // program the image's window carries out its option menus and frame controls, so start-up
    // installs its window's handler here. Unset, the image's own doMenuCommand answers.
    static std::function<statusT(SeqImageOnDisk* image, int64_t code, int64_t value1, int64_t value2,
                                 int64_t* pointer)>&
    imageMenuCommands();
    // The image's export of the 3-D movie (kind 6, extension "mov") with its panel over `parent`;
    // installed by the program.
    static std::function<statusT(SeqImageOnDisk* image, QWidget* parent)>& movieSaver();
    // The item of the image's stored record (view3dImagePasteboardItem) with the view's record
    // under bundle id + ".BioImage3Dinfo": the factory defaults filled with this view's settings.
    // Empty when the image gives no item.
    PasteboardItemNS pasteboardData();
    // What Copy writes: the view's picture and the item, whichever exist.
    PasteboardWritersNS pasteboardWriters();
    // Keeps the window frame in `savedFrame`, frees the GL resources, drops the particles (and
    // their marks in the image window) and hides the window.
    void closeView() override;
    // Immediate: draws now; else at the next update. 0.
    statusT redisplay(bool immediate) override;
    rectT<double> liveFrame() const override;

    // The scene into the current GL context (the view's paint); views of other kinds draw
    // their own scene in the same window view.
    virtual void drawScene(int width, int height);
    // The marks of the time stack's particles in the image window: the signal centre of each
    // particle of channel 1 at its peak, as a point of the window's panel that shows image
    // pixels (unbinned) `source` in `destination` (view units). None in other view modes.
    std::vector<vec2<double>> particleMarks(const rectT<int>& source, const rectT<double>& destination) const;
    // A snapshot of the view, rows top-down; null without a window.
    QImage makeImage();
    QWidget* window() const;
    BioImage3Dview* openglView() const { return view_; }

    view3d::View3DCamera camera;
    view3d::PlaneStack stack;
    // View mode 0 (2-D data): each channel of the shown plane as a height surface, in the
    // channel's colour table (outlines in the surface colour with `wireframe`), instead of the
    // textured planes.
    std::vector<view3d::HeightSurface> heights;
    // The time stack and the z reconstruction of a single z slice (view3d::showsRenderedOverlay):
    // the view's region of the current frame as the image window renders it, drawn in tiles at
    // the front plane's depth in place of the planes. 2-D data (mode 0) with an overlay image:
    // that image's region as its window renders it, drawn over each channel's height surface.
    // Null otherwise.
    QImage renderedOverlay;

    // Stacks and stacked images (modes 1 and 2): each plane as a cloud of faint grey points
    // (see view3d::appendPointCloud), one cloud a plane of `stack`, drawn the same way every scene.
    std::vector<view3d::PointCloud> pointClouds;
    // The display lists compiled for this view and not deleted yet, by identifier: the height
    // surfaces of 2-D data 1, 2, … (mode 0, every other one with an overlay image), the planes of
    // stacked images 1, 2, … (mode 1), of a stack 10000, 10001, … (mode 2), the surface of
    // particle k (0 … 99) of channel c 20100 + 100 c + k. A list is compiled from the geometry
    // the view holds at its first scene and only called later; reading the planes again,
    // closing the view and the loss of the view's GL context (Qt makes a new one when the view
    // moves to another window) drop them all; the lists of the planes go when the outline flag
    // changes, and a channel's surface lists when its surface is analysed anew or the outline
    // flag changes. With `listsDisabled` every scene draws directly.
    std::vector<int> listIds;
    // The GL name each identifier of `listIds` was compiled under, index for index. Names come
    // from the context (`glGenLists`): contexts that share objects share list names, so fixed
    // numbers would let two open views overwrite each other's lists.
    std::vector<unsigned> listNames;
    bool listsDisabled = false;
    // Removes `id` from `listIds` and deletes that list (only when it was there). The view's
    // context must be current.
    void deleteList(int id);
    // The outline state: no lighting, blending or depth test, both faces as lines in the
    // surface colour.
    void setWireframeState();
    // The times (s) of the image's event marks: its packet's, else those in its comment.
    std::vector<double> eventMarkTimes() const;
    // The view's context is going: its lists and textures go with it (made again at the next scene).
    void releaseContextResources();

    // The parameter panel of the window, by the tag of its control: 5, 6, 7 the eye's x, y, z;
    // 21 the eye's distance (an eye at the origin stays); 12, 13, 14 the look-at point; 17, 18
    // the rotations about y and x; 22 the look-at point back to the origin; 200, 201, 207 the
    // thresholds of channels 1, 2, 3 (a new value reopens the view and analyses the surfaces
    // again when they had been). The view redraws and the fields show the new values. False
    // for a tag the panel does not have.
    bool panelAction(int tag, double value);
    // The panel's fields from the settings (after every drag step); the thresholds show in the
    // z reconstruction only, one field per channel of the image.
    void updateParamControls();
    // "Export this 3D image param": the save panel of parameter files names a file, which gets
    // the image's parameter blocks (this view's record among them) with creator 'qvRn' and type
    // 'qv3p'; a file already there is replaced only once the new one is whole. 0; 257 when
    // cancelled; else the first failing status.
    statusT exportParams();

    // The surface analysis of the image (one result per channel, kept for drawing); the fitted
    // planes are drawn over the stack, the normalised 0 … 1 of each axis spanning the stack's
    // extent. 256 without an image, else 0 (each channel's status is in its result).
    statusT analyzeSurfaces(view3d::StackSurfaceSettings& settings, const view3d::StackSurfaceViewState& state);
    std::vector<view3d::StackSurfaceChannelResult> surfaceResults;
    // The analysis with the view's settings and the program-wide analysis settings: the
    // thresholds of the channels, the particle limits and the plane fit; its tables go to the
    // Log window and its reports to an alert. The passes run on a worker under a progress
    // window; Cancel or Command-period leaves no results and opens nothing (257). 256 without
    // an image, else 0. Opening a view that shows only surfaces runs it when no results exist.
    statusT runSurfaceAnalysis();
    // The time stack and the z reconstruction of several slices: only the surfaces are drawn.
    bool showsOnlySurfaces() const;
    // Draw each tabled particle's path through its frames (the pixel centre of each frame).
    bool drawParticleTable = false;
    // The particle each channel's browser selected (index from 0, -1 none): drawn highlighted.
    std::vector<int32_t> browserSelection;
    // A particle's volume in µm³ as the browser shows it (steps, binning and pixel size of the
    // image; the slice spacing, else the plane spacing).
    double particleVolume(const view3d::StackSurfaceInfo& info) const;
    // The path of one particle in the scene's coordinates, one point per frame.
    std::vector<std::array<double, 3>> particlePath(const view3d::StackSurfaceChannelResult& r,
                                                    const view3d::StackSurfaceInfo& info) const;
    // A point of the analysed volume (voxel coordinates) in the scene's coordinates.
    std::array<double, 3> volumeToScene(const view3d::EachStackSurface& s, double x, double y, double plane) const;
    // The scene's depth of a point a fraction `t` of the way through the analysed volume's
    // planes (0 its first plane's back face, 1 its last plane's front face).
    double volumeDepth(double t) const;

    // The maps the image's 3-D overlay is drawn with: unbinned pixels of the view's region to
    // the scene's x and y, the first channel's display range to the stack's depth.
    mapT<int64_t, double> overlayXMap() const;
    mapT<int64_t, double> overlayYMap() const;
    mapT<double, double> overlayZMap() const;
    // Over a height surface of 2-D data, where the overlay is drawn after the surface: y to that
    // surface's rows, and the channel's display range to the surface's base and its height, so a
    // plane value lies where a pixel of that value stands.
    mapT<int64_t, double> overlayYMap(const view3d::HeightSurface& surface) const;
    mapT<double, double> overlayZMap(const view3d::HeightSurface& surface) const;

private:
    // Reads the planes (and the height surfaces of 2-D data) again and drops what was drawn
    // from the old ones. 0, or the first failing status (the old planes stay then).
    statusT reloadPlanes();
    void dropTextures();
    // The image's 3-D overlay (its plane overlay), after everything else; over 2-D data it
    // follows each height surface instead.
    void drawImageOverlay();
    void drawImageOverlay(const view3d::HeightSurface& surface);
    void drawFittedPlane(const view3d::StackSurfaceChannelResult& r);
    // Per channel (side by side unless merged or one channel shows): scale bars, event-mark
    // planes of the time stack, the fitted plane and the particle surfaces in their materials.
    void drawSurfaces();
    void drawChannelSurfaces(size_t channel, const view3d::StackSurfaceChannelResult& r, bool merge);
    void drawParticlePaths();
    void drawHeightSurfaces();
    // One surface through list `listId` (compiled here).
    void drawHeightSurface(const view3d::HeightSurface& surface, int listId);
    // Calls list `id` when it exists (and lists are enabled); else false.
    bool callList(int id);
    // The point cloud of plane `i` of the stack through list `id`; with `wireframe` its outline.
    void drawPlanePoints(size_t i, int id);
    // The rendered overlay's tiles spanning the given scene rectangle at depth z.
    void drawRenderedOverlay(double xOrigin, double xExtent, double yOrigin, double yExtent, double z);

    BioImage3DWindow* window_ = nullptr;   // owned; created by the first openWindow
    BioImage3Dview* view_ = nullptr;
    std::vector<unsigned> planeTextures_;
    std::vector<unsigned> overlayTextures_;   // one a tile of renderedOverlay
    bool texturesStale_ = true;
    // What each channel's surface lists were compiled from: the analysis (counted up each time
    // the results are replaced), the surface and whether as outlines (no normals).
    struct SurfaceListSource {
        uint64_t analysis = 0;
        const view3d::EachStackSurface* surface = nullptr;
        bool wireframe = false;
        bool operator==(const SurfaceListSource&) const = default;
    };
    std::vector<SurfaceListSource> surfaceListSources_;
    uint64_t surfaceAnalysis_ = 0;
    bool heightListsWireframe_ = false;   // how the height surfaces' lists were compiled
    bool planeListsWireframe_ = false;    // how the stack planes' lists were compiled
    bool rendering_ = false;   // while the window renderer runs for the overlay
    bool analysing_ = false;   // while a surface analysis runs (events keep flowing meanwhile)
    bool destroying_ = false;  // in the destructor, where the image may be half gone
};
