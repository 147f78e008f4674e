#pragma once
// The neuron-tracing windows of images. An image's command 4082 opens its tracing window: a
// display window titled "<image> fr<frame> ch<channel> - QvNeuron" that shows the maximum
// projection over z of the image's current frame (channel 1) with the window's model over it.
// The picture is copied when the window opens; the window keeps nothing of the image but its
// address, which it forgets when the image goes (closeNeuronTracingWindowsOf).
//
// Each image keeps the list of its tracing windows (neuronTracingWindowsOf). Closing a window
// takes it off the list. Main thread only.

#include "ui/windowT.h"

#include <QImage>
#include <QString>

#include <vector>

class ImageBase;
class QvNeuronDisplayWindow;
class QvNeuronViewNS;
class SeqImageOnDisk;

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

    // The 8-bit picture of a frame's channel: the brightest value over the z slices at each
    // pixel, scaled by the image's display range (0-255 for 8-bit data). Null without data.
    static QImage projectionPicture(SeqImageOnDisk* image, int64_t frame, int64_t channel);

private:
    friend QvNeuronTracerWindow* openNeuronTracingWindow(SeqImageOnDisk* image);
    explicit QvNeuronTracerWindow(SeqImageOnDisk* image);
    bool build();
    void dismiss();

    SeqImageOnDisk* image_ = nullptr;
    const ImageBase* imageBase_ = nullptr;   // kept to recognise the image while it is destroyed
    int64_t frame_ = 0;
    int64_t channel_ = 0;
    friend void closeNeuronTracingWindowsOf(const ImageBase* image);
};

// Command 4082 of an image: opens its tracing window, or brings the one it has to the front.
// Null for no image or when the window cannot be made.
QvNeuronTracerWindow* openNeuronTracingWindow(SeqImageOnDisk* image);
// The image's tracing windows, first opened first.
std::vector<QvNeuronTracerWindow*> neuronTracingWindowsOf(const SeqImageOnDisk* image);
// The image is going away: closes its tracing windows. Only the address is compared, so this
// may run while the image is being destroyed.
void closeNeuronTracingWindowsOf(const ImageBase* image);
