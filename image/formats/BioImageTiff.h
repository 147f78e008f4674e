#pragma once
// The TIFF-family image documents: one TIFF file browsed page by page (BioImageTiff), the pages
// of one file as one sequence (BioImageTiffMultiFrame), numbered files combined into one
// sequence (BioImageTiffMultifile), Olympus FluoView TIFF files (OlympusFluoviewTiff), Prairie
// sequences and Olympus FV1000 files.
//
// TiffImageDocument holds the steps every TIFF-filled document shares: the pixel type from the
// TIFF, the format text and record time from its tags, loading one IFD (with MetaMorph STK plane
// records) into the frame buffer, and a TIFF colour map as the image's colour table.

#include "image/formats/BioImageExternalFormat.h"
#include "image/formats/ImageOwnColorTable.h"
#include "image/formats/Tiff.h"
#include "image/formats/TiffPageLayout.h"

#include <QString>
#include <QUrl>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class PacketLocation;
class SeqImageOnDisk;

// Sets the display range to the minimum and maximum of one frame's channel (NaN skipped), and
// with `alsoColorTable` the colour-table range of the record too.
void setDisplayRangeFromFrame(SeqImageOnDisk* image, bool alsoColorTable, int64_t frame, int64_t channel);

// The running numbers of a numbered series around `file`: the files with the same text part,
// digit count and extension that exist consecutively around it. 0, or 256 when the name ends
// in no number. `textPart` is the name without its number and extension.
statusT numberedSeriesRange(const fileT& file, int64_t* first, int64_t* last, int* digits, QString* textPart);

class TiffImageDocument : public BioImageTiffBase {
public:
    TiffImageDocument();
    ~TiffImageDocument() override;

    // The format text ("TIFF format" with maker, model, software and the acquisition record's
    // details) goes to formatNameText, free text of the file's header (the condition file of a
    // series, Prairie detector settings, FV1000 header lines) to descriptionText.

    // The colour map read from the file ("tiff lut", index -1); empty when none.
    std::vector<ImageOwnColorTable> ownColorTables;
    // Distance of the z slices in micrometres (0 when not known).
    double zIntervalUm = 0;

    // The pixel type of the current IFD's samples; 0 when no image type holds them.
    int pixelTypeOfTiff() const;
    // The pixel type from the current IFD. 0, or 266 "Unsupported TIFF format: %d byts pixel data".
    statusT setPixelTypeFromTiff();
    // The format text and record time from the current IFD; `frameInterval` (may be null)
    // receives the recorded frame interval in seconds (0 when none). The pixel type's status.
    statusT readHeader(double* frameInterval);
    // Loads IFD n as the image's data. Flags: open the window, set the display range and
    // colour map, read only the first STK plane.
    statusT loadIFD(int64_t n, bool openWindow, int display, int firstPlaneOnly) override;
    // The IFD's 768-value colour map as the image's colour table: 0, 270 without one, or a
    // read status.
    statusT loadColorMap();
    // What the description of the first page says the pages are (read from IFD 0).
    TiffPageLayout pageLayoutOfFirstPage();
    // Sets the pixel size from the current IFD's resolution tags and description, when they
    // give a length and the header's acquisition record gave none; otherwise the pixel size
    // stays as it was.
    void takePixelSizeOfPage();
    // Loads IFD n, a page of separate sample planes, into the frames, slices and channels
    // `layout` places them in (flags as loadIFD's).
    statusT loadSamplePlanes(int64_t n, const TiffPageLayout& layout, bool openWindow, int display);
    // Opens a single TIFF file (the first IFD). `probe`: read only the first STK plane.
    statusT open(PacketLocation* request, const fileT* paramFile, bool show, int probe) override;

protected:
    // Reads IFD n, walking forward from the highest IFD read when n lies beyond it.
    statusT readIFD(Tiff& t, int64_t n);
    // Decodes IFD n into frame `frame`, z slice `z`, the first three channels from `firstChannel`.
    statusT decodeInto(Tiff& t, int64_t n, int64_t frame, int64_t z, int64_t firstChannel, int64_t channels);
    // The file, data ID and colour-table choice of steps shared by the open operations.
    statusT beginOpen(const fileT& f);
    void storeWindowSize();
    statusT loadParameterFile(const fileT* paramFile);
    statusT showDocument(bool show);

private:
    // Set by readHeader when the acquisition record (tag 34412) gave a pixel size.
    bool pixelSizeFromRecord_ = false;
};

class BioImageTiff : public TiffImageDocument {
public:
    BioImageTiff();
    ~BioImageTiff() override;

    // The number of IFDs: reads IFD (highest + 1) until one fails.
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

class BioImageTiffMultifile : public TiffImageDocument {
public:
    BioImageTiffMultifile();
    ~BioImageTiffMultifile() override;

