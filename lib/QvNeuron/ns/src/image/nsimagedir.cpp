#include "lib/QvNeuron/ns/src/image/nsimagedir.h"

#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <cstdint>
#include <cstdlib>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/image/nsimagedir"

namespace {

// A series number is read as a 64-bit value: runs such as time stamps (20240101120000) keep
// their order, zero-padding of any width is allowed, and a run whose value would not fit is
// no number at all.
constexpr int64_t kImageDirMaxValue = INT64_MAX;

// The value of the digit run at text; false when it would not fit a series number.
bool imageDirNumber(const char* text, int64_t* number)
{
    int64_t v = 0;
    for (; ns_ascii_isdigit(*text); ++text) {
        const int d = *text - '0';
        if (v > (kImageDirMaxValue - d) / 10)
            return false;
        v = v * 10 + d;
    }
    *number = v;
    return true;
}

void imageDirEntryFree(void* p)
{
    auto* e = static_cast<NsImageDirEntry*>(p);
    std::free(e->name);
    std::free(e);
}

NsError imageDirAdd(NsImageDir* dir, const char* name, int64_t number, uint64_t offset)
{
    auto* e = static_cast<NsImageDirEntry*>(std::malloc(sizeof(NsImageDirEntry)));
    char* copy = ns_ascii_strdup(name);
    if (!e || !copy) {
        std::free(e);
        std::free(copy);
        return ns_error_nomem();
    }
    *e = {copy, number, offset};
    const NsError err = ns_list_push_back(&dir->entries, e);
    if (ns_error_is_failure(err))
        imageDirEntryFree(e);
    return err;
}

bool imageDirLess(const void* a, const void* b)
{
    return uint64_t(static_cast<const NsImageDirEntry*>(a)->number) < uint64_t(static_cast<const NsImageDirEntry*>(b)->number);
}

inline char imageDirFold(char c, bool sensitive) { return (!sensitive && ns_ascii_isupper(c)) ? char(c - 'A' + 'a') : c; }

void imageDirFail(NsImageDir* dir)
{
    const char* text = "image/nsimagedir::_ns_image_dir_match_template() Failed to match template file entry. A parsing error "
                       "must have occurred.";
    ns_println("%s", text);
    ns_log_entry(NS_LOG_ENTRY_ERROR, "%s", text);
    ns_list_sort(&dir->entries, imageDirLess);
}

void imageDirSettle(NsImageDir* dir, const char* tmpl, bool* ambiguous)
{
    uint16_t histogram[512] = {};
    for (NsListNode* n = ns_list_begin(&dir->entries); n != ns_list_end(&dir->entries); n = n->next) {
        const auto* e = static_cast<NsImageDirEntry*>(n->data);
        if (!ns_ascii_streq(e->name, tmpl) && e->offset < 512 && histogram[e->offset] < 65535)
            ++histogram[e->offset];
    }
    uint64_t mode = 0;
    for (uint64_t i = 1; i < 512; ++i)
        if (histogram[i] > histogram[mode])
            mode = i;
    int tied = 0;
    for (uint64_t i = 0; i < 512; ++i)
        tied += histogram[i] == histogram[mode] ? 1 : 0;
    dir->number_offset = mode;
    if (histogram[mode] != 0 && tied >= 2)
        *ambiguous = true;
    NsListNode* n = ns_list_begin(&dir->entries);
    while (n != ns_list_end(&dir->entries)) {
        const auto* e = static_cast<NsImageDirEntry*>(n->data);
        n = (e->offset != mode && !ns_ascii_streq(e->name, tmpl)) ? ns_list_erase(&dir->entries, n) : n->next;
    }
    if (ns_list_is_empty(&dir->entries))
        return imageDirFail(dir);
    uint64_t P = 0;
    for (n = ns_list_begin(&dir->entries); n != ns_list_end(&dir->entries); n = n->next) {
        const uint64_t off = static_cast<NsImageDirEntry*>(n->data)->offset;
        if (off == 0)
            continue;
        if (P != 0 && off != P)
            return imageDirFail(dir);
        P = off;
    }
    NsImageDirEntry* self = nullptr;
    for (n = ns_list_begin(&dir->entries); n != ns_list_end(&dir->entries); n = n->next)
        if (ns_ascii_streq(static_cast<NsImageDirEntry*>(n->data)->name, tmpl))
            self = static_cast<NsImageDirEntry*>(n->data);
    if (!self)
        return imageDirFail(dir);
    self->offset = P;
    if (P < ns_ascii_strlen(self->name) && ns_ascii_isdigit(self->name[P]))
        imageDirNumber(self->name + P, &self->number);
    ns_list_sort(&dir->entries, imageDirLess);
}

} // namespace

