#include "sequence/core/ConfiguredImage.h"

#include "ephys/data/PacketLocation.h"
#include "core/foundationExt.h"
#include "core/pref.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <cstring>

namespace {

int32_t countFromPref(const char* key)
{
    const int32_t v = Pref(QString::fromLatin1(key)).intValue(0);
    return v < 2 ? 1 : v;
}

bool reachable(const QUrl& url)
{
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile();
}

// Bookmarks written here are the path of the source relative to the configured-image file;
// a bookmark of the Mac's own kind starts with "book" and cannot be resolved on this system.
QUrl resolveBookmark(const QByteArray& bookmark, const QUrl& documentURL)
{
    if (bookmark.isEmpty() || bookmark.startsWith("book") || !documentURL.isLocalFile())
        return QUrl();
    const QString rel = QString::fromUtf8(bookmark);
    const QUrl candidate = URLByAppendingRelativePath(documentURL, rel);
    return reachable(candidate) ? candidate : QUrl();
}

} // namespace

// ---- ConfiguredImageElement --------------------------------------------------------------------

void ConfiguredImageElement::setup(ConfiguredImageNS* owner, ConfiguredImageElement* parentElement, int32_t layerDepth)
{
    configuredImage = owner;
    parent = parentElement;
    level = layerDepth;
    hasChildArray = true;
    const size_t want = layerDepth >= 0 && layerDepth < 5 ? size_t(std::max(0, owner->n[layerDepth])) : 0;
    while (child.size() > want)
        child.pop_back();
    while (child.size() < want)
        child.push_back(std::make_unique<ConfiguredImageElement>());
    for (auto& c : child)
        c->setup(owner, this, layerDepth + 1);
}

bool ConfiguredImageElement::isDataidMeaningful() const
{
    if (level > 3)
        return true;
    const int32_t* n = configuredImage ? configuredImage->n : nullptr;
    if (!n || level < 0)
        return false;
    if (n[level] >= 2)
        return false;
    for (int l = level + 1; l <= 3; ++l)
        if (n[l] >= 2)
            return false;
    return true;
}

ConfiguredImageElement* ConfiguredImageElement::keyElement()
{
    if (isKey)
        return this;
    for (auto& c : child)
        if (ConfiguredImageElement* k = c->keyElement())
            return k;
    return nullptr;
}

ConfiguredImageElement* ConfiguredImageElement::roiKeyElement(int64_t subrectIndex)
{
    if (isRoiKey && bitem.subrect == subrectIndex)
        return this;
    for (auto& c : child)
        if (ConfiguredImageElement* k = c->roiKeyElement(subrectIndex))
            return k;
    return nullptr;
}

void ConfiguredImageElement::setURLandFpos(BioImage* record, PacketLocation* location)
{
    if (!reachable(url)) {
        QUrl documentURL;
        if (configuredImage && configuredImage->parent) {
            fileT& f = configuredImage->parent->file;
            f.setupURL();
            documentURL = f.url;
        }
        QUrl found = resolveBookmark(bookmark, documentURL);
        if (found.isEmpty() && documentURL.isLocalFile() && !url.isEmpty()) {
            const QString name = url.fileName();
            if (!name.isEmpty()) {
                const QUrl folder = QUrl::fromLocalFile(QFileInfo(documentURL.toLocalFile()).absolutePath());
                const QUrl hit = findFile(folder, name);
                if (reachable(hit))
                    found = hit;
            }
        }
        url = found;
    }
    if (record) {
        record->file.reset();
        record->file.url = url;
        record->fromFile = false;
    }
    if (location) {
        location->file.reset();
        location->file.url = url;
        location->fpos = fpos;
    }
}

// ---- ConfiguredImageNS ------------------------------------------------------------------------

ConfiguredImageNS::ConfiguredImageNS(ConfiguredImage* document) : parent(document)
{
    const int32_t frames = countFromPref("ConfiguredImageFrN");
    const int32_t channels = countFromPref("ConfiguredImageChanN");
    const int32_t subrects = countFromPref("ConfiguredImageSubrectN");
    const int32_t zSlices = countFromPref("ConfiguredImageZN");
    // Stored counts naming too many planes (a damaged preference file) leave one of each.
    if (!setCounts(frames, channels, subrects, zSlices))
        setupTree();
}

ConfiguredImageNS::~ConfiguredImageNS()
{
    // The window controller may be inside one of its own actions (Cancel deletes the document):
    // it goes once that action has returned. Its window closes now, before the layout it shows
    // is gone.
    if (winc) {
        QMetaObject::invokeMethod(winc, "documentGone", Qt::DirectConnection);
        winc->deleteLater();
    }
}

