#pragma once
// Opening a native image in its window as the program does: the image written as a packet of a
// new file, then opened through the document opener.

#include "app/BioImageWindow.h"
#include "image/formats/NativeImageFile.h"
#include "app/model/OpenOneFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/fileT.h"
#include "app/model/imageDocuments.h"
#include "platform/dispatch/qvDispatch.h"

#include <QCoreApplication>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>

// Runs what the windows left for later: main-queue blocks, deferred deletes and posted events.
inline void flushImageWindowEvents()
{
    qvDrainMainQueue();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Makes `seq` an image of 8 x 6 unsigned 8-bit pixels, three frames of values 10, 20 and 30 at
// 0, 0.5 and 1 s, data ID "TC01" (so each ROI's mean is the frame's value).
inline void makeThreeFrameImage(SeqImageOffline& seq)
{
    EXPECT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 8, 6, 1, 3, 1, nullptr, nullptr, 0), 0);
    seq.timeStamps = {0, 500, 1000};
    for (int64_t f = 0; f < 3; ++f)
        if (auto* px = static_cast<uint8_t*>(seq.rawDataPtr(f, 0, 0)))
            std::memset(px, int(10 * (f + 1)), 48);
    seq.setDataID("TC01", false);
}

// Writes `image` to `path` and opens it (as File > Open does with `asRatio`: as a ratio-capable
// image); the window of the opened document, or null.
inline BioImageWindow* openNativeImageInWindow(SeqImageOffline& image, const QString& path, bool asRatio = false)
{
    fileT f;
    f.setURL(QUrl::fromLocalFile(path));
    EXPECT_EQ(appendNativeImagePacket(&image, f), 0);
    PacketLocation req(QUrl::fromLocalFile(path), 0);
    EXPECT_EQ(OpenOneFile(&req, nullptr, asRatio, false, nullptr, nullptr, false), 0);
    QCoreApplication::processEvents();
    SeqImageOnDisk* img = ImageDocumentList::shared().last();
    return img ? BioImageWindow::windowFor(img) : nullptr;
}
