#include "app/model/QVResFile.h"

#include "core/saveFileCommit.h"
#include "platform/files/appleDouble.h"
#include "core/attributedTextArchive.h"
#include "core/forkIO.h"
#include "core/keyValueCoding.h"
#include "platform/archive/keyedArchive.h"
#include "core/pref.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvAppFlags.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cstring>

using namespace prefrec;

namespace {

std::function<void()>& storeSettingsBroadcast()
{
    static std::function<void()> f;
    return f;
}

const char* const kPathKeys[] = {"AdOnlinePath", "BioImageDialogFullImagePath", "BioImageDialogSeqImagePath"};

QVAppController* delegate() { return ApplicationObject::shared().delegate(); }

QByteArray toByteArray(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// The records a data fork's dictionary mirrors: every entry under its mirror key
// ("qvrnPref_<type hex>_<id>") whose value is bytes, into `fork`.
void recordsOfMirror(const QVariantMap& dict, ResourceFork* fork)
{
    static const QString prefix = QStringLiteral("qvrnPref_");
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        const QString& key = it.key();
        if (!key.startsWith(prefix) || it.value().typeId() != QMetaType::QByteArray)
            continue;
        const QStringList parts = key.mid(prefix.size()).split(QLatin1Char('_'));
        if (parts.size() != 2)
            continue;
        bool typeOk = false, idOk = false;
        const uint type = parts[0].toUInt(&typeOk, 16);
        const int id = parts[1].toInt(&idOk, 10);
        if (!typeOk || !idOk || id < INT16_MIN || id > INT16_MAX || mirrorKey(type, int16_t(id)) != key)
            continue;
        const QByteArray bytes = it.value().toByteArray();
        fork->put(type, int16_t(id), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
}

} // namespace

QVResFile::QVResFile(const fileT& file) : fileT(file) {}

QVResFile::~QVResFile() = default;

void QVResFile::setStoreSettingsBroadcast(std::function<void()> broadcast)
{
    storeSettingsBroadcast() = std::move(broadcast);
}

QString QVResFile::defaultPreferencePath()
{
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Qorvane/Qorvane.pref");
}

QString QVResFile::manualHistoryPagePath()
{
    return appendPathComponentString(resourcesFolder(), QStringLiteral("Qorvane manual/history.html"));
}

QString QVResFile::localPath()
{
    setupURL();
    if (url.isLocalFile())
        return url.toLocalFile();
    if (isFrefValid)
        return QString::fromStdString(fref.path);
    if (isParentRefAndFnameValid)
        return appendPathComponentString(QString::fromStdString(parentRef.path), fname);
    return {};
}

void QVResFile::keepDamagedCopy(const QString& path)
{
    const QString copy = path + QStringLiteral(".damaged");
    QFile::remove(copy);
    QFile::copy(path, copy);
}

QVariantMap QVResFile::readDataForkDictionary(const QString& path, bool* damaged)
{
    *damaged = false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    if (bytes.isEmpty())
        return {};
    QVariant v;
    if (!keyedUnarchive(bytes, &v) || v.typeId() != QMetaType::QVariantMap) {
        *damaged = true;
        return {};
    }
    return v.toMap();
}

void QVResFile::loadDictionary(const QVariantMap& stored)
{
    QVariantMap dict;
    if (const ResourceEntry* r = fork_.get(kTypeRecord, 3001)) {
        QVariant v;
        if (keyedUnarchive(toByteArray(r->data), &v))
            dict = v.toMap();
    }
    if (dict.isEmpty())
        dict = stored;
    if (!dict.isEmpty() && delegate())
        delegate()->setPref(dict);
}

void QVResFile::takeRecord(uint32_t type, int16_t id)
{
    const ResourceEntry* r = fork_.get(type, id);
    if (!r)
        return;
    const auto block = fitStoredRecord(type, id, r->data);
    if (!block)
        return;
    PrefRecordRegistry::shared().owner(type, id)->takePrefRecord(type, id, *block);
}

void QVResFile::takeLogText()
{
    PrefLogOwner* log = PrefRecordRegistry::shared().logOwner();
    if (!log || !log->logExists()) {
        // Without a Log window the records are kept as they are for the next save.
        for (int16_t id : {int16_t(2005), int16_t(2006)})
            takeRecord(kTypeRecord, id);
        return;
    }
    if (const ResourceEntry* r = fork_.get(kTypeRecord, 2006)) {
        QVariantMap top;
        RtfDocument doc;
        if (keyedUnarchiveTop(toByteArray(r->data), &top) &&
            attributedTextFromArchiveObject(top.value(QStringLiteral("textStorage")), &doc) &&
            !doc.plainText().isEmpty()) {
            log->replaceLogRichText(doc);
            return;
        }
    }
    if (const ResourceEntry* r = fork_.get(kTypeRecord, 2005)) {
        // Rich text that cannot be read leaves the Log as it is.
        RtfDocument doc;
        if (rtfRead(toByteArray(r->data), &doc) == 0)
            log->replaceLogRichText(doc);
        return;
    }
    if (const ResourceEntry* r = fork_.get(kTypeRecord, 2003)) {
        // Bytes that are no valid UTF-8 give an empty text. Validity is the decoder's verdict:
        // comparing a round trip would also refuse a valid text that starts with a byte-order
        // mark, which the decoder drops.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        QString text = utf8.decode(toByteArray(r->data));
        if (utf8.hasError())
            text.clear();
        log->replaceLogText(text);
        log->markLogChangedCaretAtEnd();
    }
}

statusT QVResFile::load(bool fullMode, uint64_t* record2002)
{
    damaged_ = false;
    if (record2002)
        *record2002 = 0;
    const QString path = localPath();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return 0;

    // The records come from the data fork's mirror, which every writer of the file keeps whole;
    // a resource fork kept beside the file (an AppleDouble "._" companion of older saves) is
    // never read.
    bool damaged = false;
    const QVariantMap stored = readDataForkDictionary(path, &damaged);
    // Only the file of the run is written back (at quit): a file opened as a document is only
    // read, and its folder gets no copy of it.
    if (damaged && fullMode)
        keepDamagedCopy(path);
    damaged_ = damaged;
    fork_.clear();
    if (stored.isEmpty())
        return 0;
    // A dictionary without records (written by hand, or by a tool) still counts whole: its
    // settings become the preferences and its paths reach their owners below.
    recordsOfMirror(stored, &fork_);

    PrefRecordRegistry& reg = PrefRecordRegistry::shared();
    if (fullMode) {
        loadDictionary(stored);
        for (const char* key : kPathKeys) {
            PrefPathOwner* owner = reg.pathOwner(QLatin1String(key));
            const QVariant v = Pref(QLatin1String(key)).value();
            if (!owner || !v.isValid())
                continue;
            fileT f(v.toUrl().isValid() && !v.toUrl().isEmpty() ? v.toUrl() : QUrl(v.toString()));
            f.setName(QStringLiteral("tmp"));
            f.setupURL();
            owner->takePrefPathURL(f.url);
        }
        takeRecord(kTypeRecord, 2111);
        if (fork_.get(kTypeRecord, 2112) && fork_.get(kTypeRecord, 2113)) {
            takeRecord(kTypeRecord, 2112);
            takeRecord(kTypeRecord, 2113);
            if (fork_.get(kTypeRecord, 2099))
                takeRecord(kTypeRecord, 2099);
            else
                reg.owner(kTypeRecord, 2099)->takePrefRecord(kTypeRecord, 2099, {});
        }
        takeRecord(kTypeRecord, 2118);
        takeRecord(kTypeRecord, 2201);
        takeRecord(kTypeRecord, 2215);   // 2211 and 2216 are read and dropped
        takeRecord(kTypeRecord, 2115);
        takeRecord(kTypeRecord, 2116);
        takeLogText();
    }
    // The stimulus protocol list in both modes: a save with the on-line window open replaces the
    // stored list by the window's, so a list not read at the start would be lost at the quit.
    takeRecord(kTypeStimulus, kStimulusId);
    for (int16_t id : {2120, 2110, 2109, 2114, 2203, 2210, 2204, 2205, 2206, 2207, 2208, 2209, 2220, 2225})
        takeRecord(kTypeRecord, id);
    if (record2002) {
        if (const ResourceEntry* r = fork_.get(kTypeRecord, 2002); r && r->data.size() >= 8)
            std::memcpy(record2002, r->data.data(), 8);
    }
    takeRecord(kTypeRecord, 2500);
    takeRecord(kTypeRecord, 2800);
    return 0;
}

statusT QVResFile::create(uint32_t creator, uint32_t type)
{
    const QString path = localPath();
    if (path.isEmpty())
        return 256;
    const QFileInfo info(path);
    if (!info.dir().exists())
        return 256;
    if (!info.exists()) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return f.error() == QFileDevice::PermissionsError ? permErr : ioErr;
    }
    FSRef ref;
    ref.path = path.toStdString();
    return FSChangeCreatorType(&ref, creator, type);
}

void QVResFile::writeRecord(QVariantMap& mirror, const void* bytes, size_t size, int16_t id, uint32_t type)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    std::vector<uint8_t> data(p, p + size);
    fork_.put(type, id, data);
    mirror.insert(mirrorKey(type, id), toByteArray(data));
}

