#include "lib/QvNeuron/ns/src/std/nsclosure.h"

#include <cstdlib>
#include <cstring>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/std/nsclosure"

namespace {

const NsClosureParam kVoidReturn = {nullptr, "void"};

void closureEntryRelease(void* p)
{
    auto* entry = static_cast<NsProcDbEntry*>(p);
    ns_closure_destruct(&entry->closure);
    std::free(entry);
}

} // namespace

NsError ns_closure_construct(NsClosure* closure, NsClosureMarshal marshal, const NsClosureParam* params, uint64_t count,
                             const NsClosureParam* ret)
{
    closure->marshal = marshal;
    closure->count = count;
    closure->ret = ret ? *ret : kVoidReturn;
    closure->params = nullptr;
    closure->values = nullptr;
    if (count > 0) {
        closure->params = static_cast<NsClosureParam*>(std::malloc(size_t(count) * sizeof(NsClosureParam)));
        closure->values = static_cast<NsValue*>(std::malloc(size_t(count) * sizeof(NsValue)));
        if (!closure->params || !closure->values) {
            std::free(closure->params);
            std::free(closure->values);
            closure->params = nullptr;
            closure->values = nullptr;
            closure->count = 0;
            return ns_error_nomem();
        }
        for (uint64_t i = 0; i < count; ++i) {
            closure->params[i] = params[i];
            ns_value_construct(&closure->values[i]);
        }
    }
    return 0;
}

void ns_closure_destruct(NsClosure* closure)
{
    for (uint64_t i = 0; i < closure->count; ++i)
        ns_value_destruct(&closure->values[i]);
    std::free(closure->values);
    std::free(closure->params);
    closure->values = nullptr;
    closure->params = nullptr;
    closure->count = 0;
}

NsError ns_closure_invoke(NsClosure* closure, NsValue* values, uint64_t count, NsValue* ret, NsClosureRecord* record)
{
    if (count != closure->count)
        ns_warn(NS_WARNING_LEVEL_CRITICAL, "Invalid number of parameters(%llu instead of %llu) passed to closure.",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(closure->count));
    for (uint64_t i = 0; i < count && i < closure->count; ++i)
        if (!ns_value_is(&values[i], closure->params[i].type))
            ns_warn(NS_WARNING_LEVEL_CRITICAL, "Invalid type passed to closure parameter '%s'.", closure->params[i].name);
    if (!ns_ascii_streq(closure->ret.type, "void") && ret && !ns_value_is(ret, closure->ret.type))
        ns_warn(NS_WARNING_LEVEL_CRITICAL, "Invalid type passed to closure return value '%s'.",
                closure->ret.name ? closure->ret.name : "");
    const NsError result = closure->marshal ? closure->marshal(closure, values, count, ret) : 0;
    if (record) {
        record->ret = closure->ret;
        if (ret)
            ns_value_assign(&record->ret_value, ret);
        else
            ns_value_set_type(&record->ret_value, "void");
        for (uint64_t i = 0; i < record->count; ++i)
            ns_value_destruct(&record->values[i]);
        std::free(record->values);
        std::free(record->params);
        record->values = nullptr;
        record->params = nullptr;
        record->count = 0;
        if (count > 0) {
            auto* params = static_cast<NsClosureParam*>(std::malloc(size_t(count) * sizeof(NsClosureParam)));
            auto* copies = static_cast<NsValue*>(std::malloc(size_t(count) * sizeof(NsValue)));
            if (params && copies) {
                for (uint64_t i = 0; i < count; ++i) {
                    params[i] = i < closure->count ? closure->params[i] : NsClosureParam{nullptr, "<unknown>"};
                    ns_value_construct(&copies[i]);
                    // An owned text is copied, or record and closure would free it twice.
                    if (ns_value_is(&values[i], "nschar[]"))
                        ns_value_set_string(&copies[i], ns_value_get_string(&values[i]));
                    else
                        ns_value_assign(&copies[i], &values[i]);
                }
                record->params = params;
                record->values = copies;
                record->count = count;
            } else {
                std::free(params);
                std::free(copies);
            }
        }
    }
    return result;
}

