#pragma once
// The neuron-tracing windows of images. An image's command 4082 opens its tracing windows, one
// per channel of its current frame: display windows titled "<image> fr<frame> ch<channel> -
// QvNeuron" that show the maximum projection over z of that frame and channel with the window's
// model over it. The picture is copied when the window is loaded; the window keeps nothing of the
// image but its address, which it forgets when the image goes (closeNeuronTracingWindowsOf).
//
// A window's model, spines, view settings and frame go into the image's tracer record of its
// frame and channel (store) and come back from it when the window is loaded for that frame and
// channel again (load); the image does both through the hooks installed here.
//
// Each image keeps the list of its tracing windows (neuronTracingWindowsOf). Closing a window
// stores its state, then takes it off the list. Main thread only.

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspacefiles.h"
#include "sequence/core/SeqImageQvNeuron.h"
#include "ui/windowT.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class ImageBase;
class QvNeuronDisplayWindow;
class QvNeuronViewNS;
class SeqImageOnDisk;
class SeqImageQvNeuron;

class QvNeuronTracerWindow : public windowT {
public:
    static constexpr int64_t kCmdOpenTracer = 4082;

    ~QvNeuronTracerWindow() override;

    QvNeuronDisplayWindow* displayController() const;
    QvNeuronViewNS* view() const;
    SeqImageOnDisk* image() const { return image_; }
    int64_t frame() const { return frame_; }
    int64_t channel() const { return channel_; }

    // The close box: the window leaves its image's list and goes.
    void requestClose() override;
    bool hasOwnClose() override { return true; }

    // Loads a frame and channel of the image: picture, title, and from the image's record of
    // them the window frame (when stored), the view settings, the model and the spines. 0; 256
    // without a record (the window then shows the frame with an empty model).
    statusT load(int64_t frame, int64_t channel);
    // Stores the window's state into `record`: the model as SWC text (empty without vertices),
    // the spine table (empty without spines), the view settings block and the window frame.
    // `changed` (may be null) tells whether any differed from what the record held. 0, or the
    // status of a transfer file that could not be written or read (that part left as it was).
    statusT store(SeqImageQvNeuron::QvNeuronT& record, bool* changed);
    const TracerViewSettings& viewSettings() const { return viewSettings_; }
    // The window's workspace: the volume of its frame and channel, read when the window is
    // loaded (none when the read failed or was cancelled). Owned by the window.
    _WorkspaceResource* workspace() const { return main_.workspace; }
    // The window's main record: its image (path, settings group, frame and channel) and the host
    // through which the record reaches the window and the image's tracer record.
    tagMainWindow& mainRecord() { return main_; }
    // The tracing settings of the frame and channel: loaded with them from the record's
    // settings-file text (the defaults, rescaled to the image's bit depth, when it has none),
    // with the voxel size of the image.
    const NsSettings& settings() const { return settings_; }
    // "Open..." (only while the window has no image: the user picks a file or a series, read into
    // a new workspace) and "Close" (the workspace's image goes; the window keeps only "Open...",
    // "Contents..." and "About..."). 0 or the read's application error.
    uint32_t openImage();
    void closeImage();
    // Keeps new settings with the image's record (the image then counts as changed).
    NsError saveSettings(const NsSettings& settings);
    // The model as drawn over the image's frame: its SWC vertices in frame pixels, tips and
    // branch points typed 6 and 5 and the nodes a Sholl analysis refuses as the points, with the
    // analysis's shells (count, and step in frame pixels) as the circles around the first vertex.
    // False without vertices.
    bool modelOverlay(SeqImageQvNeuron::TracerOverlay* overlay);

    // The 8-bit picture of a frame's channel: the brightest value over the z slices at each
    // pixel, scaled by the image's display range (0-255 for 8-bit data). Null without data.
    static QImage projectionPicture(SeqImageOnDisk* image, int64_t frame, int64_t channel);
    // The spine table's intensity: the mean of one channel of a frame inside the sphere of
    // `radius` µm (the image's scale) about the voxel of `at` (client space of the tracer's
    // `voxel` sizes), cut voxels weighted by their share inside (sphereMeanIntensity).
    static double intensityAround(SeqImageOnDisk* image, int64_t frame, int64_t channel, const NsVector3f& at, float radius,
                                  const NsVector3f& voxel);
    // The z slices of the image's frames as the read job takes them (the image stays the
    // caller's; its own selected slice is left alone).
    static std::unique_ptr<WorkspaceFrameSource> frameSource(SeqImageOnDisk* image);

private:
    friend QvNeuronTracerWindow* openNeuronTracingWindow(SeqImageOnDisk* image);
    friend void installQvNeuronTracerWindows();
    explicit QvNeuronTracerWindow(SeqImageQvNeuron* image);
    bool build();
    void dismiss(bool keepState);
    // The menus for the window's state: without an image only "Open...", "Contents..." and
    // "About..."; with one every item but "Open...", "Voxels" as the configuration says and
    // "Brightness/Contrast..." for 8-bit images.
    void updateMenuEnabling();
    // Reads the frame's channel into a new workspace, then loads the frame's settings for the
    // volume read; 0 or the read's application error (0 too when the user cancelled the read,
    // which `cancelled` tells).
    uint32_t readWorkspace(bool* cancelled);

    SeqImageQvNeuron* image_ = nullptr;
    TracerViewSettings viewSettings_;
    // Before the workspace is freed: a build on it stops, and neither the display window nor the
    // 3-D view shows it any longer.
    void releaseWorkspace();

    tagMainWindow main_;
    NsSettings settings_{};
    double voxelX_ = 1, voxelY_ = 1;   // micrometres per frame pixel
    // The overlay made for the model last drawn, and the counts and the fingerprint of its
    // vertices (positions, radii, types and links) that tell it is still that model.
    SeqImageQvNeuron::TracerOverlay overlay_;
    uint64_t overlayVertices_ = 0, overlayEdges_ = 0, overlayFingerprint_ = 0;
    const ImageBase* imageBase_ = nullptr;   // kept to recognise the image while it is destroyed
    int64_t frame_ = 0;
    int64_t channel_ = 0;
    friend void closeNeuronTracingWindowsOf(const ImageBase* image);
};

// The tracer's start-up, run before a window is made (a window is made only when it answers
// true); none: windows are made without it. The program's start-up installs it.
void setNeuronTracerStartup(std::function<bool()> startup);
// Installs the image's tracer hooks: what makes, loads, stores and deletes the tracing windows.
// Run at start-up; the functions below install them too when they are missing.
void installQvNeuronTracerWindows();
// Command 4082 of an image: opens (or loads again) its tracing windows, one per channel, and
// answers the first, brought to the front. Null for no image, an image that carries no tracer
// records, or when the window cannot be made.
QvNeuronTracerWindow* openNeuronTracingWindow(SeqImageOnDisk* image);
// The image's tracing windows, first opened first.
std::vector<QvNeuronTracerWindow*> neuronTracingWindowsOf(const SeqImageOnDisk* image);
// The tracing window whose display controller that is, or null.
QvNeuronTracerWindow* neuronTracingWindowOf(const QvNeuronDisplayWindow* controller);
// The image is going away: closes its tracing windows. Only the address is compared, so this
// may run while the image is being destroyed.
void closeNeuronTracingWindowsOf(const ImageBase* image);
