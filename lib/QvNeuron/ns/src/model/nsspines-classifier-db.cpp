#include "lib/QvNeuron/ns/src/model/nsspines-classifier-db.h"

#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <cstring>
#include <new>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsspines-classifier-db"

namespace {

bool isNameCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isClassifierFile(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    return dot && std::strcmp(dot, ".nssc") == 0;
}

// A folder that cannot be entered (gone, or a file in its place) is answered with the reason, as
// changing into it would answer: the listing's own failure word has no text for the user.
NsError folderError(const char* folder)
{
    NsStat status{};
    if (const NsError e = ns_stat(folder, &status); ns_error_is_failure(e))
        return e;
    constexpr uint64_t kTypeBits = 0170000, kDirectory = 0040000;
    if ((status.mode & kTypeBits) != kDirectory)
        return ns_error_make(NS_ERROR_NOTDIR, NS_ERROR_LEVEL_CRITICAL);
    return 0;
}

} // namespace

void ns_spines_classifier_db_construct(NsSpinesClassifierDb* db)
{
    db->entries.clear();
    db->folder.clear();
}

void ns_spines_classifier_db_destruct(NsSpinesClassifierDb* db)
{
    db->folder.clear();
    db->entries.clear();
}

NsError ns_spines_classifier_db_read_folder(NsSpinesClassifierDb* db, const char* folder)
{
    db->entries.clear();
    NsError e = 0;
    try {
        db->folder = folder ? folder : "";
        if (ns_error_is_failure(e = folderError(db->folder.c_str()))) {
            db->folder.clear();
            return e;
        }
        NsDir dir;
        ns_dir_construct(&dir);
        if (ns_error_is_failure(e = ns_dir_open(&dir, db->folder.c_str()))) {
            ns_dir_destruct(&dir);
            db->folder.clear();
            return e;
        }
        while (const char* entry = ns_dir_read(&dir)) {
            if (!isClassifierFile(entry))
                continue;
            const std::string path = db->folder + "/" + entry;
            NsConfigDb config;
            if (ns_error_is_failure(e = ns_config_db_construct(&config)))
                break;
            bool found = false;
            // The name as its file's text holds it: read as a value, "3 days" would be listed as 3
            // and "007" as 7.
            e = ns_config_db_read_group_ex(&config, path.c_str(), "name", &found, nullptr, true);
            if (!ns_error_is_failure(e) && found && ns_config_db_has_key(&config, "name", "value"))
                db->entries.push_back(NsSpinesClassifierDbEntry{ns_spines_classifier_file_name_value(&config), entry, 0});
            ns_config_db_destruct(&config);
            if (ns_error_is_failure(e))
                break;
        }
        ns_dir_close(&dir);
        ns_dir_destruct(&dir);
    } catch (const std::bad_alloc&) {
        e = ns_error_nomem();
    }
    if (ns_error_is_failure(e)) {
        db->folder.clear();
        db->entries.clear();
    }
    return e;
}

uint64_t ns_spines_classifier_db_size(const NsSpinesClassifierDb* db) { return db->entries.size(); }

NsSpinesClassifierDbPos ns_spines_classifier_db_at(NsSpinesClassifierDb* db, uint64_t index)
{
    if (index >= db->entries.size())
        return db->entries.end();
    return std::next(db->entries.begin(), long(index));
}

NsSpinesClassifierDbPos ns_spines_classifier_db_find(NsSpinesClassifierDb* db, const char* name)
{
    for (auto it = db->entries.begin(); it != db->entries.end(); ++it)
        if (it->name == name)
            return it;
    return db->entries.end();
}

const char* ns_spines_classifier_db_path(NsSpinesClassifierDb* db, NsSpinesClassifierDbPos at)
{
    db->path = (db->folder + "/" + at->file_name).substr(0, 1023);
    return db->path.c_str();
}

const char* ns_spines_classifier_db_make_path(NsSpinesClassifierDb* db, const char* name)
{
    std::string p = (db->folder + "/").substr(0, 1023);
    for (const char* c = name ? name : ""; *c && p.size() < 1023; ++c)
        p.push_back(isNameCharacter(*c) ? *c : '_');
    p += ".nssc";
    db->path = p.substr(0, 1023);
    return db->path.c_str();
}

NsError ns_spines_classifier_db_name_is_free(NsSpinesClassifierDb* db, const char* name, int32_t* is_free)
{
    *is_free = 0;
    NsFile file;
    ns_file_construct(&file);
    const NsError e = ns_file_open(&file, ns_spines_classifier_db_make_path(db, name), NS_FILE_MODE_READ);
    if (ns_error_code(e) == NS_ERROR_NOENT) {
        *is_free = 1;
        return 0;
    }
    if (ns_error_is_failure(e))
        return e;
    ns_file_close(&file);
    return 0;
}

NsError ns_spines_classifier_db_add(NsSpinesClassifierDb* db, NsSpinesClassifier* classifier, uint32_t marked,
                                    NsSpinesClassifierDbPos* out)
{
    const std::string path = ns_spines_classifier_db_make_path(db, ns_spines_classifier_name(classifier));
    try {
        db->entries.push_back(NsSpinesClassifierDbEntry{classifier->name, path.substr(path.rfind('/') + 1), marked});
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    if (out)
        *out = std::prev(db->entries.end());
    return ns_spines_classifier_write(classifier, path.c_str());
}

void ns_spines_classifier_db_remove(NsSpinesClassifierDb* db, NsSpinesClassifierDbPos at)
{
    ns_println("Removing classifier file \"%s\"", at->file_name.c_str());
    ns_remove((db->folder + "/" + at->file_name).c_str());
    db->entries.erase(at);
}

void ns_spines_classifier_db_remove_marked(NsSpinesClassifierDb* db)
{
    for (auto it = db->entries.begin(); it != db->entries.end();) {
        auto next = std::next(it);
        if (it->marked)
            ns_spines_classifier_db_remove(db, it);
        it = next;
    }
}
