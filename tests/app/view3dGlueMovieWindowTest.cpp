// The movie window a finished drag recording of a 3-D window opens in: it carries the recorded
// window's item, so dragging or copying the movie window puts the image into a layout.
#include "app/AVMovieWindowController.h"
#include "app/view3dGlue.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/WindowNS.h"
#include "view3d/view/DragMovieRecorder.h"

#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

// The installed opener used to make the movie window without an item: its pasteboard writers
// answered nothing.
TEST(View3dGlueMovieWindow, ARecordedMovieOpensCarryingTheRecordedWindowsItem)
{
    installView3dGlue();
    ASSERT_TRUE(bool(movieWindowOpener()));
    const QString path = QString(QV_SAMPLES_DIR) + "/movie/imageio_realshort.mp4";
    PasteboardItemNS item;
    item.setString("image 7", "org.qorvane.Qorvane.ElOpInfo.dataid");
    item.setData(QByteArray("view record"), "org.qorvane.Qorvane.BioImage3Dinfo");
    movieWindowOpener()(path.toStdString(), item);
    AVMovieWindowController* movie = nullptr;
    for (WindowNS* w : NSApp()->windows())
        if (auto* c = dynamic_cast<AVMovieWindowController*>(w->windowController()); c && c->url() == QUrl::fromLocalFile(path))
            movie = c;
    ASSERT_NE(movie, nullptr);
    const PasteboardWritersNS writers = movie->pasteboardWriters();
    ASSERT_EQ(writers.size(), 1);
    const PasteboardItemNS out = writers[0].toItem();
    EXPECT_EQ(out.stringForType("org.qorvane.Qorvane.ElOpInfo.dataid"), "image 7");
    EXPECT_EQ(out.dataForType("org.qorvane.Qorvane.BioImage3Dinfo"), QByteArray("view record"));
    movie->window()->closeNS();
}