NsError ns_closure_invoke_va(NsClosure* closure, va_list* args, NsValue* ret, NsClosureRecord* record)
{
    for (uint64_t i = 0; i < closure->count; ++i)
        ns_value_set_va(&closure->values[i], closure->params[i].type, args);
    return ns_closure_invoke(closure, closure->values, closure->count, ret, record);
}

NsError ns_closure_record_construct(NsClosureRecord* record, const char* name, void* user)
{
    record->name = nullptr;
    if (name && !(record->name = ns_ascii_strdup(name)))
        return ns_error_nomem();
    record->params = nullptr;
    record->ret = NsClosureParam{nullptr, "<unknown>"};
    record->values = nullptr;
    ns_value_construct(&record->ret_value);
    record->count = 0;
    record->user = user;
    return 0;
}

void ns_closure_record_destruct(NsClosureRecord* record)
{
    ns_value_destruct(&record->ret_value);
    for (uint64_t i = 0; i < record->count; ++i)
        ns_value_destruct(&record->values[i]);
    std::free(record->values);
    std::free(record->params);
    std::free(record->name);
    record->values = nullptr;
    record->params = nullptr;
    record->name = nullptr;
    record->count = 0;
}

const char* ns_closure_record_name(const NsClosureRecord* record) { return record->name; }

const NsClosureParam* ns_closure_record_param(const NsClosureRecord* record, uint64_t i)
{
    return i < record->count ? &record->params[i] : nullptr;
}

const NsValue* ns_closure_record_value(const NsClosureRecord* record, const char* name)
{
    for (uint64_t i = 0; i < record->count; ++i)
        if (record->params[i].name && ns_ascii_streq(record->params[i].name, name))
            return &record->values[i];
    return nullptr;
}

NsError ns_proc_db_construct(NsProcDb* db)
{
    return ns_hash_table_construct(&db->procs, ns_ascii_hash_key, ns_ascii_streq_key, nullptr, closureEntryRelease);
}

void ns_proc_db_destruct(NsProcDb* db) { ns_hash_table_destruct(&db->procs); }

NsError ns_proc_db_register(NsProcDb* db, const NsProc* proc)
{
    auto* entry = static_cast<NsProcDbEntry*>(std::calloc(1, sizeof(NsProcDbEntry)));
    if (!entry)
        return ns_error_nomem();
    entry->proc = proc;
    NsError e = ns_closure_construct(&entry->closure, proc->no_marshal ? nullptr : proc->marshal, proc->params,
                                     proc->num_params, proc->ret.type ? &proc->ret : nullptr);
    if (ns_error_is_failure(e)) {
        std::free(entry);
        return e;
    }
    e = ns_hash_table_add(&db->procs, const_cast<char*>(proc->name), entry);
    if (ns_error_is_failure(e))
        closureEntryRelease(entry);
    return e;
}

bool ns_proc_db_is_registered(const NsProcDb* db, const char* name)
{
    void* entry = nullptr;
    return ns_hash_table_lookup(&db->procs, name, &entry) && entry;
}

const NsProc* ns_proc_db_lookup(const NsProcDb* db, const char* name)
{
    void* entry = nullptr;
    return ns_hash_table_lookup(&db->procs, name, &entry) && entry ? static_cast<NsProcDbEntry*>(entry)->proc : nullptr;
}

NsError ns_proc_db_run(NsProcDb* db, const char* name, NsValue* ret, NsClosureRecord* record, ...)
{
    void* found = nullptr;
    if (!db || !ns_hash_table_lookup(&db->procs, name, &found) || !found)
        return ns_error_make(NS_ERROR_NOIMP, NS_ERROR_LEVEL_RECOVERABLE);
    auto* entry = static_cast<NsProcDbEntry*>(found);
    va_list args;
    va_start(args, record);
    const NsError e = ns_closure_invoke_va(&entry->closure, &args, ret, record);
    va_end(args);
    return e;
}
