#include "lib/QvNeuron/ns/src/std/nsvalue.h"

#include <cstdlib>
#include <cstring>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/std/nsvalue"

namespace {

const char* const kUnknownType = "<unknown>";
NsHashTable valueDb;
bool _ns_value_db_did_init = false;
NsMutex valueDbMutex;

struct ValueLock {
    ValueLock()
    {
        if (ns_mutex_is_constructed(&valueDbMutex))
            ns_mutex_lock(&valueDbMutex);
    }
    ~ValueLock()
    {
        if (ns_mutex_is_constructed(&valueDbMutex))
            ns_mutex_unlock(&valueDbMutex);
    }
};

NsValueType* findType(const char* name)
{
    void* t = nullptr;
    if (!_ns_value_db_did_init || !ns_hash_table_lookup(&valueDb, name, &t))
        return nullptr;
    return static_cast<NsValueType*>(t);
}

void valueFreeType(void* t) { std::free(t); }

void valueTextRelease(NsValue* value)
{
    char* text = nullptr;
    std::memcpy(&text, value->storage, sizeof text);
    std::free(text);
    std::memset(value->storage, 0, sizeof value->storage);
}

void valueReadInteger(NsValue* value, va_list* args)
{
    // Every integer and pointer argument occupies one 64-bit slot; the type keeps its low bytes.
    const uint64_t word = va_arg(*args, uint64_t);
    ns_value_set_unsync(value, value->type, &word);
}

void valueReadFloat(NsValue* value, va_list* args)
{
    const float f = float(va_arg(*args, double));
    ns_value_set_unsync(value, value->type, &f);
}

void valueReadDouble(NsValue* value, va_list* args)
{
    const double d = va_arg(*args, double);
    ns_value_set_unsync(value, value->type, &d);
}

void valueReadText(NsValue* value, va_list* args)
{
    const char* text = va_arg(*args, const char*);
    char* copy = text ? ns_ascii_strdup(text) : nullptr;
    ns_value_set_unsync(value, value->type, &copy);
}

void valueReadPointer(NsValue* value, va_list* args)
{
    void* p = va_arg(*args, void*);
    ns_value_set_unsync(value, value->type, &p);
}

struct BuiltinType {
    const char* name;
    uint64_t size;
    NsValueArgFunc reader;
};

const BuiltinType kBuiltinTypes[56] = {
    {"nschar", 1, valueReadInteger},
    {"nschar*", 8, valueReadInteger},
    {"nsuchar", 1, valueReadInteger},
    {"nsuchar*", 8, valueReadInteger},
    {"nsshort", 2, valueReadInteger},
    {"nsshort*", 8, valueReadInteger},
    {"nsushort", 2, valueReadInteger},
    {"nsushort*", 8, valueReadInteger},
    {"nsint", 4, valueReadInteger},
    {"nsint*", 8, valueReadInteger},
    {"nsuint", 4, valueReadInteger},
    {"nsuint*", 8, valueReadInteger},
    {"nslong", 8, valueReadInteger},
    {"nslong*", 8, valueReadInteger},
    {"nsulong", 8, valueReadInteger},
    {"nsulong*", 8, valueReadInteger},
    {"nsfloat", 4, valueReadFloat},
    {"nsfloat*", 8, valueReadInteger},
    {"nsdouble", 8, valueReadDouble},
    {"nsdouble*", 8, valueReadInteger},
    {"nspointer", 8, valueReadInteger},
    {"nsconstpointer", 8, valueReadInteger},
    {"nsboolean", 4, valueReadInteger},
    {"nsboolean*", 8, valueReadInteger},
    {"nssize", 8, valueReadInteger},
    {"nssize*", 8, valueReadInteger},
    {"nsenum", 4, valueReadInteger},
    {"nsenum*", 8, valueReadInteger},
    {"nslonglong", 8, valueReadInteger},
    {"nslonglong*", 8, valueReadInteger},
    {"nsulonglong", 8, valueReadInteger},
    {"nsulonglong*", 8, valueReadInteger},
    {"nsint8", 1, valueReadInteger},
    {"nsint8*", 8, valueReadInteger},
    {"nsuint8", 1, valueReadInteger},
    {"nsuint8*", 8, valueReadInteger},
    {"nsint16", 2, valueReadInteger},
    {"nsint16*", 8, valueReadInteger},
    {"nsuint16", 2, valueReadInteger},
    {"nsuint16*", 8, valueReadInteger},
    {"nsint32", 4, valueReadInteger},
    {"nsint32*", 8, valueReadInteger},
    {"nsuint32", 4, valueReadInteger},
    {"nsuint32*", 8, valueReadInteger},
    {"nsfloat32", 4, valueReadFloat},
    {"nsfloat32*", 8, valueReadInteger},
    {"nsfloat64", 8, valueReadDouble},
    {"nsfloat64*", 8, valueReadInteger},
    {"nsint64", 8, valueReadInteger},
    {"nsint64*", 8, valueReadInteger},
    {"nsuint64", 8, valueReadInteger},
    {"nsuint64*", 8, valueReadInteger},
    {"<unknown>", 0, nullptr},
    {"void", 0, nullptr},
    {"NsFunc", 8, valueReadInteger},
    {"nschar[]", 8, valueReadText},
};

// Releases the current contents, keeping the lock only around each lookup and its use.
void releaseContents(NsValue* value)
{
    NsValueFunc finalize = nullptr;
    {
        ValueLock lock;
        NsValueType* type = findType(value->type);
        // The console names the lookup that failed, as it does for the library's other tables.
        ns_verify_as(type != nullptr, "ns_hash_table_lookup( ns_value_db(), ( nschar* )name, &type )");
        finalize = type ? type->finalize : nullptr;
    }
    if (finalize)
        finalize(value);
}

} // namespace

