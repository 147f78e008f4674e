#pragma once
// Closures over typed parameter lists and the registry of procedures run by name.
//
// A procedure is described once by a static NsProc; the registry turns it into a closure that
// reads ordinary C arguments into typed values in parameter order, checks their number and types
// (mismatches are warnings) and hands them to the procedure's marshal function.

#include "lib/QvNeuron/ns/src/std/nsvalue.h"

#include <cstdarg>
#include <cstdint>

struct NsClosureParam {
    const char* name;
    const char* type;
};

struct NsClosure;
using NsClosureMarshal = NsError (*)(NsClosure* closure, NsValue* values, uint64_t count, NsValue* ret);

struct NsProc {
    const char* name;
    const char* title;
    const char* version;
    const char* description;
    const char* reserved1;
    const char* reserved2;
    int32_t no_marshal;
    const NsClosureParam* params;
    uint64_t num_params;
    NsClosureParam ret;
    NsClosureMarshal marshal;
};

struct NsClosure {
    NsClosureMarshal marshal;
    NsClosureParam* params;
    NsClosureParam ret;
    NsValue* values;
    uint64_t count;
};

struct NsClosureRecord {
    char* name;
    NsClosureParam* params;
    NsClosureParam ret;
    NsValue* values;
    NsValue ret_value;
    uint64_t count;
    void* user;
};

NsError ns_closure_construct(NsClosure* closure, NsClosureMarshal marshal, const NsClosureParam* params, uint64_t count,
                             const NsClosureParam* ret);
void ns_closure_destruct(NsClosure* closure);
NsError ns_closure_invoke(NsClosure* closure, NsValue* values, uint64_t count, NsValue* ret, NsClosureRecord* record);
NsError ns_closure_invoke_va(NsClosure* closure, va_list* args, NsValue* ret, NsClosureRecord* record);

NsError ns_closure_record_construct(NsClosureRecord* record, const char* name, void* user);
void ns_closure_record_destruct(NsClosureRecord* record);
const char* ns_closure_record_name(const NsClosureRecord* record);
const NsClosureParam* ns_closure_record_param(const NsClosureRecord* record, uint64_t i);
const NsValue* ns_closure_record_value(const NsClosureRecord* record, const char* name);
inline uint64_t ns_closure_record_size(const NsClosureRecord* record) { return record->count; }

struct NsProcDb {
    NsHashTable procs;
};

struct NsProcDbEntry {
    const NsProc* proc;
    NsClosure closure;
};

NsError ns_proc_db_construct(NsProcDb* db);
void ns_proc_db_destruct(NsProcDb* db);
NsError ns_proc_db_register(NsProcDb* db, const NsProc* proc);
bool ns_proc_db_is_registered(const NsProcDb* db, const char* name);
const NsProc* ns_proc_db_lookup(const NsProcDb* db, const char* name);
// An unregistered name gives (81, 2) and runs nothing.
NsError ns_proc_db_run(NsProcDb* db, const char* name, NsValue* ret, NsClosureRecord* record, ...);
