#include "image/formats/ImageParamFile.h"

#include "image/core/BioImageGrid.h"
#include "image/formats/BioImageTiff.h"
#include "sequence/core/BioImageParam.h"
#include "image/core/ColorLut.h"
#include "ephys/data/ExternalPrefFile.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqParamFileImport.h"
#include "ephys/data/aliasRecord.h"
#include "core/byteOrder.h"
#include "core/fileT.h"
#include "core/pref.h"
#include "platform/archive/keyedArchive.h"
#include "core/saturatingCast.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr size_t kParamCommentMax = 127;
constexpr size_t kParamView3dSize = 232;
constexpr uint32_t kParamCreator = 0x7176526E;   // 'qvRn'

// The image summary of the packet shown (its segment record's bytes) when it lists its frames:
// 8 bytes per frame from byte 56, the first a frame's not-shown flag; byte 41 is set once the
// flags of a parameter file were applied. Null for images of other files.
ElOp::SeglistRec* paramShownSummary(SeqImageOnDisk& image, int64_t* frames)
{
    *frames = 0;
    ElOp* eo = image.packetSource ? image.packetSource->packetRecord() : nullptr;
    if (!eo || !eo->isSeglistComplete)
        return nullptr;
    ElOp::SeglistRec* e = eo->findSeglistRecByPosition(eo->fpos);
    if (!e || e->extra.count() <= 56)
        return nullptr;
    int64_t f;
    std::memcpy(&f, e->extra.data(), sizeof f);
    *frames = std::clamp<int64_t>(f, 0, (e->extra.count() - 56) / 8);
    return *frames > 0 ? e : nullptr;
}

// Frames the user left out (the record browser's check box): they go with the parameter file.
bool paramAnyFrameLeftOut(SeqImageOnDisk& image)
{
    int64_t frames = 0;
    const ElOp::SeglistRec* e = paramShownSummary(image, &frames);
    for (int64_t f = 0; e && f < frames; ++f)
        if (e->extra.data()[56 + 8 * f] != 0)
            return true;
    return false;
}


bool paramCorrectionActive(SeqImageOnDisk& image)
{
    std::vector<uint8_t> bytes;
    image.deformCorrect.paramEntryBytes(bytes);
    return !bytes.empty();
}

// The "pixel size" child of an image-parameters entry, when the import made one.
const ExternalPrefFile::Param* paramPixelSizeChild(const ExternalPrefFile::Param& p)
{
    for (const ExternalPrefFile::Param& c : p.children)
        if (c.name == QLatin1String("pixel size"))
            return &c;
    return nullptr;
}

// The grid's keyed archive as block 23 stores it; empty without a grid (or when it does not
// archive).
QByteArray paramGridBytes(const SeqImageOnDisk& image)
{
    if (!image.grid)
        return {};
    const QVariantMap archived = image.grid->archive();
    return archived.isEmpty() ? QByteArray() : keyedArchive(QVariant(archived));
}


// Block 18: the five extra-parameter pairs in nested tagged records (tag, length of what
// follows, content): outer record 18 of 80 bytes, 1, inner record 0 of 68 bytes, 1, the pair
// count 5, then per pair 1 and the two floats. Written little-endian.
constexpr size_t kParamExtraSize = 88;
constexpr size_t kParamExtraPairs = 5;

bool paramHasExtraPairs(const SeqImageOnDisk& image)
{
    // A NaN first value counts as set.
    return std::any_of(image.extraParams.begin(), image.extraParams.end(),
                       [](const std::array<float, 2>& pair) { return !(pair[0] == 0.0f); });
}

std::vector<uint8_t> paramExtraBytes(const SeqImageOnDisk& image)
{
    std::vector<uint8_t> out(kParamExtraSize, 0);
    const bool swap = !kHostLittle;
    const uint32_t head[7] = {imageparam::kExtra, 80, 1, 0, 68, 1, uint32_t(kParamExtraPairs)};
    for (size_t i = 0; i < 7; ++i)
        storeField(out.data() + 4 * i, head[i], swap);
    for (size_t k = 0; k < kParamExtraPairs; ++k) {
        uint8_t* pair = out.data() + 28 + 12 * k;
        storeField(pair, uint32_t(1), swap);
        storeField(pair + 4, image.extraParams[k][0], swap);
        storeField(pair + 8, image.extraParams[k][1], swap);
    }
    return out;
}

