#pragma once
// The preference file: "Qorvane.pref" in the user's configuration folder, or a ".qvpref"
// copy. Creator 'qvRn', type 'qvPf' (in the file's Finder information attribute). Its data
// fork holds one keyed archive that mirrors every binary record by type and id (keys
// "qvrnPref_<type hex>_<id>") together with the whole preference dictionary; the records are
// read from there. No resource fork is written beside it: an AppleDouble companion "._name"
// left by an older save is ignored and removed by the next save.
//
// A file is made as a copy of a file reference for one load or save and destroyed after it.
// Saving never loses the file that was there: the data fork is written as a new file and
// renamed over the old one.

#include "platform/resources/ResourceFork.h"
#include "core/fileT.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <vector>

class QVResFile : public fileT {
public:
    explicit QVResFile(const fileT& file);
    ~QVResFile() override;

    // Reads the file: full mode at launch (the dictionary, the Log, the windows' and panels'
    // records and the stimulus parameters), import mode when the user opens a preference file
    // (the analysis settings and the stimulus parameters only). `record2002` (may be null) receives the stored modification
    // time of the manual's history page (0 when absent). Always 0: a missing or unreadable file
    // leaves the settings as they were.
    statusT load(bool fullMode, uint64_t* record2002);

    // Writes the whole file. 0, or 266 with "Failed to write to the preference file '%@'. It is
    // suggested to remove it." stored.
    statusT save();

    // Creates the file with an empty resource fork when it does not exist and sets its codes.
    // 0, 256 when the reference names neither a file nor a folder, or the system's error.
    statusT create(uint32_t creator, uint32_t type);

    // Puts a record into the open resource fork (replacing one of that type and id) and its
    // bytes under the mirror key into `mirror`.
    void writeRecord(QVariantMap& mirror, const void* bytes, size_t size, int16_t id, uint32_t type);

    // Whether the last load met a damaged data fork. A full load then kept a copy of the damaged
    // file beside it with ".damaged" appended to its name, before any save replaces it; an import
    // leaves the file and its folder as they are.
    bool lastLoadFoundDamage() const { return damaged_; }

    // The function that has every window store its settings (command record 30003) before a
    // save; set by the window layer. Not called while the program quits.
    static void setStoreSettingsBroadcast(std::function<void()> broadcast);

    // "Qorvane.pref" in $XDG_CONFIG_HOME/Qorvane (default ~/.config/Qorvane).
    static QString defaultPreferencePath();
    // The folder of the manual pages, whose "history.html" date record 2002 keeps.
    static QString manualHistoryPagePath();

    // The records as the last load or save left them (tests and tools).
    const ResourceFork& resourceFork() const { return fork_; }

private:
    QString localPath();
    QVariantMap readDataForkDictionary(const QString& path, bool* damaged);
    void loadDictionary(const QVariantMap& stored);
    void takeRecord(uint32_t type, int16_t id);
    void takeLogText();
    void fillAndWrite(QVariantMap& mirror, uint32_t type, int16_t id);
    void keepDamagedCopy(const QString& path);

    ResourceFork fork_;
    bool damaged_ = false;
};
