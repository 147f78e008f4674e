// The shell's readers: Bio-Rad ".pic" images and the two text image formats (the opener's
// line-compress text image and the "image data as text" import).

#include "fuzz/harnesses/qvFuzz.h"

#include "app/model/BioImageBiorad.h"
#include "app/model/OpenOneFile.h"
#include "app/model/imageDocuments.h"
#include "app/model/textImages.h"
#include "ephys/data/PacketLocation.h"

#include <QString>
#include <QUrl>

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
