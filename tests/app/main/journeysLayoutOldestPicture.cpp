// A layout of the second format version whose one element record has the oldest form (a picture
// and, after it, a text view whose bytes cannot be read) opens through File › Open with its
// picture, at the record's place, rather than an empty text in the picture's stead.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/FlattenData.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/view/LayoutView.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QVariantMap>

using namespace journey;

namespace qvj_journeysLayoutOldestPicture {

namespace oldestPictureJourney {

// A red PNG of 8 x 6 pixels.
QByteArray redPng()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The "parameters" stream: a version 2 header, then one block of one element record of the
// oldest form (tag word 1501, version 1.0, the rectangle, the picture, the text view, six bytes,
// the automatic flag off).
QByteArray oldestLayoutStream(const QByteArray& png)
{
    FlattenData record(0);
    record.addUInt32(1501);
    record.addFloat32(1.0f);
    record.addObject(QString("{{60, 80}, {120, 90}}"), false);
    record.addObject(QVariantMap{{"$classname", QString("NSImage")}, {"NSSize", QString("{120, 90}")}, {"NSData", png}},
                     false);
    record.addArchive(QByteArray("damaged text view bytes"), false);
    record.add(QByteArray(6, '\0'));
    record.addInt32(0);
    FlattenData block(0);
    block.add(QByteArray(8, '\0'));
    block.addInt32(1);
    block.add(record.payload());
    FlattenData stream(0);
    stream.addInt32(2);
    stream.addInt32(566);
    stream.addInt32(813);
    stream.addFloat32(72);
    stream.addFloat32(72);
    stream.addInt32(0);
    for (int i = 0; i < 4; ++i)
        stream.addFloat32(0);
    stream.addInt32(0);
    stream.addInt32(0);
    stream.add(QByteArray(52, '\0'));
    stream.addInt32(int32_t(block.payloadLength()));
    stream.add(block.payload());
    return stream.payload();
}

struct ReadBack {
    size_t count = 0;
    bool picture = false;
    QByteArray data;
    rectT<double> rect;
};

ReadBack readBack()
{
    return onMain([] {
        ReadBack out;
        LayoutView* v = journeySteps::layoutViewIn(QStringLiteral("oldest.layout"));
        if (!v || !v->layout() || v->layout()->loading())
            return out;
        out.count = v->layout()->elements().size();
        if (out.count == 1) {
            auto* file = dynamic_cast<LayoutElementFile*>(v->layout()->elements()[0].get());
            out.picture = file != nullptr;
            if (file)
                out.data = file->image().data;
            out.rect = v->layout()->elements()[0]->destRect();
        }
        return out;
    });
}

} // namespace oldestPictureJourney

using namespace oldestPictureJourney;

JOURNEY(layout_oldest_record_with_a_damaged_text_view_opens_with_its_picture)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    const QString path = folder() + QStringLiteral("/oldest.layout");
    const QByteArray png = redPng();
    check(!png.isEmpty(), QStringLiteral("the picture made"));
    check(QDir().mkpath(path), QStringLiteral("the package folder made"));
    {
        QFile f(path + QStringLiteral("/parameters"));
        const QByteArray stream = oldestLayoutStream(png);
        check(f.open(QIODevice::WriteOnly) && f.write(stream) == stream.size(), QStringLiteral("the stream written"));
    }

    step(QStringLiteral("File › Open the package"));
    journeySteps::openThroughPanel(path);
    waitWindow(QStringLiteral("oldest.layout"));
    waitFor(QStringLiteral("the layout read"), [] { return readBack().count > 0; });
    const ReadBack back = readBack();
    step(QStringLiteral("%1 element(s); a picture: %2").arg(back.count).arg(back.picture ? "yes" : "no"));
    check(back.count == 1 && back.picture, QStringLiteral("the record read as a picture element"));
    check(back.data == png, QStringLiteral("the record's picture bytes"));
    check(back.rect.sameAs(rectT<double>(60, 80, 120, 90)), QStringLiteral("at the record's rectangle"));
    quit();
}

} // namespace qvj_journeysLayoutOldestPicture
