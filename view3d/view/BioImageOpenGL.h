#pragma once
// BioImageOpenGL: the 3-D view of an image in an OpenGL window. It shows the image's planes
// (z slices, else frames) stacked along z as textured planes, rotated and zoomed with the mouse.
// The planes are copied out of the image when the window opens, so drawing never reads the image.

#include "BioImage3D.h"
#include "view3dGeometry.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

class BioImage3Dview;
class BioImage3DWindow;
class QWidget;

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
    // `frame` (screen coordinates) sets the window frame. 0; 256 when the image has no planes
    // to show (no window is opened then).
    statusT openWindow(const rectT<double>* frame) override;
    // Keeps the window frame in `savedFrame`, frees the GL resources and hides the window.
    void closeView() override;
    // Immediate: draws now; else at the next update. 0.
    statusT redisplay(bool immediate) override;
    rectT<double> liveFrame() const override;

    // The scene into the current GL context (the view's paint).
    void drawScene(int width, int height);
    // A snapshot of the view, rows top-down; null without a window.
    QImage makeImage();
    QWidget* window() const;
    BioImage3Dview* openglView() const { return view_; }

    view3d::View3DCamera camera;
    view3d::PlaneStack stack;

private:
    void dropTextures();

    BioImage3DWindow* window_ = nullptr;   // owned; created by the first openWindow
    BioImage3Dview* view_ = nullptr;
    std::vector<unsigned> planeTextures_;
    bool texturesStale_ = true;
};
