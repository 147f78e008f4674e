#include "sequence/core/SeqImageOffline.h"

#include "ephys/data/ElOp.h"
#include "ephys/data/ExternalPrefFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "ephys/data/aliasRecord.h"
#include "core/byteOrder.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

SeqImageOffline::SeqImageOffline(int pixelTypeArgument)
{
    if (pixelTypeArgument >= 1 && pixelTypeArgument <= 7)
        setDtype(pixelTypeArgument, true);
}

SeqImageOffline::~SeqImageOffline()
{
    // The F0 image goes with the sequence; it tells every window as it goes, so the sequence
    // names none by then.
    keepF0Image(nullptr);
    refImage_.reset();
}

SeqImageOfflineHeaderInResource::~SeqImageOfflineHeaderInResource() = default;

statusT SeqImageOffline::open(PacketLocation* request, bool show)
{
    const statusT st = openDataFile(request, show);
    // Going through the frames now reads the file: the user learns why.
    if (st == 0 && show && readOnDiskForShortMemory)
        runAlert(AlertStyle::informational, QString(), false, QString::fromLatin1(kReadOnDiskForShortMemoryText));
    return st;
}

std::function<statusT(SeqImageOnDisk*, const fileT&)>& SeqImageOffline::nativeRecordWriter()
{
    static std::function<statusT(SeqImageOnDisk*, const fileT&)> writer;
    return writer;
}

statusT SeqImageOffline::saveNativeRecord(const fileT& file)
{
    const auto& writer = nativeRecordWriter();
    return writer ? writer(this, file) : kErrGeneral;
}

bool SeqImageOffline::isHeaderWritable() const
{
    ElOp* record = packetSource ? packetSource->packetRecord() : nullptr;
    return record && record->isHeaderWritable();
}

statusT SeqImageOfflineHeaderInResource::saveNativeRecord(const fileT& file)
{
    const bool wasNative = isElopFormatFile_;
    isElopFormatFile_ = true;
    const statusT st = SeqImageOffline::saveNativeRecord(file);
    isElopFormatFile_ = wasNative;
    return st;
}

// ---- the external F0 image ----------------------------------------------------------------

