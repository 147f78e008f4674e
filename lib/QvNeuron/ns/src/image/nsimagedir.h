#pragma once
// The files of a numbered image series: the names of one folder that equal a template name but
// for one run of decimal digits before the extension, ordered by their number. The folder is
// passed explicitly; series numbers are 64-bit, and a run too long for that is no series number.

#include "lib/QvNeuron/ns/src/std/nslist.h"

#include <cstdint>

struct NsImageDir {
    NsList entries;
    uint64_t number_offset;
};

struct NsImageDirEntry {
    char* name;
    int64_t number;
    uint64_t offset;
};

void ns_image_dir_construct(NsImageDir* dir);
void ns_image_dir_destruct(NsImageDir* dir);
NsError ns_image_dir_read(NsImageDir* dir, const char* folder, const char* file_name, bool case_sensitive, bool detect_series,
                          bool* ambiguous);
uint64_t ns_image_dir_size(const NsImageDir* dir);
uint64_t ns_image_dir_number_offset(const NsImageDir* dir);
const char* ns_image_dir_first_file(const NsImageDir* dir);
const char* ns_image_dir_last_file(const NsImageDir* dir);
inline NsListNode* ns_image_dir_begin(const NsImageDir* dir) { return ns_list_begin(&dir->entries); }
inline NsListNode* ns_image_dir_end(const NsImageDir* dir) { return ns_list_end(&dir->entries); }
inline const char* ns_image_dir_iter_file(const NsListNode* node) { return static_cast<NsImageDirEntry*>(node->data)->name; }
// Matches name against the template; number and offset of the name's digit run on a match.
bool ns_image_dir_match(const char* tmpl, const char* name, bool case_sensitive, int64_t* number, uint64_t* offset);
