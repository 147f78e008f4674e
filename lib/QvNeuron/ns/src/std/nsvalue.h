#pragma once
// Typed values and the process-wide registry of value types.
//
// A value is a type name and 16 bytes of storage. Types are registered once by name with their
// size, init, finalize and argument reader (which takes one argument from a C argument list, with
// C's default promotions). The registry's mutex is not recursive: readers run with it held.

#include "lib/QvNeuron/ns/src/std/nshash.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"

#include <cstdarg>
#include <cstdint>

struct NsValue {
    const char* type;
    alignas(8) uint8_t storage[16];
};

using NsValueFunc = void (*)(NsValue* value);
using NsValueArgFunc = void (*)(NsValue* value, va_list* args);

struct NsValueType {
    uint64_t size;
    NsValueFunc init;
    NsValueFunc finalize;
    NsValueArgFunc arg;
    char name[64];
};

NsError ns_value_db_init();
void ns_value_db_finalize();
bool ns_value_db_is_init();
NsMutex* ns_value_db_mutex();
NsHashTable* ns_value_db();
NsError ns_value_register(const char* name, uint64_t size, NsValueFunc init, NsValueFunc finalize, NsValueArgFunc reader);
NsError ns_value_register_builtins();
// A pointer-sized type whose reader takes one pointer argument.
NsError ns_value_register_pointer_type(const char* name);
bool ns_value_is_registered(const char* name);
bool ns_value_is_registered_unsync(const char* name);
// The registered size of a type, 0 when it is not registered.
uint64_t ns_value_type_size(const char* name);

void ns_value_construct(NsValue* value);
void ns_value_construct_type(NsValue* value, const char* name);
void ns_value_set_type(NsValue* value, const char* name);
void ns_value_destruct(NsValue* value);
bool ns_value_is(const NsValue* value, const char* name);
void ns_value_set(NsValue* value, const char* name, const void* source);
void ns_value_set_unsync(NsValue* value, const char* name, const void* source);
void ns_value_set_va(NsValue* value, const char* name, va_list* args);
void ns_value_assign(NsValue* destination, const NsValue* source);
inline void* ns_value_arg(NsValue* value) { return value->storage; }
inline const void* ns_value_arg(const NsValue* value) { return value->storage; }

int32_t ns_value_get_int(const NsValue* value);
void ns_value_set_int(NsValue* value, int32_t n);
bool ns_value_get_boolean(const NsValue* value);
void ns_value_set_boolean(NsValue* value, bool b);
float ns_value_get_float(const NsValue* value);
void ns_value_set_float(NsValue* value, float f);
double ns_value_get_double(const NsValue* value);
void ns_value_set_double(NsValue* value, double d);
void* ns_value_get_pointer(const NsValue* value);
void ns_value_set_pointer(NsValue* value, void* p);
const char* ns_value_get_string(const NsValue* value);
void ns_value_set_string(NsValue* value, const char* text);
uint64_t ns_value_get_size(const NsValue* value);
uint32_t ns_value_get_enum(const NsValue* value);
uint64_t ns_value_get_ulong(const NsValue* value);

template <typename T>
T* ns_value_get_pointer_as(const NsValue* value)
{
    return static_cast<T*>(ns_value_get_pointer(value));
}
