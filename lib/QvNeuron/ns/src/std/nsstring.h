#pragma once
// Growable byte buffers, growable strings and the library's own ASCII text functions.
//
// A byte array always allocates 8 bytes beyond its size, so readers may look past its end. A
// string's buffer doubles when it grows and never shrinks; its length counts the terminator.

#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <cstddef>
#include <cstdint>

struct NsByteArray {
    uint64_t size;
    uint8_t* data;
};

NsError ns_byte_array_construct(NsByteArray* array, uint64_t size);
NsError ns_byte_array_resize(NsByteArray* array, uint64_t size);
void ns_byte_array_destruct(NsByteArray* array);
inline uint8_t* ns_byte_array_begin(const NsByteArray* array) { return array->data; }
inline uint64_t ns_byte_array_size(const NsByteArray* array) { return array->size; }

struct NsString {
    NsByteArray buffer;
    uint64_t length;
};

void ns_string_construct(NsString* string);
NsError ns_string_construct_ex(NsString* string, uint64_t capacity, const char* text);
NsError ns_string_construct_init(NsString* string, const char* text);
void ns_string_destruct(NsString* string);
const char* ns_string_get(const NsString* string);
NsError ns_string_set(NsString* string, const char* text);
NsError ns_string_insert(NsString* string, uint64_t position, const char* text);
NsError ns_string_append(NsString* string, const char* text);
void ns_string_upper(NsString* string);
NsError ns_string_format(NsString* string, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline uint64_t ns_string_capacity(const NsString* string) { return string->buffer.size; }

uint64_t ns_ascii_strlen(const char* s);
uint64_t ns_ascii_strsize(const char* s);
char* ns_ascii_strchr(const char* s, int c);
char* ns_ascii_strrchr(const char* s, int c);
char* ns_ascii_strcat(char* d, const char* s);
char* ns_ascii_strstr(const char* h, const char* n);
char* ns_ascii_strcpy(char* d, const char* s);
char* ns_ascii_strncpy(char* d, const char* s, uint64_t n);
int ns_ascii_strcmp(const char* a, const char* b);
bool ns_ascii_streq(const char* a, const char* b);
bool ns_ascii_strieq(const char* a, const char* b);
bool ns_ascii_strneq(const char* a, const char* b, uint64_t n);
bool ns_ascii_strnieq(const char* a, const char* b, uint64_t n);
char* ns_ascii_strlower(char* s);
char* ns_ascii_strupper(char* s);
bool ns_ascii_isupper(int c);
bool ns_ascii_islower(int c);
bool ns_ascii_isdigit(int c);
bool ns_ascii_isxdigit(int c);
bool ns_ascii_isspace(int c);
char* ns_ascii_strdup(const char* s);
uint32_t ns_ascii_hash(const char* s);
uint64_t ns_ascii_strinsert(char* s, uint64_t i, char c);
char* ns_ascii_strncpy_tabs(char* d, const char* s, uint64_t max, uint64_t width);

// Hash and equality in the form the tables take (keys are texts).
uint64_t ns_ascii_hash_key(const void* key);
bool ns_ascii_streq_key(const void* a, const void* b);

enum : uint32_t { NS_BYTES_TO_STRING_EXACT = 1 };
void ns_bytes_to_string(uint64_t bytes, char* buffer, uint64_t size);
void ns_bytes_to_string_ex(uint64_t bytes, char* buffer, uint64_t size, uint32_t flags);