// The pair count at offset 24, then that many pairs (at most five, and only those the payload
// holds whole); the pairs after them keep their values.
void paramApplyExtraBytes(SeqImageOnDisk& image, const std::vector<uint8_t>& bytes, bool swap)
{
    if (bytes.size() < 28)
        return;
    const uint32_t n = loadField<uint32_t>(bytes.data() + 24, swap);
    for (size_t k = 0; k < std::min<size_t>(n, kParamExtraPairs) && 40 + 12 * k <= bytes.size(); ++k) {
        image.extraParams[k][0] = loadField<float>(bytes.data() + 32 + 12 * k, swap);
        image.extraParams[k][1] = loadField<float>(bytes.data() + 36 + 12 * k, swap);
    }
}

// Block 24: the image's archived object array, one keyed archive of its list. The colour tables
// stored with the image (a file's own tables, those edited for it) are its objects: they go
// first, the other objects kept from a file after them.
const QLatin1String kParamLutClass("ColorLut");

QVariantList paramObjects(const SeqImageOnDisk& image)
{
    QVariantList list;
    for (const ColorLutRef& lut : image.ownLuts)
        if (lut)
            list.append(QVariant(lut->encodeWithCoder()));
    list.append(image.archivedObjects);
    return list;
}

QByteArray paramObjectBytes(const SeqImageOnDisk& image)
{
    const QVariantList list = paramObjects(image);
    return list.isEmpty() ? QByteArray() : keyedArchive(QVariant(list));
}

// The objects of block 24 replace the image's: the colour tables become its own tables again,
// the rest is kept for the next save.
void paramApplyObjects(SeqImageOnDisk& image, const QVariantList& objects)
{
    QList<ColorLutRef> luts;
    QVariantList others;
    for (const QVariant& v : objects) {
        if (v.typeId() == QMetaType::QVariantMap &&
            v.toMap().value(QStringLiteral("$classname")).toString() == kParamLutClass)
            if (ColorLutRef lut = ColorLut::initWithCoder(v.toMap())) {
                luts.append(lut);
                continue;
            }
        others.append(v);
    }
    image.ownLuts = luts;
    image.archivedObjects = others;
    image.dispBufferStale = true;
    image.markViewForRedraw();
}

// The 3-D view record the image's view keeps (false without a view or without the layer).
bool paramView3dRecord(SeqImageOnDisk& image, uint8_t* record)
{
    const ImageParamView3d& v = imageParamView3d();
    return v.stored && v.stored(image, record);
}

} // namespace

ImageParamView3d& imageParamView3d()
{
    static ImageParamView3d hooks;
    return hooks;
}

bool imageHasExternalParams(SeqImageOnDisk& image)
{
    uint8_t view3d[kParamView3dSize];
    return !image.isElopFormatFile_ || paramCorrectionActive(image) || image.mask.planeCount() > 0 ||
           image.grid != nullptr || paramHasExtraPairs(image) || !paramObjects(image).isEmpty() ||
           paramView3dRecord(image, view3d) || image.hasExternalParams() ||
           paramAnyFrameLeftOut(image);
}

