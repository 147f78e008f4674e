#pragma once
// A plain window that shows an image document's current frame (grey, false-colour-free, or RGB)
// with a frame slider and the packet buttons, until the image window of the image core takes
// its place. Closing it deletes the document.

#include "windowT.h"

#include <QImage>

class QLabel;
class QSlider;
class QPushButton;
class BioImage;
class SeqImageOnDisk;

class ImageWindowStandIn : public windowT {
public:
    explicit ImageWindowStandIn(SeqImageOnDisk* image);
    ~ImageWindowStandIn() override;

    // Installs the window hooks of image documents.
    static void install();
    // The window of an image, or null.
    static ImageWindowStandIn* windowFor(const void* image);

    int64_t openFor(const QString& title);
    void redraw();
    void requestClose() override;
    bool hasOwnClose() override { return true; }
    // Coming to the front shows the image in the image side panel.
    bool activate(bool becameMain) override;
    bool isAppearInWindowMenu(QString* title, bool* bold, bool* hasSubmenu) override;

    // The frame as an 8-bit picture: grey for one channel (scaled by the display range),
    // RGB for the RGB display mode.
    static QImage renderFrame(SeqImageOnDisk* image, int64_t frame);

    SeqImageOnDisk* image;

private:
    // The image as the side panel knows it, kept from construction: the panel is told when the
    // document goes, when only its address may be compared.
    BioImage* panelImage_ = nullptr;
    QLabel* view_ = nullptr;
    QSlider* slider_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
};