NsError ns_value_db_init()
{
    if (!ns_verify(! _ns_value_db_did_init))
        return 0;
    const NsError e = ns_hash_table_construct(&valueDb, ns_ascii_hash_key, ns_ascii_streq_key, nullptr, valueFreeType);
    if (!ns_error_is_failure(e))
        _ns_value_db_did_init = true;
    return e;
}

void ns_value_db_finalize()
{
    if (_ns_value_db_did_init)
        ns_hash_table_destruct(&valueDb);
    _ns_value_db_did_init = false;
}

bool ns_value_db_is_init() { return _ns_value_db_did_init; }
NsMutex* ns_value_db_mutex() { return &valueDbMutex; }
NsHashTable* ns_value_db() { return &valueDb; }

NsError ns_value_register(const char* name, uint64_t size, NsValueFunc init, NsValueFunc finalize, NsValueArgFunc reader)
{
    ValueLock lock;
    if (!_ns_value_db_did_init)
        return ns_error_make(NS_ERROR_INVAL, NS_ERROR_LEVEL_CRITICAL);
    if (findType(name))
        return 0;
    if (!ns_verify(size <= 16) || ns_ascii_strlen(name) > 63)
        return ns_error_inval();
    auto* type = static_cast<NsValueType*>(std::calloc(1, sizeof(NsValueType)));
    if (!type)
        return ns_error_nomem();
    type->size = size;
    type->init = init;
    type->finalize = finalize;
    type->arg = reader;
    ns_ascii_strcpy(type->name, name);
    const NsError e = ns_hash_table_add(&valueDb, type->name, type);
    if (ns_error_is_failure(e))
        std::free(type);
    return e;
}

NsError ns_value_register_builtins()
{
    for (const BuiltinType& b : kBuiltinTypes) {
        const bool text = ns_ascii_streq(b.name, "nschar[]");
        const NsError e = ns_value_register(b.name, b.size, text ? valueTextRelease : nullptr,
                                            text ? valueTextRelease : nullptr, b.reader);
        if (ns_error_is_failure(e))
            return e;
    }
    return 0;
}

NsError ns_value_register_pointer_type(const char* name) { return ns_value_register(name, 8, nullptr, nullptr, valueReadPointer); }

bool ns_value_is_registered(const char* name)
{
    ValueLock lock;
    return findType(name) != nullptr;
}

bool ns_value_is_registered_unsync(const char* name) { return findType(name) != nullptr; }

uint64_t ns_value_type_size(const char* name)
{
    ValueLock lock;
    const NsValueType* t = findType(name);
    return t ? t->size : 0;
}

void ns_value_construct(NsValue* value)
{
    value->type = kUnknownType;
    std::memset(value->storage, 0, sizeof value->storage);
}