bool ns_image_dir_match(const char* tmpl, const char* name, bool case_sensitive, int64_t* number, uint64_t* offset)
{
    *number = 0;
    *offset = 0;
    int64_t i = int64_t(ns_ascii_strlen(tmpl)) - 1, j = int64_t(ns_ascii_strlen(name)) - 1;
    int state = 0;
    while (i >= 0 && j >= 0) {
        const char a = imageDirFold(tmpl[i], case_sensitive), b = imageDirFold(name[j], case_sensitive);
        if (a == b) {
            if (state == 0 && a == '.')
                state = 1;
            --i;
            --j;
            continue;
        }
        if (state != 1 || !(ns_ascii_isdigit(a) || ns_ascii_isdigit(b)))
            return false;
        const int64_t ti = i, nj = j;
        int64_t tEnd = i;
        while (tEnd >= 0 && ns_ascii_isdigit(tmpl[tEnd]))
            --tEnd;
        // Digits already matched in state 1 belong to the template's run.
        int64_t tRun = ti - tEnd;
        for (int64_t k = ti + 1; tmpl[k] && ns_ascii_isdigit(tmpl[k]); ++k)
            ++tRun;
        int64_t nEnd = j;
        while (nEnd >= 0 && ns_ascii_isdigit(name[nEnd]))
            --nEnd;
        int64_t nStart = nEnd + 1;
        int64_t nRunEnd = nj;
        while (name[nRunEnd + 1] && ns_ascii_isdigit(name[nRunEnd + 1]))
            ++nRunEnd;
        const int64_t nRun = nRunEnd - nStart + 1;
        if (tRun <= 0 || nRun <= 0 || !imageDirNumber(name + nStart, number))
            return false;
        *offset = uint64_t(nStart);
        state = 3;
        i = tEnd;
        j = nEnd;
    }
    return i < 0 && j < 0;
}

void ns_image_dir_construct(NsImageDir* dir)
{
    ns_list_construct(&dir->entries, imageDirEntryFree);
    dir->number_offset = 0;
}

void ns_image_dir_destruct(NsImageDir* dir) { ns_list_destruct(&dir->entries); }

NsError ns_image_dir_read(NsImageDir* dir, const char* folder, const char* file_name, bool case_sensitive, bool detect_series,
                          bool* ambiguous)
{
    *ambiguous = false;
    ns_list_clear(&dir->entries);
    dir->number_offset = 0;
    if (!detect_series)
        return imageDirAdd(dir, file_name, 0, 0);
    NsDir reader;
    ns_dir_construct(&reader);
    NsError e = ns_dir_open(&reader, folder);
    if (ns_error_is_failure(e)) {
        ns_dir_destruct(&reader);
        return e;
    }
    while (const char* name = ns_dir_read(&reader)) {
        int64_t number = 0;
        uint64_t offset = 0;
        if (ns_image_dir_match(file_name, name, case_sensitive, &number, &offset) &&
            ns_error_is_failure(e = imageDirAdd(dir, name, number, offset)))
            break;
    }
    ns_dir_destruct(&reader);
    if (ns_error_is_failure(e))
        return e;
    imageDirSettle(dir, file_name, ambiguous);
    return 0;
}

uint64_t ns_image_dir_size(const NsImageDir* dir) { return ns_list_size(&dir->entries); }
uint64_t ns_image_dir_number_offset(const NsImageDir* dir) { return dir->number_offset; }
const char* ns_image_dir_first_file(const NsImageDir* dir) { return ns_image_dir_iter_file(ns_list_begin(&dir->entries)); }
const char* ns_image_dir_last_file(const NsImageDir* dir) { return ns_image_dir_iter_file(ns_list_rev_begin(&dir->entries)); }