bool ConfiguredImageNS::setCounts(int32_t frames, int32_t channels, int32_t subrects, int32_t zSlices)
{
    const int32_t want[4] = {std::max(1, frames), std::max(1, channels), std::max(1, subrects), std::max(1, zSlices)};
    // Every plane is a node of the tree: a count typed a few digits too long would build a tree
    // larger than any memory before the first row is shown.
    if (!std::equal(want, want + 4, n)) {
        int64_t planes = 1;
        for (int32_t v : want)
            if ((planes *= v) > kMaxTypedPlanes)
                return false;
    }
    for (int i = 0; i < 4; ++i)
        n[i] = want[i];
    n[4] = 0;
    setupTree();
    return true;
}

void ConfiguredImageNS::setupTree()
{
    if (!root)
        root = std::make_unique<ConfiguredImageElement>();
    root->setup(this, nullptr, 0);
}

ConfiguredImageElement* ConfiguredImageNS::element(int32_t f, int32_t c, int32_t s, int32_t z)
{
    if (!root || f < 0 || c < 0 || s < 0 || z < 0)
        return nullptr;
    const int32_t idx[4] = {f, c, s, z};
    ConfiguredImageElement* path[5] = {root.get(), nullptr, nullptr, nullptr, nullptr};
    for (int l = 0; l < 4; ++l) {
        if (size_t(idx[l]) >= path[l]->child.size())
            return nullptr;
        path[l + 1] = path[l]->child[size_t(idx[l])].get();
    }
    for (int l = 4; l >= 1; --l)
        if (n[l - 1] >= 2)
            return path[l];
    return path[4];
}

ConfiguredImageElement* ConfiguredImageNS::keyElement() { return root ? root->keyElement() : nullptr; }

ConfiguredImageElement* ConfiguredImageNS::roiKeyElement(int64_t subrectIndex)
{
    return root ? root->roiKeyElement(subrectIndex) : nullptr;
}

std::vector<ConfiguredImageElement*> ConfiguredImageNS::planeElements()
{
    std::vector<ConfiguredImageElement*> out;
    for (int32_t f = 0; f < n[0]; ++f)
        for (int32_t c = 0; c < n[1]; ++c)
            for (int32_t s = 0; s < n[2]; ++s)
                for (int32_t z = 0; z < n[3]; ++z) {
                    ConfiguredImageElement* e = element(f, c, s, z);
                    if (e && (out.empty() || out.back() != e))
                        out.push_back(e);
                }
    return out;
}

int64_t ConfiguredImageNS::outlineChildCount(ConfiguredImageElement* item)
{
    ConfiguredImageElement* node = item ? item : root.get();
    while (node) {
        if (node->child.empty())
            return item ? 0 : 1;
        if (node->child.size() >= 2)
            return int64_t(node->child.size());
        node = node->child[0].get();
    }
    return 0;
}

ConfiguredImageElement* ConfiguredImageNS::outlineChild(int64_t index, ConfiguredImageElement* item)
{
    ConfiguredImageElement* node = item ? item : root.get();
    while (node) {
        if (node->child.empty())
            return item ? nullptr : node;
        if (node->child.size() >= 2)
            return index >= 0 && size_t(index) < node->child.size() ? node->child[size_t(index)].get() : nullptr;
        node = node->child[0].get();
    }
    return nullptr;
}

bool ConfiguredImageNS::outlineIsExpandable(ConfiguredImageElement* item)
{
    return item && outlineChildCount(item) >= 2;
}

QVariant ConfiguredImageNS::outlineValue(const QString& column, ConfiguredImageElement* item)
{
    if (!item)
        return QVariant();
    if (column == QLatin1String("level")) {
        static const char* names[] = {"frame", "chan", "subrect", "z"};
        if (item->level >= 1 && item->level <= 4)
            return QString::fromLatin1(names[item->level - 1]);
        return QVariant();
    }
    if (column == QLatin1String("description")) {
        if (!item->isDataidMeaningful())
            return QString("");
        if (item->dataid.isEmpty())
            return QStringLiteral("--");
        const BioImageElement& b = item->bitem;
        return item->dataid + QStringLiteral(" (%1:%2:%3:%4:%5)")
                                  .arg(qint64(b.seg) + 1)
                                  .arg(qint64(b.fr) + 1)
                                  .arg(qint64(b.chan) + 1)
                                  .arg(qint64(b.subrect) + 1)
                                  .arg(qint64(b.z) + 1);
    }
    if (column == QLatin1String("keyElement"))
        return item->isKey ? 1 : 0;
    if (column == QLatin1String("roiElement"))
        return item->isRoiKey ? 1 : 0;
    return QVariant();
}