namespace {

// How a command record names an image: the address of its image document part.
int64_t offlineImageWord(BioImage* image) { return int64_t(reinterpret_cast<intptr_t>(image)); }

void offlineStorePixel(void* plane, int pixelType, int64_t index, double v)
{
    auto* p = static_cast<uint8_t*>(plane);
    switch (pixelType) {
    case 1: p[index] = saturatingTrunc<uint8_t>(v); break;
    case 7: p[index] = uint8_t(saturatingTrunc<int8_t>(v)); break;
    case 3: { const int16_t s = saturatingTrunc<int16_t>(v); std::memcpy(p + index * 2, &s, 2); break; }
    case 2:
    case 4:
    case 5: { const uint16_t s = saturatingTrunc<uint16_t>(v); std::memcpy(p + index * 2, &s, 2); break; }
    case 6: { const float f = float(v); std::memcpy(p + index * 4, &f, 4); break; }
    default: break;
    }
}

// Sub-region k of an image on the sensor, in binned pixels: an untiled image's one region lies
// where its frame lies (the frame's origin divided by the binning), as listed sub-rectangles do,
// so that an F0 image read at "the same image position" sees the same patch of the sensor.
rectT<int> offlineSensorRegion(const SeqImageOnDisk& image, int64_t k)
{
    const rectT<int> r = image.subregionRect(k);
    if (image.isSparse() || image.isTiledLayout() || image.usesSubRectList() || image.subregionCount() != 1)
        return r;
    const int bx = std::max(1, image.binning.x), by = std::max(1, image.binning.y);
    return rectT<int>(image.fullRect.o.x / bx, image.fullRect.o.y / by, r.s.x, r.s.y);
}

// The position of the packet an image shows in its file (0 for a file of one packet).
int64_t offlinePacketPosition(BioImage& image)
{
    if (!image.packetSource)
        return 0;
    std::vector<BioImagePacketRow> rows;
    int64_t current = -1;
    if (image.packetSource->packetList(&rows, &current) != 0 || current < 0 || current >= int64_t(rows.size()))
        return 0;
    return rows[size_t(current)].position;
}

// The path of an image's data file (empty when it has none).
QString offlineFilePath(BioImage& image)
{
    const QUrl url = image.file.url;
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

} // namespace

// Makes `made` the F0 image; the one it replaces is deleted (the ratio display names the new one
// first, and the old one is no longer owned when its going reaches the windows).
void SeqImageOffline::keepF0Image(std::unique_ptr<SeqImage> made)
{
    f0Image = made.get();
    f0OwnedBase_ = made.get();
    std::unique_ptr<SeqImage> old = std::exchange(f0Owned_, std::move(made));
    old.reset();
}

statusT SeqImageOnDisk::pixelValueAtImagePos(vec2<int> position, double* value, int64_t frame, int64_t channel,
                                             int64_t z)
{
    // Rounded down, so that a position left of or above the image stays outside it.
    const auto binnedDown = [](int64_t v, int64_t bin) { return v >= 0 ? v / bin : -((-v + bin - 1) / bin); };
    const int64_t x = binnedDown(position.x, std::max(1, binning.x));
    const int64_t y = binnedDown(position.y, std::max(1, binning.y));
    for (int64_t k = 0; k < subregionCount(); ++k) {
        const rectT<int> r = offlineSensorRegion(*this, k);
        const int64_t w = std::abs(int64_t(r.s.x)), h = std::abs(int64_t(r.s.y));
        // A region's far edges hold none of its pixels: a position there is the first pixel of
        // the region that abuts it (tiles without a gap), or of none.
        // A sparse image's one region has no extent: the stored pixel nearest to its origin.
        const int64_t far = isSparse() ? 1 : 0;
        if (x < r.o.x || y < r.o.y || x >= r.o.x + w + far || y >= r.o.y + h + far)
            continue;
        return valueAtPos(value, int(x - r.o.x), int(y - r.o.y), int(k), frame, int(channel), z);
    }
    return kErrGeneral;
}

std::function<statusT(PacketLocation*, std::unique_ptr<SeqImage>*)>& SeqImageOffline::f0PacketOpener()
{
    static std::function<statusT(PacketLocation*, std::unique_ptr<SeqImage>*)> opener;
    return opener;
}

std::function<statusT(SeqImageOffline*, std::unique_ptr<PacketLocation>*)>& SeqImageOffline::f0Chooser()
{
    static std::function<statusT(SeqImageOffline*, std::unique_ptr<PacketLocation>*)> chooser;
    return chooser;
}

std::function<void(SeqImageOnDisk*, bool)>& SeqImageOffline::windowVisibility()
{
    static std::function<void(SeqImageOnDisk*, bool)> visibility;
    return visibility;
}

std::function<bool(SeqImageOnDisk*)>& SeqImageOffline::hasOpenWindow()
{
    static std::function<bool(SeqImageOnDisk*)> open;
    return open;
}

bool SeqImageOffline::isActive(bool* dependentsOpen)
{
    if (SeqImageQvNeuron::isActive(dependentsOpen))
        return true;
    RefImage* ref = referenceImageIfMade();
    if (!ref || ref == this || !hasOpenWindow() || !hasOpenWindow()(ref))
        return false;
    if (dependentsOpen)
        *dependentsOpen = true;
    return true;
}

statusT SeqImageOffline::chooseF0Image()
{
    const auto& choose = f0Chooser();
    if (!choose)
        return kErrNotSupported;
    std::unique_ptr<PacketLocation> chosen;
    if (const statusT st = choose(this, &chosen); st != 0)
        return st;
    return chosen ? setF0Image(chosen.get()) : 0;
}

statusT SeqImageOffline::setF0Image(PacketLocation* location)
{
    const auto& open = f0PacketOpener();
    if (!open)
        return kErrGeneral;
    std::unique_ptr<SeqImage> made;
    if (const statusT st = open(location, &made); st != 0)
        return st;
    if (!made)
        return 0;
    if (!isSameFormat(made.get()))
        if (const statusT st = conformF0Image(&made); st != 0)
            return st;
    keepF0Image(std::move(made));
    updateF0Window();
    return 0;
}

statusT SeqImageOffline::conformF0Image(std::unique_ptr<SeqImage>* place)
{
    auto* source = place ? dynamic_cast<SeqImageOnDisk*>(place->get()) : nullptr;
    if (!source || isSparse())
        return kErrGeneral;
    auto conformed = std::make_unique<SeqImageOffline>(1);
    // This image's pixel type and sub-region layout, one frame.
    conformed->setDtype(pixelType, true);
    conformed->resetImageArea(fullRect, fullRect, binning);
    conformed->subRects = subRects;
    // Tiled as this image is: with the counts alone its plane would hold one tile of them.
    conformed->stored.tiled = stored.tiled;
    conformed->stored.tileColumns = stored.tileColumns;
    conformed->stored.tileRows = stored.tileRows;
    conformed->stored.tileOverlapX = stored.tileOverlapX;
    conformed->stored.tileOverlapY = stored.tileOverlapY;
    conformed->setChanN(chanN);
    conformed->setFrameCount(1);
    conformed->zCount = 1;
    if (const statusT st = conformed->clearData(); st != 0)
        return st;
    const int64_t frame = source->currentFrame, z = source->currentZslice();
    const int bx = std::max(1, binning.x), by = std::max(1, binning.y);
    // The new image's planes hold this image's sub-regions; a plane that could not is no fit.
    if (conformed->subregionCount() != subregionCount() || conformed->pixelsPerFrame() != pixelsPerFrame())
        return kErrGeneral;
    for (int64_t c = 0; c < chanN; ++c) {
        void* plane = conformed->rawDataPtr(0, c, 0);
        if (!plane)
            return kErrGeneral;
        int64_t index = 0;
        for (int64_t k = 0; k < subregionCount(); ++k) {
            const rectT<int> r = offlineSensorRegion(*this, k);
            const int64_t w = std::abs(int64_t(r.s.x)), h = std::abs(int64_t(r.s.y));
            for (int64_t row = 0; row < h; ++row)
                for (int64_t col = 0; col < w; ++col, ++index) {
                    double v = 0;
                    const vec2<int> at(int((r.o.x + col) * bx), int((r.o.y + row) * by));
                    if (source->pixelValueAtImagePos(at, &v, frame, c, z) != 0)
                        v = 0;
                    offlineStorePixel(plane, pixelType, index, v);
                }
        }
    }
    conformed->setDataLoaded(true);
    conformed->setDispMode(0);
    conformed->computeDisplayRange();
    const QString title = QString::fromLatin1(source->dataID, int(strnlen(source->dataID, 10)));
    conformed->openWindow(1, title, nullptr, 1, -1, 0);
    conformed->redisplayFrame();
    *place = std::move(conformed);   // the opened image goes here
    return 0;
}

void SeqImageOffline::refreshAfterF0Change()
{
    if (!windowOpen || !dataLoaded)
        return;
    sendToChildWindows(SeqImage::kFrameDataChangedCommand);
    timeCoursesStale = true;
    if (dispMode != 3)
        return;
    if (qvIsMainThread()) {
        redisplayFrame();
        return;
    }
    std::weak_ptr<const void> alive = lifeToken();
    SeqImageOffline* target = this;
    dispatch_async(dispatch_get_main_queue(), [alive, target] {
        if (!alive.expired())
            target->redisplayFrame();
    });
}

void SeqImageOffline::updateF0Window()
{
    auto* f0 = dynamic_cast<SeqImageOnDisk*>(f0Owned_.get());
    if (!f0 || !f0->windowOpen)
        return;
    if (ratio.usesExternalF0() && f0->dataLoaded) {
        const QString tail =
            QStringLiteral("[Fbase of %1]").arg(QString::fromLatin1(dataID, int(strnlen(dataID, 10))));
        // The title the F0 image had before any "[Fbase of ...]" this step added to it.
        QString title = f0->windowTitle;
        if (const qsizetype at = title.indexOf(QLatin1String("[Fbase of ")); at >= 0)
            title.truncate(at);
        f0->setWindowTitle(title + tail);
        if (windowVisibility())
            windowVisibility()(f0, true);
    } else if (windowVisibility()) {
        windowVisibility()(f0, false);
    }
}

void SeqImageOffline::f0ImageNotice(int64_t code, int64_t image)
{
    // The F0 image the ratio display reads (the owned one, unless another was named since).
    const int64_t f0 = offlineImageWord(f0Image);
    switch (code) {
    case 31039: {
        bool forgotten = false;
        if (f0OwnedBase_ && image == offlineImageWord(f0OwnedBase_)) {
            // The owned F0 image is going by itself: let go of it without deleting it again.
            (void)f0Owned_.release();
            f0OwnedBase_ = nullptr;
            forgotten = true;
        }
        if (f0 != 0 && image == f0) {
            f0Image = nullptr;
            forgotten = true;
        }
        if (forgotten)
            refreshAfterF0Change();
        break;
    }
    case 31040:
        if (f0 != 0 && image == f0)
            refreshAfterF0Change();
        break;
    case 31059:
        if (f0 != 0 && image == f0)
            refreshAfterF0Change();
        else if (image == offlineImageWord(this))
            redrawView(nullptr);
        break;
    default:
        break;
    }
}

// ---- option-menu items ---------------------------------------------------------------------

int64_t SeqImageOffline::regularFrameCount() const
{
    int64_t n = frameCount - leadingExtraFrames();
    if (chanN == 2)
        n -= int64_t(stored.firstF2 ? 1 : 0) + int64_t(stored.lastF2 != 0 ? 1 : 0);
    return n;
}

bool SeqImageOffline::offlineOptionEnabled(int64_t tag, bool* enabled) const
{
    switch (tag) {
    case 4039: *enabled = frameCount >= 2; return true;
    case 4044:
    case 4072:
    case 4074:
    case 4075: *enabled = true; return true;
    case 4073:
        // In these display modes the image's own menus decide.
        if (dispMode == 2 || dispMode == 4 || dispMode == 7 || dispMode == 12)
            return false;
        *enabled = true;
        return true;
    // The stored channel count less one, as the frame layout keeps it.
    case 4076: *enabled = chanN - 1 >= 2; return true;
    case 4096: *enabled = regularFrameCount() >= 2 || zCount >= 2; return true;
    default: return false;
    }
}

// ---- the reference image -------------------------------------------------------------------

SeqImageOffline::RefImage* SeqImageOffline::referenceImage()
{
    // A reference image has no reference image of its own.
    if (dynamic_cast<RefImage*>(this))
        return nullptr;
    if (!refImage_)
        refImage_ = std::make_unique<RefImage>(this);
    return refImage_.get();
}

SeqImageOffline::RefImage::RefImage(SeqImageOffline* ownerImage) : SeqImageOffline(1), owner(ownerImage) {}

SeqImageOffline::RefImage::~RefImage() = default;

std::function<statusT(const QString&, std::unique_ptr<PacketLocation>*)>& SeqImageOffline::RefImage::chooser()
{
    static std::function<statusT(const QString&, std::unique_ptr<PacketLocation>*)> panel;
    return panel;
}

statusT SeqImageOffline::RefImage::openReferenceImage()
{
    const auto& choose = chooser();
    if (!choose)
        return kErrNotSupported;
    QString folder;
    if (owner) {
        const QString path = offlineFilePath(*owner);
        if (!path.isEmpty())
            folder = QFileInfo(path).absolutePath();
    }
    std::unique_ptr<PacketLocation> chosen;
    if (const statusT st = choose(folder, &chosen); st != 0)
        return st;
    if (!chosen)
        return 0;
    const statusT st = openDataFile(chosen.get(), true);
    if (st == 0)
        setWindowTitle(referenceTitle());
    return st;
}

void SeqImageOffline::RefImage::putAway()
{
    setDataLoaded(false);
    if (const auto& visibility = windowVisibility())
        visibility(this, false);
}

statusT SeqImageOffline::RefImage::doMenuCommand(int64_t code, int64_t value1, int64_t value2, int64_t* pointer)
{
    switch (code) {
    case 31029:
    case 31030:
        // The picture options are this image's own.
        if (code == 31030 && value1 == 4031) {
            if (SeqImage::hooks().pictureOptionsDialog)
                SeqImage::hooks().pictureOptionsDialog(this);
            return 0;
        }
        // The ROIs shown here are the owner's: ROI commands edit those, through its window.
        if (owner && isRoiOptionCommand(value1)) {
            if (code == 31030 && SeqImage::hooks().optionMenu)
                return SeqImage::hooks().optionMenu(owner, value1) ? 0 : kErrNotSupported;
            return 0;
        }
        return kErrNotSupported;
    case 31034:
        // Linked in time or as overlay only with its own sequence's window: the window layer,
        // which knows both windows, answers that; on its own the reference image refuses.
        return kErrNotSupported;
    case 31036:
        redrawView(nullptr);
        return 0;
    default:
        return SeqImageOffline::doMenuCommand(code, value1, value2, pointer);
    }
}

bool SeqImageOffline::RefImage::keyDown(uint64_t modifiers, char16_t key)
{
    return owner ? owner->keyDown(modifiers, key) : false;
}

bool SeqImageOffline::RefImage::isLoadedFromFile() const
{
    auto& self = const_cast<RefImage&>(*this);
    if (owner && self.fromFile) {
        const QString mine = offlineFilePath(self), theirs = offlineFilePath(*owner);
        if (!mine.isEmpty() && mine == theirs && offlinePacketPosition(self) == offlinePacketPosition(*owner))
            return false;
    }
    return self.fromFile;
}

QString SeqImageOffline::RefImage::referenceTitle() const
{
    const QString path = offlineFilePath(const_cast<RefImage&>(*this));
    return QStringLiteral("[%1]").arg(QFileInfo(path).fileName());
}

bool SeqImageOffline::RefImage::wantsLineScanKnob() const { return owner && owner->ratio.f0mode == 2; }

// ---- where the F0 and reference images lie, kept in the parameter file ---------------------

namespace {

// The data file (a local path) and packet position of an image whose data were read from a file;
// false for an image that holds no file's data.
bool offlineCompanionPacket(BioImage& image, QString* path, int64_t* position)
{
    if (!image.dataLoaded || !image.fromFile)
        return false;
    fileT f(image.file);
    f.setupURL();
    if (!f.url.isLocalFile())
        return false;
    *path = f.url.toLocalFile();
    if (path->isEmpty())
        return false;
    *position = std::max<int64_t>(0, image.packetPosition());
    return true;
}

} // namespace

bool SeqImageOffline::hasExternalParams()
{
    if (SeqImageQvNeuron::hasExternalParams())
        return true;
    QString path;
    int64_t position = 0;
    return (f0Owned_ && offlineCompanionPacket(*f0Owned_, &path, &position)) ||
           (refImage_ && offlineCompanionPacket(*refImage_, &path, &position));
}

statusT SeqImageOffline::writeFileBookmark(fileT* f, BioImage& image, uint32_t id)
{
    QString path;
    int64_t position = 0;
    if (!f || !offlineCompanionPacket(image, &path, &position))
        return 0;
    // On this system bookmark data are the file's path in UTF-8 (what fileT::resolveBookmark reads).
    QByteArray payload(8, '\0');
    storeField(reinterpret_cast<uint8_t*>(payload.data()), uint64_t(position), !kHostLittle);
    payload += path.toUtf8();
    return ExternalPrefFile::writeBlock(f, id, payload.constData(), size_t(payload.size()));
}

statusT SeqImageOffline::writeElements(fileT* f)
{
    if (const statusT st = SeqImageQvNeuron::writeElements(f); st != 0)
        return st;
    if (f0Owned_) {
        if (const statusT st = writeFileBookmark(f, *f0Owned_, kF0BookmarkEntry); st != 0)
            return st;
        QString path;
        int64_t position = 0;
        if (offlineCompanionPacket(*f0Owned_, &path, &position)) {
            // The older form: the low 32 bits of the position and an alias record of the file,
            // relative to the parameter file where it can be.
            fileT self(*f);
            self.setupURL();
            const QString from = self.url.isLocalFile() ? self.url.toLocalFile() : path;
            const QByteArray alias = aliasRecordOf(path, from);
            if (!alias.isEmpty()) {
                QByteArray payload(4, '\0');
                storeField(reinterpret_cast<uint8_t*>(payload.data()), uint32_t(uint64_t(position) & 0xffffffffu),
                           !kHostLittle);
                payload += alias;
                if (const statusT st =
                        ExternalPrefFile::writeBlock(f, kF0AliasEntry, payload.constData(), size_t(payload.size()));
                    st != 0)
                    return st;
            }
        }
    }
    if (refImage_)
        return writeFileBookmark(f, *refImage_, kReferenceBookmarkEntry);
    return 0;
}

statusT SeqImageOffline::readElement(const ExternalPrefFile& pf, size_t index)
{
    if (index >= pf.params.size())
        return kErrGeneral;
    const ExternalPrefFile::Param& p = pf.params[index];
    if (p.tag != kF0AliasEntry && p.tag != kF0BookmarkEntry && p.tag != kReferenceBookmarkEntry)
        return SeqImageQvNeuron::readElement(pf, index);
    const std::vector<uint8_t>& bytes = p.payload();
    const bool swap = p.littleEndian != kHostLittle;
    PacketLocation location;
    if (p.tag == kF0AliasEntry) {
        if (bytes.size() < 4)
            return kErrGeneral;
        location.fpos = int64_t(loadField<uint32_t>(bytes.data(), swap));
        const QByteArray alias(reinterpret_cast<const char*>(bytes.data()) + 4, qsizetype(bytes.size() - 4));
        if (const statusT st = location.file.resolveAlias(alias, nullptr); st != 0)
            return st;
        return setF0Image(&location);
    }
    if (bytes.size() < 8)
        return kErrGeneral;
    const uint64_t position = loadField<uint64_t>(bytes.data(), swap);
    if (position > uint64_t(std::numeric_limits<int64_t>::max()))
        return kErrGeneral;
    location.fpos = int64_t(position);
    const QByteArray bookmark(reinterpret_cast<const char*>(bytes.data()) + 8, qsizetype(bytes.size() - 8));
    // A file that is gone is passed over: an older block of the same file may still name it.
    if (location.file.resolveBookmark(bookmark, nullptr) != 0)
        return 0;
    location.file.setupURL();
    if (p.tag == kF0BookmarkEntry)
        return setF0Image(&location);
    RefImage* ref = referenceImage();
    if (!ref)
        return 0;
    const statusT st = ref->openDataFile(&location, true);
    if (st == 0)
        ref->setWindowTitle(ref->referenceTitle());
    return st;
}

QString SeqImageOffline::elementName(int32_t id)
{
    switch (id) {
    case int32_t(kF0AliasEntry): return QStringLiteral("external F0 iamage file");
    case int32_t(kF0BookmarkEntry):
    case int32_t(kReferenceBookmarkEntry): return QStringLiteral("reference image file");
    default: return SeqImageQvNeuron::elementName(id);
    }
}
