#pragma once
// Opening a native image in its window as the program does: the image written as a packet of a
// new file, then opened through the document opener.

#include "BioImageWindow.h"
#include "NativeImageFile.h"
#include "OpenOneFile.h"
#include "PacketLocation.h"
#include "SeqImageOffline.h"
#include "fileT.h"
#include "imageDocuments.h"

#include <QCoreApplication>
#include <QUrl>

#include <gtest/gtest.h>

// Writes `image` to `path` and opens it; the window of the opened document, or null.
inline BioImageWindow* openNativeImageInWindow(SeqImageOffline& image, const QString& path)
{
    fileT f;
    f.setURL(QUrl::fromLocalFile(path));
    EXPECT_EQ(appendNativeImagePacket(&image, f), 0);
    PacketLocation req(QUrl::fromLocalFile(path), 0);
    EXPECT_EQ(OpenOneFile(&req, nullptr, false, false, nullptr, nullptr, false), 0);
    QCoreApplication::processEvents();
    SeqImageOnDisk* img = ImageDocumentList::shared().last();
    return img ? BioImageWindow::windowFor(img) : nullptr;
}