statusT writeImageParamBlocks(SeqImageOnDisk& image, fileT* f)
{
    if (!f)
        return kErrGeneral;
    uint8_t record[bip::kSize] = {};
    image.getParamRecord(record, true);
    if (const statusT st = ExternalPrefFile::writeBlock(f, imageparam::kParams, record, sizeof record); st != 0)
        return st;
    const QByteArray comment(image.comment, qsizetype(strnlen(image.comment, sizeof image.comment)));
    if (!comment.isEmpty())
        if (const statusT st = ExternalPrefFile::writeBlock(f, imageparam::kComment, comment.constData(), size_t(comment.size()) + 1);
            st != 0)
            return st;
    int64_t frames = 0;
    if (const ElOp::SeglistRec* e = paramShownSummary(image, &frames)) {
        std::vector<uint8_t> shown(static_cast<size_t>(frames), 0);
        for (int64_t k = 0; k < frames; ++k)
            shown[size_t(k)] = e->extra.data()[56 + 8 * k];
        if (const statusT st = ExternalPrefFile::writeBlock(f, imageparam::kFrameShown, shown.data(), shown.size()); st != 0)
            return st;
    }
    if (uint8_t view3d[kParamView3dSize]; paramView3dRecord(image, view3d))
        if (const statusT st = ExternalPrefFile::writeBlock(f, imageparam::kView3d, view3d, sizeof view3d); st != 0)
            return st;
    if (image.mask.planeCount() > 0)
        if (const statusT st = image.mask.writeParamEntry(*f); st != 0)
            return st;
    if (const statusT st = image.deformCorrect.writeParamEntry(*f); st != 0)
        return st;
    if (image.lapseIntervalSet) {
        const float ms = float(double(image.lapseInterval) * image.timeUnitMs);
        uint8_t v[4];
        storeField(v, ms, !kHostLittle);
        if (const statusT st = ExternalPrefFile::writeBlock(f, imageparam::kLapse, v, 4); st != 0)
            return st;
    }
    if (paramHasExtraPairs(image)) {
        const std::vector<uint8_t> extra = paramExtraBytes(image);
        if (const statusT st = ExternalPrefFile::writeBlock(f, imageparam::kExtra, extra.data(), extra.size()); st != 0)
            return st;
    }
    if (const QByteArray grid = paramGridBytes(image); !grid.isEmpty())
        if (const statusT st = ExternalPrefFile::writeBlock(f, imageparam::kGrid, grid.constData(), size_t(grid.size()));
            st != 0)
            return st;
    if (const QByteArray objects = paramObjectBytes(image); !objects.isEmpty())
        if (const statusT st =
                ExternalPrefFile::writeBlock(f, imageparam::kObjects, objects.constData(), size_t(objects.size()));
            st != 0)
            return st;
    if (const statusT st = image.writeElements(f); st != 0)
        return st;
    // A Fluoview image's further channel files, by name.
    if (const auto* fluoview = dynamic_cast<const OlympusFluoviewTiff*>(&image)) {
        QVariantList names;
        for (const QString& n : fluoview->extraChannelFileNames())
            names << n;
        if (!names.isEmpty()) {
            const QByteArray archive = keyedArchive(names);
            if (!archive.isEmpty())
                if (const statusT st = ExternalPrefFile::writeBlock(f, OlympusFluoviewTiff::kChannelFilesEntry,
                                                                    archive.constData(), size_t(archive.size()));
                    st != 0)
                    return st;
        }
    }
    return 0;
}

