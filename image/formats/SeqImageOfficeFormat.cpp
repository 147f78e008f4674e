#include "image/formats/SeqImageOfficeFormat.h"

#include "image/formats/OfficeZipArchive.h"
#include "image/formats/pictureDecoder.h"

#include <algorithm>

namespace {

// The pictures as the image's packets, so that the side panel's packet chooser lists them: the
// packet position of a picture is its index in the list. The pictures are not records of the
// program's own files, so the record browser has none to list.
class OfficePicturePackets final : public BioImagePacketSource {
public:
    explicit OfficePicturePackets(SeqImageOfficeFormat* document) : doc(document) {}
    int64_t packetIndex() override { return doc->currentPicture(); }
    int64_t packetCount() override { return int64_t(doc->pictures.size()); }
    statusT goToPacket(int64_t index, bool show) override { return doc->goToPacket(index, show); }
    statusT stepPacket(bool forward, bool show) override { return doc->stepPicture(forward, show); }
    bool listsPackets() const override { return true; }
    statusT packetList(std::vector<BioImagePacketRow>* rows, int64_t* currentRow) override
    {
        rows->clear();
        rows->reserve(doc->pictures.size());
        for (size_t i = 0; i < doc->pictures.size(); ++i) {
            const OfficePicture& picture = doc->pictures[i];
            // The file name (the picture's data ID), then where the document uses it.
            rows->push_back({int64_t(i), picture.comment.isEmpty() ? picture.fname : picture.fname + "  " + picture.comment});
        }
        *currentRow = doc->pictures.empty() ? -1 : doc->currentPicture();
        return 0;
    }
    statusT openPacketAt(int64_t position, bool show) override
    {
        if (position < 0 || position >= int64_t(doc->pictures.size()))
            return kErrGeneral;
        return doc->openPicture(position, show);
    }

private:
    SeqImageOfficeFormat* doc;
};

} // namespace

SeqImageOfficeFormat::SeqImageOfficeFormat()
{
    formatCode = 15;
    packetSource = std::make_unique<OfficePicturePackets>(this);
}
SeqImageOfficeFormat::~SeqImageOfficeFormat() = default;

statusT SeqImageOfficeFormat::open(const QUrl& url, bool show)
{
    fileT f;
    f.setURL(url);
    setFile(f);
    OfficeFormatParser parser;
    pictures = parser.parseWithURL(url);
    if (pictures.empty())
        return kErrGeneral;
    fpos = 0;
    setDataID(pictures.front().fname.toUtf8().constData(), true);
    // Documents often keep media the platform cannot show (movies, sounds, Windows metafiles);
    // the document opens on the first picture that can be shown, and fails only when none can.
    statusT first = 0;
    for (int64_t i = 0; i < int64_t(pictures.size()); ++i) {
        const statusT st = openPicture(i, show);
        if (st == 0)
            return 0;
        if (first == 0)
            first = st;
    }
    return first;
}

statusT SeqImageOfficeFormat::readPacket(int whence, int64_t offset)
{
    const int64_t count = int64_t(pictures.size());
    int64_t index = fpos;
    switch (whence) {
    case 0: index = offset; break;
    case 1: index = fpos + offset; break;
    case 2: index = count + offset; break;
    default: break;
    }
    return openPicture(index, true);
}

statusT SeqImageOfficeFormat::openPicture(int64_t index, bool show)
{
    if (pictures.empty())
        return kErrGeneral;
    // Stepping beyond either end stays on the first or last picture.
    index = std::clamp<int64_t>(index, 0, int64_t(pictures.size()) - 1);
    const OfficePicture& picture = pictures[size_t(index)];

    file.setupURL();
    const QString path = file.url.isLocalFile() ? file.url.toLocalFile() : QString::fromStdString(file.fref.path);
    OfficeZipArchive archive;
    if (!archive.open(path))
        return kErrGeneral;
    QByteArray bytes;
    archive.extract(picture.path, &bytes);
    archive.close();

    // A picture that does not extract or decode is refused like an empty picture, before the
    // image is touched.
    PictureBitmap bitmap;
    if (!decodePicture(bytes, &bitmap))
        return kErrGeneral;
    const int w = bitmap.width, h = bitmap.height;
    if (const statusT st = importBitmap(bitmap, false); st != 0)
        return st;

    setDataID(picture.fname.toUtf8().constData(), true);
    fpos = index;
    setComment(picture.comment.toUtf8().constData());

    // Without a parameter file of its own the window takes the picture's size.
    const bool noParamFile = loadExternalPrefFile(-1) != 0;
    if (show) {
        const rectT<double> frame(0, 0, w, h);
        if (noParamFile)
            windowRect = frame;
        const QString title = file.fileName();
        if (const statusT st = openWindow(1, title.isNull() ? QString("") : title, noParamFile ? &frame : nullptr, 1, -1, 0);
            st != 0)
            return st;
    }
    setNeedsRedisplay();
    return 0;
}
