#include "BioImageTiff.h"

#include <QDir>
#include <QFileInfo>

BioImageTiff::BioImageTiff() { formatCode = 2; }
BioImageTiff::~BioImageTiff() { tiff.close(); }

int64_t BioImageTiff::frameCountOfPages()
{
    if (!tiff.isOpen())
        return 0;
    // Each walk starts from the last directory reached, so asking again costs one failed seek.
    while (tiff.seekIFD(tiff.lastReachedIFD() + 1) == 0) {
    }
    return tiff.lastReachedIFD() + 1;
}

int64_t BioImageTiff::currentPage() { return tiff.currentIFD(); }

statusT BioImageTiff::goToPage(int64_t page, bool flag) { return loadIFD(page, flag, 1, 0); }

statusT BioImageTiff::stepPage(bool forward)
{
    return loadIFD(currentPage() + (forward ? 1 : -1), false, 1, 0);
}

BioImageTiffMultifile::BioImageTiffMultifile() { formatCode = 10; }
BioImageTiffMultifile::~BioImageTiffMultifile() = default;

statusT BioImageTiffMultifile::openSeries(const fileT&, bool, bool, const fileT*, bool, double, double, double)
{
    return imageFormatNotReadable(QStringLiteral("TIFF"));
}

QUrl BioImageTiffMultifile::conditionFileFor(const fileT& file)
{
    fileT f(file);
    f.setupURL();
    const QDir dir = QFileInfo(f.url.toLocalFile()).dir();
    for (const QFileInfo& e : dir.entryInfoList(QDir::Files, QDir::Name))
        if (e.fileName().endsWith(QStringLiteral("-condition.txt")))
            return QUrl::fromLocalFile(e.absoluteFilePath());
    return {};
}

statusT BioImageTiffMultifile::openWithConditionFile(const fileT& file, const fileT* paramFile, bool show)
{
    if (conditionFileFor(file).isEmpty())
        return kErrGeneral;
    return openSeries(file, false, false, paramFile, show, 0, -1.0, 0);
}

BioImageTiffMultiFrame::BioImageTiffMultiFrame() { formatCode = 14; }
BioImageTiffMultiFrame::~BioImageTiffMultiFrame() = default;

statusT BioImageTiffMultiFrame::openFrames(const fileT&, const fileT*, bool, const double*, const double*, const QUrl*)
{
    return imageFormatNotReadable(QStringLiteral("TIFF"));
}

OlympusFluoviewTiff::OlympusFluoviewTiff() { formatCode = 4; }
OlympusFluoviewTiff::~OlympusFluoviewTiff() = default;

bool OlympusFluoviewTiff::isFluoviewTiff(const QUrl& url)
{
    Tiff t;
    if (t.open(fileT(url)) != 0 || t.seekIFD(0) != 0)
        return false;
    return t.tagValue(258, 0) == 16 && t.hasTag(34361);
}

statusT OlympusFluoviewTiff::open(PacketLocation*, const fileT*, bool, int)
{
    return imageFormatNotReadable(QStringLiteral("Olympus FluoView TIFF"));
}

BioImagePrairieView::BioImagePrairieView() { formatCode = 12; }
BioImagePrairieView::~BioImagePrairieView() = default;
statusT BioImagePrairieView::openPrairie(const fileT&) { return imageFormatNotReadable(QStringLiteral("Prairie")); }

OlympusFV1000file::OlympusFV1000file() { formatCode = 13; }
OlympusFV1000file::~OlympusFV1000file() = default;
statusT OlympusFV1000file::openOlympus(PacketLocation*, const fileT*, bool, bool)
{
    return imageFormatNotReadable(QStringLiteral("Olympus FV1000"));
}