statusT applyImageParamBlock(SeqImageOnDisk& image, const ExternalPrefFile& pf, size_t index)
{
    if (index >= pf.params.size())
        return kErrGeneral;
    const ExternalPrefFile::Param& p = pf.params[index];
    const std::vector<uint8_t>& bytes = p.payload();
    const bool sameOrder = p.littleEndian == kHostLittle;
    switch (p.tag) {
    case imageparam::kParams: {
        if (bytes.size() < bip::kSize)
            return 0;   // ignored
        // The user may keep the image's own pixel size. The frame layout, pixel type, geometry
        // and frame count stay those of the data read: a parameter file named for another
        // packet of the file (packets of one data ID share it) must not resize this one's frames.
        const ExternalPrefFile::Param* pixel = paramPixelSizeChild(p);
        const float keepPixel = image.pixelSizeUm;
        const statusT st = image.setParamRecord(bytes.data(), true, sameOrder);
        if (pixel && !pixel->enabled)
            image.pixelSizeUm = keepPixel;
        return st;
    }
    case imageparam::kDeform: {
        const statusT st = image.deformCorrect.readParamEntry(bytes.data(), int64_t(bytes.size()), sameOrder);
        image.markViewForRedraw();
        image.dataChanged();
        return st;
    }
    case imageparam::kComment: {
        char text[kParamCommentMax + 1] = {};
        size_t n = 0;
        while (n < bytes.size() && n < kParamCommentMax && bytes[n] != 0)
            ++n;
        // An empty block has no bytes to copy (its data pointer may be null).
        if (n > 0)
            std::memcpy(text, bytes.data(), n);
        image.setComment(text);
        return 0;
    }
    case imageparam::kLapse: {
        if (bytes.size() < 4)
            return kErrGeneral;
        const float ms = loadField<float>(bytes.data(), !sameOrder);
        const double unit = image.timeUnitMs > 0 ? image.timeUnitMs : 1.0;
        image.setLapseInterval(saturatingTrunc<int64_t>(double(ms) / unit));
        return 0;
    }
    case imageparam::kMask: {
        // The image swaps the entry's words when the file comes from the other byte order.
        const statusT st = image.applyParamEntry(p.id, bytes.data(), int64_t(bytes.size()), p.littleEndian);
        image.markViewForRedraw();
        return st;
    }
    case imageparam::kGrid: {
        // The stored grid replaces the image's; the window shows it again when its grid item
        // is next used. An archive that does not read as a grid is passed over (the image keeps
        // its grid) so that the blocks after it are still applied.
        if (bytes.empty()) {
            image.grid.reset();
            return 0;
        }
        QVariant root;
        if (!keyedUnarchive(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), &root) ||
            root.typeId() != QMetaType::QVariantMap ||
            root.toMap().value(QStringLiteral("$classname")).toString() != QLatin1String(kBioImageGridClassName))
            return 0;
        image.grid = std::make_unique<BioImageStoredGrid>(root.toMap());
        return 0;
    }
    case OlympusFluoviewTiff::kChannelFilesEntry: {
        // The names of a Fluoview image's further channel files, opened when the file opens.
        auto* fluoview = dynamic_cast<OlympusFluoviewTiff*>(&image);
        QVariant root;
        if (!fluoview || bytes.empty() ||
            !keyedUnarchive(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), &root) ||
            root.typeId() != QMetaType::QVariantList)
            return 0;
        fluoview->pendingExtraChannelNames.clear();
        for (const QVariant& v : root.toList())
            if (v.typeId() == QMetaType::QString)
                fluoview->pendingExtraChannelNames.push_back(v.toString());
        return 0;
    }
    case imageparam::kFrameShown: {
        // Applied once per summary, and only when it counts the same frames.
        int64_t frames = 0;
        ElOp::SeglistRec* e = paramShownSummary(image, &frames);
        if (!e || int64_t(bytes.size()) != frames || e->extra.data()[41] != 0)
            return 0;
        for (int64_t k = 0; k < frames; ++k)
            e->extra.data()[56 + 8 * k] = bytes[size_t(k)] != 0 ? 1 : 0;
        e->extra.data()[41] = 1;
        return 0;
    }
    case imageparam::kView3d: {
        const ImageParamView3d& v = imageParamView3d();
        if (!v.apply)
            return 0;   // no 3-D view layer: nothing to hand the record to
        if (bytes.size() < kParamView3dSize)
            return kErrGeneral;
        uint8_t record[kParamView3dSize];
        std::memcpy(record, bytes.data(), sizeof record);
        return v.apply(image, record, sameOrder);
    }
    case imageparam::kExtra:
        paramApplyExtraBytes(image, bytes, !sameOrder);
        return 0;
    case imageparam::kObjects: {
        // Replaces the image's objects (an empty block leaves none, as for the grid); an archive
        // that does not read as a list is passed over.
        // A Fluoview image keeps the colour tables its TIFF files gave.
        if (dynamic_cast<const OlympusFluoviewTiff*>(&image))
            return 0;
        if (bytes.empty()) {
            paramApplyObjects(image, {});
            return 0;
        }
        QVariant root;
        if (!keyedUnarchive(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), &root) ||
            root.typeId() != QMetaType::QVariantList)
            return 0;
        paramApplyObjects(image, root.toList());
        return 0;
    }
    default:
        return image.readElement(pf, index);
    }
}

QString imageParamBlockName(SeqImageOnDisk& image, int32_t id)
{
    switch (id) {
    case int32_t(imageparam::kParams): return QStringLiteral("image parameters");
    case int32_t(imageparam::kComment): return QStringLiteral("comment");
    case int32_t(imageparam::kFrameShown): return QStringLiteral("frame show/not show flags");
    case int32_t(imageparam::kView3d): return QStringLiteral("3D parameters");
    case int32_t(imageparam::kMask): return QStringLiteral("image mask parameters");
    case int32_t(imageparam::kDeform): return QStringLiteral("image deform/correction parameters");
    case int32_t(imageparam::kLapse): return QStringLiteral("user assigned lapse interval");
    case int32_t(imageparam::kExtra): return QStringLiteral("image extra parameters");
    case int32_t(imageparam::kGrid): return QStringLiteral("grid in image");
    case 10000: return QStringLiteral("event marks");
    default: return image.elementName(id);
    }
}

