#pragma once
// The TIFF-family readers the document opener makes: a single TIFF file browsed page by page
// (BioImageTiff), numbered files combined into one sequence (BioImageTiffMultifile), a
// multi-page file as one sequence (BioImageTiffMultiFrame), Olympus FluoView TIFF files,
// Prairie sequences and Olympus FV1000 files.

#include "BioImageExternalFormat.h"

#include <QUrl>

class BioImageTiff : public BioImageTiffBase {
public:
    BioImageTiff();
    ~BioImageTiff() override;

    // The number of IFDs: walks the chain from the last directory reached.
    int64_t frameCountOfPages();
    int64_t currentPage();
    statusT goToPage(int64_t page, bool flag);
    statusT stepPage(bool forward);

    // Packet navigation moves between the pages.
    int64_t packetIndex() override { return currentPage(); }
    int64_t packetCount() override { return frameCountOfPages(); }
    statusT goToPacket(int64_t index, bool show) override { return goToPage(index, show); }
    statusT stepPacket(bool forward, bool) override { return stepPage(forward); }
};

class BioImageTiffMultifile : public BioImageTiffBase {
public:
    BioImageTiffMultifile();
    ~BioImageTiffMultifile() override;

    // Combines numbered TIFF files into one sequence; 270 until the decoding exists.
    statusT openSeries(const fileT& file, bool timeLapse, bool splitTo2Channels, const fileT* paramFile, bool show,
                       double frameIntervalSec, double unused, double zIntervalUm);
    // Looks in the series' folder for a file whose name ends in "-condition.txt" and opens the
    // series with its sizes; 256 when there is none.
    statusT openWithConditionFile(const fileT& file, const fileT* paramFile, bool show);
    // The condition file of the folder of `file` (an empty URL when none).
    static QUrl conditionFileFor(const fileT& file);
};

class BioImageTiffMultiFrame : public BioImageTiffBase {
public:
    BioImageTiffMultiFrame();
    ~BioImageTiffMultiFrame() override;

    // Reads a multi-page TIFF as one sequence (with a second file's frames appended);
    // 270 until the decoding exists.
    statusT openFrames(const fileT& file, const fileT* paramFile, bool show, const double* frameIntervalSec,
                       const double* zIntervalUm, const QUrl* secondFile);
};

class OlympusFluoviewTiff : public BioImageTiffBase {
public:
    OlympusFluoviewTiff();
    ~OlympusFluoviewTiff() override;

    // True for an Olympus FluoView TIFF: 16-bit samples and the FluoView tag 34361 in the
    // first directory.
    static bool isFluoviewTiff(const QUrl& url);
    statusT open(PacketLocation* request, const fileT* paramFile, bool show, int flag) override;
};

class BioImagePrairieView : public BioImageTiffBase {
public:
    BioImagePrairieView();
    ~BioImagePrairieView() override;
    // Reads a Prairie sequence (".xml"); 270 until the decoding exists.
    statusT openPrairie(const fileT& file);
};

class OlympusFV1000file : public BioImageTiffBase {
public:
    OlympusFV1000file();
    ~OlympusFV1000file() override;
    QString externalFormatName() override { return QStringLiteral("Olympus FV1000"); }
    // Reads an ".oif" file; 270 until the decoding exists.
    statusT openOlympus(PacketLocation* request, const fileT* paramFile, bool a, bool b);
};
