#pragma once
// The folder of classifier files: for each ".nssc" file its classifier's name and file name. The
// folder is always used by its path: reading it never changes the working directory.

#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include <list>
#include <string>

struct NsSpinesClassifierDbEntry {
    std::string name;
    std::string file_name;   // inside the folder, with extension
    uint32_t marked = 0;     // added by the open classifier dialog
};

struct NsSpinesClassifierDb {
    std::list<NsSpinesClassifierDbEntry> entries;
    std::string folder;
    std::string path;   // the path built last
};

using NsSpinesClassifierDbPos = std::list<NsSpinesClassifierDbEntry>::iterator;

void ns_spines_classifier_db_construct(NsSpinesClassifierDb* db);
void ns_spines_classifier_db_destruct(NsSpinesClassifierDb* db);
NsError ns_spines_classifier_db_read_folder(NsSpinesClassifierDb* db, const char* folder);
uint64_t ns_spines_classifier_db_size(const NsSpinesClassifierDb* db);
NsSpinesClassifierDbPos ns_spines_classifier_db_at(NsSpinesClassifierDb* db, uint64_t index);
NsSpinesClassifierDbPos ns_spines_classifier_db_find(NsSpinesClassifierDb* db, const char* name);
const char* ns_spines_classifier_db_path(NsSpinesClassifierDb* db, NsSpinesClassifierDbPos at);
// folder + "/" + the name with every character but ASCII letters and digits made "_" + ".nssc",
// within 1023 characters.
const char* ns_spines_classifier_db_make_path(NsSpinesClassifierDb* db, const char* name);
NsError ns_spines_classifier_db_name_is_free(NsSpinesClassifierDb* db, const char* name, int32_t* is_free);
NsError ns_spines_classifier_db_add(NsSpinesClassifierDb* db, NsSpinesClassifier* classifier, uint32_t marked,
                                    NsSpinesClassifierDbPos* out);
void ns_spines_classifier_db_remove(NsSpinesClassifierDb* db, NsSpinesClassifierDbPos at);
void ns_spines_classifier_db_remove_marked(NsSpinesClassifierDb* db);