void QVResFile::fillAndWrite(QVariantMap& mirror, uint32_t type, int16_t id)
{
    const RecordEntry* entry = recordEntry(type, id);
    std::vector<uint8_t> block;
    if (entry && entry->size >= 0) {
        block.assign(size_t(entry->size), 0);
    } else if (const ResourceEntry* r = fork_.get(type, id)) {
        block = r->data;
    } else {
        block.assign(4, 0);
    }
    PrefRecordOwner* owner = PrefRecordRegistry::shared().owner(type, id);
    if (!owner->fillPrefRecord(type, id, block))
        return;
    if (entry && entry->size >= 0)
        block.resize(size_t(entry->size), 0);   // an owner never changes a fixed record's size
    writeRecord(mirror, block.data(), block.size(), id, type);
}

statusT QVResFile::save()
{
    if (!isQuitting() && storeSettingsBroadcast())
        storeSettingsBroadcast()();

    const QString path = localPath();
    const QString shownName = QFileInfo(path).fileName();
    auto failed = [&] {
        return errorMessage("Failed to write to the preference file '%@'. It is suggested to remove it.", shownName);
    };
    if (path.isEmpty())
        return failed();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!QFileInfo::exists(path)) {
        QFile created(path);
        if (!created.open(QIODevice::WriteOnly))
            return failed();
    }

    // The records already in the file stay unless they are written again: start from its
    // mirror. A data fork that cannot be read is started afresh (its copy was kept when it was
    // loaded).
    bool damaged = false;
    fork_.clear();
    recordsOfMirror(readDataForkDictionary(path, &damaged), &fork_);

    PrefRecordRegistry& reg = PrefRecordRegistry::shared();
    for (const char* key : kPathKeys)
        if (PrefPathOwner* owner = reg.pathOwner(QLatin1String(key)))
            Pref(QLatin1String(key)).setValue(owner->prefPathURL());

    QVariantMap mirror;
    for (int16_t id : {2120, 2110, 2109, 2111, 2099, 2112, 2113, 2118})
        fillAndWrite(mirror, kTypeRecord, id);

    // The stimulus parameters: only while their owner says so (the on-line window is open).
    {
        std::vector<uint8_t> block;
        PrefRecordOwner* stim = reg.owner(kTypeStimulus, kStimulusId);
        if (stim->fillPrefRecord(kTypeStimulus, kStimulusId, block)) {
            fork_.removeAll(kTypeStimulus);
            if (!block.empty())
                writeRecord(mirror, block.data(), block.size(), kStimulusId, kTypeStimulus);
        }
    }

    for (int16_t id : {2201, 2215, 2114, 2115, 2116})
        fillAndWrite(mirror, kTypeRecord, id);

    PrefLogOwner* log = reg.logOwner();
    if (log && log->logExists()) {
        const RtfDocument doc = log->logRichText();
        const QByteArray storage =
            keyedArchiveTop({{QStringLiteral("textStorage"), attributedTextArchiveObject(doc, textStorageClasses())}});
        writeRecord(mirror, storage.constData(), size_t(storage.size()), 2006, kTypeRecord);
        const QByteArray rich = rtfWrite(doc, RtfPictures::Embed);
        writeRecord(mirror, rich.constData(), size_t(rich.size()), 2005, kTypeRecord);
    } else {
        fillAndWrite(mirror, kTypeRecord, 2006);
        fillAndWrite(mirror, kTypeRecord, 2005);
    }

    for (int16_t id : {2203, 2210, 2204, 2205, 2206, 2207, 2208, 2209, 2220})
        fillAndWrite(mirror, kTypeRecord, id);

    {
        fileT history(QUrl::fromLocalFile(manualHistoryPagePath()));
        const uint64_t secs1904 = history.getLastModificationTime();
        writeRecord(mirror, &secs1904, sizeof secs1904, 2002, kTypeRecord);
    }
    for (int16_t id : {2500, 2800})
        fillAndWrite(mirror, kTypeRecord, id);

    const QVariantMap pref = delegate() ? delegate()->pref() : QVariantMap();
    if (!pref.isEmpty()) {
        const QByteArray archive = keyedArchive(pref);
        writeRecord(mirror, archive.constData(), size_t(archive.size()), 3001, kTypeRecord);
    }

    // The data fork: every preference entry and the mirror of every record, written as a new
    // file and renamed over the old one. The records are read from here, so a record's own
    // bytes win over a dictionary entry of its key (a dictionary taken from an earlier data fork
    // holds such entries, and they would bring back the record as it was then). The file's
    // codes go into its Finder information (an extended attribute, which the rename leaves
    // behind with the old file), and an AppleDouble companion of an older save goes: nothing
    // reads it any more.
    for (auto it = pref.begin(); it != pref.end(); ++it)
        mirror.insert(it.key(), it.value());
    for (const ResourceEntry& e : fork_.entries())
        mirror.insert(mirrorKey(e.type, e.id), toByteArray(e.data));
    const QByteArray archive = keyedArchive(mirror);
    if (archive.isEmpty())
        return failed();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(archive) != archive.size()) {
        out.cancelWriting();
        return failed();
    }
    if (!commitSaveFile(out))
        return failed();
    FSRef ref;
    ref.path = path.toStdString();
    FSChangeCreatorType(&ref, kCreator, kFileType);
    removeAppleDoubleCompanion(ref.path);
    return 0;
}