    // Combines the numbered TIFF files around `file` into one sequence: a time lapse (each file
    // a frame, its IFDs the z slices) or a z-stack (each file a z slice); `split` makes the upper
    // and lower half of every image two channels. Pixel size in micrometres (or -1), z interval
    // in micrometres. 0, or a status with "Image format does not match among image files." or
    // "Though 'split 2' option is checked, vertical pixel number is not even.".
    statusT openNumberedSeries(const fileT& file, bool timeLapse, bool split, const fileT* paramFile, bool show,
                               double frameIntervalSec, double pixelSizeUm, double zIntervalUm);
    // Opens the series as a z-stack with the sizes of the "-condition.txt" file beside it;
    // 256 when there is none.
    statusT readConditionFile(const fileT& file, const fileT* paramFile, bool show);
    // The condition file of the folder of `file` (an empty URL when none).
    static QUrl conditionFileFor(const fileT& file);

    // Names the document opener uses.
    statusT openSeries(const fileT& file, bool timeLapse, bool split, const fileT* paramFile, bool show,
                       double frameIntervalSec, double pixelSizeUm, double zIntervalUm)
    {
        return openNumberedSeries(file, timeLapse, split, paramFile, show, frameIntervalSec, pixelSizeUm, zIntervalUm);
    }
    statusT openWithConditionFile(const fileT& file, const fileT* paramFile, bool show)
    {
        return readConditionFile(file, paramFile, show);
    }
};

class BioImageTiffMultiFrame : public TiffImageDocument {
public:
    BioImageTiffMultiFrame();
    // Stops a load still running and waits for it.
    ~BioImageTiffMultiFrame() override;

    // Reads every IFD of the file as a frame (time lapse, `frameIntervalSec` given) or a z slice
    // (`zIntervalUm` given); the IFDs of `secondFile` (may be null) become further channels.
    // A time lapse of uncompressed pages whose strips all lie inside the file (and no second
    // file) returns, and shows its window, once the first frame is in: the other frames are read
    // by a thread of its own, in order, and a reader of a frame not in yet waits for it (the
    // frame arrival of the image). Every other stack is read whole before the call returns.
    // A description that places the pages in channels, or in frames and z slices (an ImageJ
    // hyperstack, tifffile's axes), places them so; its frame interval and z spacing stand where
    // none is given (0). Frames with neither recorded times nor an interval get no time stamps.
    // A length unit in the description gives the pixel size from the resolution tag.
    statusT openFrames(const fileT& file, const fileT* paramFile, bool show, const double* frameIntervalSec,
                       const double* zIntervalUm, const QUrl* secondFile);
    // A load still running is stopped first: its frames are about to be replaced.
    statusT clearData() override;
    // Whether frames are still being read; the status of the last load (0 while it runs).
    bool loadingFrames() const { return loading_.load(); }
    statusT frameLoadStatus() const { return loadStatus_.load(); }
    // Called on the loading thread before each frame is read (set it while nothing loads): lets
    // a test hold a load at a frame.
    static std::function<void(int64_t frame)>& frameReadHook();

private:
    void stopFrameLoad();
    std::thread loader_;
    std::atomic<bool> stopLoad_{false};
    std::atomic<bool> loading_{false};
    std::atomic<statusT> loadStatus_{0};
};

// Olympus FluoView TIFF: 16-bit planes, the dimension records of tag 34361 and a description
// text of bracketed sections. The planes are read from the file when first asked for.
class OlympusFluoviewTiff : public BioImageExternalFormat {
public:
    OlympusFluoviewTiff();
    ~OlympusFluoviewTiff() override;

    // True for a TIFF whose IFD 0 has 16-bit samples and tag 34361.
    static bool isFluoviewTiff(const QUrl& url);
    static statusT openTiffURL(Tiff& t, const QUrl& url);

    // Reads the description text and dimension records of IFD 0. Out-values: frame interval
    // (milliseconds), x and y resolution.
    void readHeader(double* frameInterval, double* xResolution, double* yResolution);
    // Opens the request's file; with `show` the window. A status.
    statusT open(PacketLocation* request, const fileT* paramFile, bool show, int flag);
    // Reads the plane of channel c, frame t, z slice z into `dest` (pixel count x 2 bytes).
    // 256 for a channel beyond the channels, 261 for an IFD that was not read.
    statusT readPlane(void* dest, int64_t c, int64_t t, int64_t z);

    // The plane's data, read from the file on first use. In on-disk mode frames other than 0
    // share one slot, filled with the whole frame asked for; the address stays valid until a
    // request for another frame refills the slot.
    void* rawDataPtr(int64_t frame, int64_t channel, int64_t z) override;
    QString formatName() override { return QStringLiteral("Olympus Fluoview"); }
    // In on-disk mode only frame 0 and the slot are held; else every frame (and when they
    // cannot be had, the image falls back to on-disk mode, marked as read so for short memory).
    statusT clearData() override;