void imageExternalParamList(SeqImageOnDisk& image, ExternalPrefFile* pf, bool withPreferences)
{
    if (!pf)
        return;
    ExternalPrefFile::Param* params = nullptr;
    for (ExternalPrefFile::Param& p : pf->params) {
        const QString name = imageParamBlockName(image, int32_t(p.tag));
        if (!name.isEmpty())
            p.name = name;
        if (!params && p.tag == imageparam::kParams)
            params = &p;
    }
    if (params) {
        ExternalPrefFile::Param child;
        child.name = QStringLiteral("pixel size");
        child.value = QStringLiteral("pixel size");
        child.littleEndian = params->littleEndian;
        child.enabled = !withPreferences;
        ExternalPrefFile::Param& added = params->addChild(std::move(child));
        // Made for the import panel, the entry starts with the user's last choice for it.
        if (withPreferences)
            added.enabled = Pref(ExternalPrefFile::enabledKey(added)).getBool(false);
    }
    image.externalParamList(pf, params ? params->littleEndian : true);
}

statusT writeImageParamFile(SeqImageOnDisk& image, const fileT& target, uint32_t fileType)
{
    fileT f(target);
    f.setupURL();
    const QString path = f.url.toLocalFile();
    if (path.isEmpty())
        return kErrGeneral;
    // Written beside the target and renamed over it once whole.
    const QString scratch = path + QStringLiteral(".writing");
    fileT tmp{QUrl::fromLocalFile(scratch)};
    statusT st = tmp.create(kParamCreator, fileType);
    if (st == 0)
        st = tmp.openDataFork();
    if (st == 0) {
        // The record of the packet shown names its data file (and the packet's place in it) and
        // keeps the event marks: the file opens its image and carries the marks, as the packet's
        // own parameter file does.
        if (ElOp* record = image.packetSource ? image.packetSource->packetRecord() : nullptr) {
            st = record->ElOp::saveExternalPrefFile(&tmp);
        } else if (!image.packetSource && !image.isElopFormatFile_) {
            // An image read from another program's file has no packet record, yet the file must
            // still name that data file (its one image at position 0), or opening it finds no image.
            NativeImagePacket stand(&image);
            stand.setFile(image.file);
            stand.fpos = 0;
            fileT data(image.file);
            if (data.setupFSRef() == 0 && data.isFrefValid)
                st = stand.ElOp::saveExternalPrefFile(&tmp);
        }
        if (st == 0)
            st = writeImageParamBlocks(image, &tmp);
        if (const statusT closed = tmp.close(); st == 0)
            st = closed;
    }
    if (st == 0) {
        QFile::remove(path);
        if (!QFile::rename(scratch, path))
            st = kErrFileIO;
    }
    if (st != 0)
        QFile::remove(scratch);
    return st;
}

std::function<statusT(const QString&, const QString&, const QString&, fileT*)>& imageParamSavePanel()
{
    static std::function<statusT(const QString&, const QString&, const QString&, fileT*)> panel;
    return panel;
}

statusT exportImageParamFile(SeqImageOnDisk& image, const QString& text)
{
    if (!imageParamSavePanel())
        return 257;
    QString title = QStringLiteral("Exporting Parameters");
    if (!text.isEmpty())
        title += QLatin1Char(' ') + text;
    const QString id = QString::fromLatin1(image.dataID, int(strnlen(image.dataID, 11)));
    QString proposed = id + QStringLiteral(".qvprm");
    // A record whose header may be written back in place still stands for its data file: the
    // panel starts in that file's folder.
    if (const ElOp* record = image.packetSource ? image.packetSource->packetRecord() : nullptr;
        record && record->header_overwritable) {
        fileT data(record->datafile);
        data.setupURL();
        if (const QString path = data.url.toLocalFile(); !path.isEmpty())
            proposed = QFileInfo(path).absolutePath() + QLatin1Char('/') + proposed;
    }
    fileT chosen;
    if (imageParamSavePanel()(title, QStringLiteral("Export THIS Image's parameters."), proposed, &chosen) != 0)
        return 257;
    return writeImageParamFile(image, chosen);
}

// ---- the packet's parameter file ----------------------------------------------------------------