void ns_value_construct_type(NsValue* value, const char* name)
{
    ns_value_construct(value);
    ns_value_set_type(value, name);
}

void ns_value_set_type(NsValue* value, const char* name)
{
    if (!ns_verify_details(ns_value_is_registered( name ), name))
        return;
    releaseContents(value);
    NsValueFunc init = nullptr;
    {
        ValueLock lock;
        NsValueType* type = findType(name);
        value->type = type->name;
        init = type->init;
    }
    if (init)
        init(value);
}

void ns_value_destruct(NsValue* value)
{
    if (value->type != kUnknownType)
        releaseContents(value);
    value->type = kUnknownType;
}

bool ns_value_is(const NsValue* value, const char* name) { return ns_ascii_streq(value->type, name); }

void ns_value_set_unsync(NsValue* value, const char* name, const void* source)
{
    NsValueType* old = findType(value->type);
    // The reader stores into a value whose type already is `name`; its old contents are not
    // released here, since readers only ever fill values fresh from ns_value_set_va.
    if (old && old->finalize && value->type != name && !ns_ascii_streq(value->type, name))
        old->finalize(value);
    NsValueType* type = findType(name);
    if (!type)
        return;
    value->type = type->name;
    std::memcpy(value->storage, source, size_t(type->size));
}

namespace {

// Releases the old contents, then installs the registered type and fills the storage under the lock.
template <typename Fill>
void valueInstall(NsValue* value, const char* name, Fill fill)
{
    if (!ns_verify_details(ns_value_is_registered( name ), name))
        return;
    releaseContents(value);
    ValueLock lock;
    NsValueType* type = findType(name);
    value->type = type->name;
    fill(type);
}

} // namespace

void ns_value_set(NsValue* value, const char* name, const void* source)
{
    valueInstall(value, name, [&](const NsValueType* type) { std::memcpy(value->storage, source, size_t(type->size)); });
}

void ns_value_set_va(NsValue* value, const char* name, va_list* args)
{
    valueInstall(value, name, [&](const NsValueType* type) {
        std::memset(value->storage, 0, sizeof value->storage);
        if (type->arg)
            type->arg(value, args);
    });
}

void ns_value_assign(NsValue* destination, const NsValue* source)
{
    if (destination == source)
        return;
    releaseContents(destination);
    ValueLock lock;
    NsValueType* type = findType(source->type);
    destination->type = type ? type->name : kUnknownType;
    std::memcpy(destination->storage, source->storage, type ? size_t(type->size) : 0);
}

namespace {

template <typename T>
T valueRead(const NsValue* value)
{
    T v;
    std::memcpy(&v, value->storage, sizeof v);
    return v;
}

} // namespace

int32_t ns_value_get_int(const NsValue* value) { return valueRead<int32_t>(value); }

void ns_value_set_int(NsValue* value, int32_t n) { ns_value_set(value, "nsint", &n); }

bool ns_value_get_boolean(const NsValue* value) { return valueRead<int32_t>(value) != 0; }

void ns_value_set_boolean(NsValue* value, bool b)
{
    const int32_t n = b ? 1 : 0;
    ns_value_set(value, "nsboolean", &n);
}

float ns_value_get_float(const NsValue* value) { return valueRead<float>(value); }

void ns_value_set_float(NsValue* value, float f) { ns_value_set(value, "nsfloat", &f); }

double ns_value_get_double(const NsValue* value) { return valueRead<double>(value); }

void ns_value_set_double(NsValue* value, double d) { ns_value_set(value, "nsdouble", &d); }

void* ns_value_get_pointer(const NsValue* value) { return valueRead<void*>(value); }

void ns_value_set_pointer(NsValue* value, void* p) { ns_value_set(value, "nspointer", &p); }

const char* ns_value_get_string(const NsValue* value) { return static_cast<const char*>(ns_value_get_pointer(value)); }

void ns_value_set_string(NsValue* value, const char* text)
{
    char* copy = text ? ns_ascii_strdup(text) : nullptr;
    ns_value_set(value, "nschar[]", &copy);
}

uint64_t ns_value_get_size(const NsValue* value) { return valueRead<uint64_t>(value); }

uint64_t ns_value_get_ulong(const NsValue* value) { return ns_value_get_size(value); }

uint32_t ns_value_get_enum(const NsValue* value) { return valueRead<uint32_t>(value); }