    // What the window layer installs: with the Option key down while a file opens, asks for the
    // files of further channels (open panel "Select files for additional channels."). 0 with
    // the files chosen; any other answer opens the file with its own channels.
    static std::function<statusT(const QUrl& file, std::vector<QUrl>* chosen)>& extraChannelChooser();
    // Opens each file as the next further channel. A file outside the folder of the image's
    // own file shows the critical alert "Files for additional channel should be located in the
    // same folder as the original file." and answers 256; files that do not open as TIFF give
    // channels whose planes fail with 261.
    statusT addExtraChannelFiles(const std::vector<QUrl>& files);
    // The file names (last path components) of the further channels in channel order, as the
    // parameter file keeps them; restoring opens them beside the image's own file.
    std::vector<QString> extraChannelFileNames() const;
    // The parameter-file entry that keeps those names (a keyed archive of an array of texts).
    static constexpr uint32_t kChannelFilesEntry = 5200;
    void restoreExtraChannels(const std::vector<QString>& names);
    // Names restored before the file opens (from the image's parameter file, whose entry is read
    // first when no files were chosen; only the last path component of each is taken).
    std::vector<QString> pendingExtraChannelNames;

    bool onDisk = false;           // frames other than 0 are read into the one slot on demand
    // The acquisition and version lines of the description, as the file holds them.
    QString cameraSettingsText(bool, const QString&) override { return QString::fromUtf8(infoText.c_str()); }

    std::string infoText;      // acquisition and version lines of the description
    std::string comment;       // the description section (at most 127 characters)
    Tiff tiff;
    int64_t ownChannelCount = 0;
    std::vector<std::unique_ptr<OlympusFluoviewTiff>> extraChannelReaders;
    // Colour tables of channels 0 and 1 from the description ("olympus_1", "olympus_2").
    std::vector<ImageOwnColorTable> luts;
    std::vector<std::pair<int, int>> mapRange = {{0, 0}, {0, 0}};   // intensity mapping of channels 0, 1
    std::array<bool, 2> mapFound = {false, false};                  // whether the text gave each mapping
    double zIntervalUm = -1;

private:
    std::mutex frameLock;            // plane reads and the loaded flags (the slot has its own lock)
    std::vector<bool> planeLoaded;   // frame index fastest
    bool ensurePlane(int64_t frame, int64_t z);
    void* onDiskPlane(int64_t frame, int64_t channel, int64_t z);
    // Without a parameter file: each channel's display range from its values in frame 0.
    void setDisplayRangesFromFirstFrame();
    // A further channel reader on `url`, its header and IFDs read (failures left for its planes).
    void appendExtraChannelReader(const QUrl& url);
};

// Prairie scans: an XML file ("PVScan") listing sequences of frames, each frame naming the
// single-frame TIFF file beside it and carrying the scanner state as key-value pairs.
class BioImagePrairieView : public TiffImageDocument {
public:
    BioImagePrairieView();
    ~BioImagePrairieView() override;
    // Reads the scan into one sequence and, with `show`, opens its window. 0 (also when no frame
    // could be placed), 270 for a name not ending in ".xml", 256 for a file that is no PVScan
    // XML, else the status of the first frame file that fails.
    statusT openPrairie(const fileT& file, bool show = true);

    // The frame interval from "framePeriod" in time-stamp ticks (0 when none).
    int64_t frameIntervalTicks = 0;
    // Line-scan files: the ratio settings take their F0 from a range (mode 2).
    int f0mode = 0;
};

// Olympus FV1000: a header file ".oif" (UTF-16 text) and beside it the folder "<name>.oif.files"
// with one single-frame TIFF per channel, z slice and time point (indices in the file names),
// time-position files ".pty", colour tables ".lut" and a region file ".roi".
class OlympusFV1000file : public TiffImageDocument {
public:
    // One frame file of the folder, with the indices of its name (1-based; 0 when absent).
    struct EachFile {
        QString path;   // empty when the name carries no index
        int c = 0, z = 0, l = 0, t = 0, r = 0;
        // Fills the record from the file name.
        void set(const QString& filePath);
    };
    struct PTYfile {
        EachFile file;
        double absPosition = 0;   // milliseconds
    };

    OlympusFV1000file();
    ~OlympusFV1000file() override;
    QString formatName() override { return QStringLiteral("Olympus FV1000"); }
    QString externalFormatName() override { return QStringLiteral("Olympus FV1000"); }

    // Reads the header and the folder into one sequence and opens the window (with `show`).
    // 0, or the status of reading the header file.
    statusT openOlympus(PacketLocation* request, const fileT* paramFile, bool show, bool);
    // Parses the header text: date, pixel size, z step, frame interval, description lines.
    void readOifHeader(const QString& text);
    // A colour table from a ".lut" file for channel 0-3: 0, or 256 without the colour data.
    statusT readLutFile(int channel, const QByteArray& data);

    std::vector<ImageOwnColorTable> luts;   // from the ".lut" files
    std::vector<rectT<int>> regions;
};
