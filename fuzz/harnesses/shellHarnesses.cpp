// The shell's readers: Bio-Rad ".pic" images, the two text image formats (the opener's
// line-compress text image and the "image data as text" import) and the file lists of later
// starts.

#include "fuzz/harnesses/qvFuzz.h"

#include "app/model/BioImageBiorad.h"
#include "app/model/OpenOneFile.h"
#include "app/model/imageDocuments.h"
#include "app/model/laterStartFiles.h"
#include "app/model/textImages.h"
#include "ephys/data/PacketLocation.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>

// A Bio-Rad file opened as the opener does, then every time point stepped through (at most four).
int qvFuzzBioRad(const uint8_t* data, size_t size)
{
    // A side file of an earlier input must not give this one its channels.
    qvfuzz::removeTemporary("fuzz.lse.xml");
    BioImageBiorad image;
    PacketLocation request(qvfuzz::temporaryUrl("fuzz.pic", data, size), 0);
    const statusT st = image.openDataFile(&request, false);
    if (st == 0)
        for (int t = 1; t < 4 && image.showTimePoint(t, false) == 0; ++t) {
        }
    return st;
}

// The side file with its Bio-Rad file: two length bytes (little-endian), the "fuzz.lse.xml" side
// file of that length, then the ".pic" file; opened and every time point stepped (at most four).
int qvFuzzBioRadSide(const uint8_t* data, size_t size)
{
    if (!data || size < 2)
        return 256;
    const size_t side = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
    qvfuzz::writeTemporary("fuzz.lse.xml", data + 2, side);
    BioImageBiorad image;
    PacketLocation request(qvfuzz::temporaryUrl("fuzz.pic", data + 2 + side, size - 2 - side), 0);
    statusT st = image.openDataFile(&request, false);
    if (st == 0)
        for (int64_t t = 1; t < std::min<int64_t>(image.timePointCount(), 4) && st == 0; ++t)
            st = image.showTimePoint(t, false);
    qvfuzz::removeTemporary("fuzz.lse.xml");
    return st;
}

// A ".txt" file through the opener: a line-compress text image when its first line says so.
int qvFuzzLineCompressText(const uint8_t* data, size_t size)
{
    PacketLocation request(qvfuzz::temporaryUrl("fuzz.txt", data, size), 0);
    const statusT st = OpenOneFile(&request, nullptr, true, false, nullptr, nullptr, true);
    ImageDocumentList::shared().closeAll();
    return st;
}

int qvFuzzTextImages(const uint8_t* data, size_t size)
{
    const std::string path = qvfuzz::writeTemporary("fuzz-images.txt", data, size);
    const int64_t st = importTextImages(QString::fromStdString(path));
    ImageDocumentList::shared().closeAll();
    return int(st);
}

// What later starts send over the single-instance socket, as the running copy takes it: the
// bytes arrive in pieces (split at each 0xff byte, which no UTF-8 text holds), every complete
// list is taken and its paths opened as files by the opener's name check.
int qvFuzzLaterStart(const uint8_t* data, size_t size)
{
    QByteArray buffer;
    int lists = 0;
    size_t from = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0xff)
            continue;
        QStringList files;
        if (takeLaterStartFiles(&buffer, QByteArray(reinterpret_cast<const char*>(data + from), qsizetype(i - from)), &files)) {
            ++lists;
            for (const QString& f : files) {
                volatile bool url = QUrl::fromUserInput(f).isLocalFile();
                (void)url;
            }
        }
        from = i + 1;
    }
    return lists > 0 ? 0 : 256;
}