bool ConfiguredImageNS::acceptDrop(ConfiguredImageElement* target, const std::vector<ConfiguredImageDropItem>& items,
                                   const QStringList& fileNames, std::optional<double>* shownFrameIntervalMsec,
                                   std::optional<double>* shownZIntervalUm)
{
    if (!target)
        return false;
    std::vector<ConfiguredImageDropItem> things = items;
    if (things.empty() && !fileNames.isEmpty())
        things.push_back(ConfiguredImageDropItem{});   // stands for the first file name
    const std::vector<ConfiguredImageElement*> rows = planeElements();
    // A group row (a frame whose channels are rows below it) stands for no plane: the assembly
    // never reads it, so what is dropped there goes onto the first plane row under it instead of
    // being lost.
    ConfiguredImageElement* e = target;
    auto row = std::find(rows.begin(), rows.end(), e);
    for (ConfiguredImageElement* below = e; row == rows.end() && !below->child.empty();) {
        below = below->child[0].get();
        row = std::find(rows.begin(), rows.end(), below);
        if (row != rows.end())
            e = below;
    }
    bool filled = false;
    for (size_t i = 0; i < things.size() && e; ++i) {
        const ConfiguredImageDropItem& t = things[i];
        if (!t.url.isEmpty()) {
            e->url = t.url;
            e->fpos = t.fposText.trimmed().toLongLong();
            e->dataid = t.dataid;
            e->bitem.readLocationText(t.elementLoc, true);
        } else if (qsizetype(i) < fileNames.size()) {
            // Whatever the name is, a folder included, becomes the source as named: a folder
            // then fails to assemble like any file that holds no image.
            e->url = QUrl::fromLocalFile(fileNames[qsizetype(i)]);
            e->fpos = 0;
            e->dataid = e->url.fileName();
            e->bitem = BioImageElement{0, 0, 0, 0, 0};
        } else {
            e->url = QUrl();
            continue;   // the next item fills the same element
        }
        filled = true;
        if (!keyElement()) {
            e->isKey = true;
            SeqImageOffline header(1);
            PacketLocation loc;
            e->setURLandFpos(&header, &loc);
            if (!loc.file.url.isEmpty() && header.openDataFile(&loc, false) == 0) {
                const double frameMs = double(header.frameIntervalTicks()) * header.timeUnitMs;
                if (frameMs > 1.0 && shownFrameIntervalMsec)
                    *shownFrameIntervalMsec = frameMs;
                if (header.zCount >= 2 && header.stored.zIntervalUm > 1.0f && shownZIntervalUm)
                    *shownZIntervalUm = double(header.stored.zIntervalUm);
            }
        }
        if (!roiKeyElement(e->bitem.subrect))
            e->isRoiKey = true;
        // The next plane row of the outline (the next group's own row is passed over).
        if (row != rows.end())
            ++row;
        e = row != rows.end() ? *row : nullptr;
    }
    return filled;
}

// ---- ConfiguredImage --------------------------------------------------------------------------

ConfiguredImage::Hooks& ConfiguredImage::hooks()
{
    static Hooks h;
    return h;
}

ConfiguredImage::ConfiguredImage(int pixelTypeArgument) : SeqImageOffline(pixelTypeArgument)
{
    paramsApplied = false;
    controller = std::make_unique<ConfiguredImageNS>(this);
}

ConfiguredImage::~ConfiguredImage()
{
    file.close();
    controller.reset();
}

bool ConfiguredImage::hasFile()
{
    return file.isFrefValid || file.isParentRefAndFnameValid || !file.url.isEmpty();
}

void ConfiguredImage::detachFromFile()
{
    file.close();
    file.reset();
}

void ConfiguredImage::configure()
{
    if (hooks().configure)
        hooks().configure(this);
}

statusT ConfiguredImage::doMenuCommand(int64_t code, int64_t value1, int64_t value2, int64_t* pointer)
{
    switch (code) {
    case 30005:
        return hasFile() ? 1 : 0;
    case 30006:
        if (hasFile())
            return saveToOwnFile();
        [[fallthrough]];
    case 30008:
        if (hooks().saveAs)
            hooks().saveAs(this);
        return 0;
    case 30007:
        return 0;
    default:
        return SeqImageOffline::doMenuCommand(code, value1, value2, pointer);
    }
}

bool ConfiguredImage::addContextMenuItems(bool flag, std::vector<std::pair<QString, int>>* items)
{
    if (flag || !items)
        return true;
    items->emplace_back(QStringLiteral("Reconfigure..."), 4166);
    items->emplace_back(QStringLiteral("-"), 0);
    return true;
}

bool ConfiguredImage::doContextMenuCommand(int64_t tag)
{
    if (tag != 4166)
        return false;
    configure();
    return true;
}

QString ConfiguredImage::configuredTitle()
{
    if (hasFile()) {
        const QString name = file.fileName();
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("Configured Image");
}

statusT ConfiguredImage::openPacket(bool show)
{
    const statusT st = readFromFile(0, nullptr, false);
    if (st != 0)
        return st;
    fromFile = true;
    if (curDispRecord->dispMin >= curDispRecord->dispMax)
        computeDisplayRange();
    if (!show)
        return 0;
    return openWindow(1, configuredTitle(), nullptr, 1, -1, 0);
}