statusT NativeImagePacket::externalPrefFileName(fileT* out, bool createFolder)
{
    fileT named(namingDataFile);
    named.setupURL();
    if (named.url.isEmpty())
        return ElOp::externalPrefFileName(out, createFolder);
    const fileT own = datafile;
    datafile = named;
    const statusT st = ElOp::externalPrefFileName(out, createFolder);
    datafile = own;
    return st;
}

bool NativeImagePacket::usesParamFolder() const { return image && image->usesParamFolder(); }

bool NativeImagePacket::hasExternalParams() const { return hasEventMarks() || (image && imageHasExternalParams(*image)); }

void NativeImagePacket::clearExternalParams() { eventMarks.clear(); }

statusT NativeImagePacket::saveExternalPrefFile(fileT* f)
{
    if (const statusT st = ElOp::saveExternalPrefFile(f); st != 0)
        return st;
    return image ? writeImageParamBlocks(*image, f) : 0;
}

statusT NativeImagePacket::applyExternalParam(ExternalPrefFile::Param* p, bool all)
{
    if (!p || !image || p->tag == 10000 || p->tag == 5 || p->tag == 6 || p->tag == 15 || p->tag == 16)
        return ElOp::applyExternalParam(p, all);
    ExternalPrefFile one;
    one.params.push_back(*p);
    return applyImageParamBlock(*image, one, 0);
}

const char* NativeImagePacket::externalParamName(int tag) const
{
    static QByteArray names[32];
    if (!image)
        return ElOp::externalParamName(tag);
    const QString name = imageParamBlockName(*image, tag);
    if (name.isEmpty())
        return ElOp::externalParamName(tag);
    // Names stay valid for the run: one slot per small id, the rest share the last.
    QByteArray& slot = names[tag >= 0 && tag < 31 ? tag : 31];
    slot = name.toUtf8();
    return slot.constData();
}

namespace {

statusT loadImageParamFileOf(SeqImageOnDisk* image, int id)
{
    if (!image)
        return kErrGeneral;
    NativeImagePacket packet(image);
    packet.setFile(image->file);
    packet.isElopFormatFile_ = image->isElopFormatFile_;
    std::memcpy(packet.data_id, image->dataID, sizeof packet.data_id);
    fileT pf;
    // A parameter file opened by the user (File › Open of a ".qvprm" naming this image) is the
    // one read, wherever it lies and whatever it is called; otherwise the one beside the data.
    if (image->hasExplicitParamFile)
        pf = image->explicitParamFile;
    else if (packet.externalPrefFileName(&pf, false) != 0)
        return kErrGeneral;
    pf.setupURL();
    if (!pf.isExist())
        return kErrGeneral;
    ExternalPrefFile prefs;
    prefs.read(pf.url, {}, false);
    if (prefs.params.empty())
        return kErrGeneral;
    bool any = false;
    for (size_t i = 0; i < prefs.params.size(); ++i) {
        const ExternalPrefFile::Param& p = prefs.params[i];
        if (id >= 0 && int(p.tag) != id)
            continue;
        any = true;
        // The blocks that name the data file and the event marks are the packet's.
        if (p.tag == 5 || p.tag == 6 || p.tag == 15 || p.tag == 16 || p.tag == 10000)
            continue;
        if (const statusT st = applyImageParamBlock(*image, prefs, i); st != 0)
            return st;
    }
    return (id >= 0 && !any) ? kErrGeneral : 0;
}

// An entry the user chose from a parameter file: the image's blocks as its own file applies them;
// the event marks go to the record of the packet shown, which keeps them.
statusT applyChosenImageParamOf(SeqImage* seq, const ExternalPrefFile& pf, size_t index)
{
    auto* image = dynamic_cast<SeqImageOnDisk*>(seq);
    if (!image || index >= pf.params.size())
        return kErrGeneral;
    if (pf.params[index].tag == 10000) {
        ElOp* record = image->packetSource ? image->packetSource->packetRecord() : nullptr;
        if (!record)
            return 0;
        ExternalPrefFile::Param marks = pf.params[index];
        return record->ElOp::applyExternalParam(&marks, true);
    }
    return applyImageParamBlock(*image, pf, index);
}

} // namespace

void installImageParamFiles()
{
    SeqImageOnDisk::externalParamLoader() = loadImageParamFileOf;
    seqParamEntryApplier() = applyChosenImageParamOf;
}
