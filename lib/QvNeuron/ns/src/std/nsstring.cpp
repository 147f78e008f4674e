#include "lib/QvNeuron/ns/src/std/nsstring.h"

#include <cstdlib>
#include <cstring>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/std/nsstring"

NsError ns_byte_array_construct(NsByteArray* array, uint64_t size)
{
    array->size = 0;
    array->data = nullptr;
    return ns_byte_array_resize(array, size);
}

NsError ns_byte_array_resize(NsByteArray* array, uint64_t size)
{
    if (size == array->size)
        return 0;
    if (size == 0) {
        std::free(array->data);
        array->data = nullptr;
        array->size = 0;
        return 0;
    }
    if (size > UINT64_MAX - 8)
        return ns_error_nomem();
    void* p = std::realloc(array->data, size_t(size + 8));
    if (!p)
        return ns_error_nomem();
    array->data = static_cast<uint8_t*>(p);
    array->size = size;
    return 0;
}

void ns_byte_array_destruct(NsByteArray* array) { ns_byte_array_resize(array, 0); }

namespace {

NsError stringGrow(NsString* string, uint64_t needed)
{
    uint64_t size = string->buffer.size;
    if (size >= needed)
        return 0;
    uint64_t next = size ? size : 1;
    while (next < needed) {
        if (next > UINT64_MAX / 2)
            return ns_error_nomem();
        next *= 2;
    }
    return ns_byte_array_resize(&string->buffer, next);
}

} // namespace

void ns_string_construct(NsString* string)
{
    string->length = 0;
    NsError error;
    ns_verify_call(error, ns_byte_array_construct(&string->buffer, 0));
}

NsError ns_string_construct_ex(NsString* string, uint64_t capacity, const char* text)
{
    ns_string_construct(string);
    NsError e = 0;
    if (text)
        e = ns_string_set(string, text);
    else if (capacity > 0) {
        e = stringGrow(string, capacity);
        // Room without text reads as the empty text, never as whatever the allocator left.
        if (!ns_error_is_failure(e))
            string->buffer.data[0] = 0;
    }
    if (ns_error_is_failure(e))
        ns_byte_array_resize(&string->buffer, 0);
    return e;
}

NsError ns_string_construct_init(NsString* string, const char* text) { return ns_string_construct_ex(string, 0, text); }

void ns_string_destruct(NsString* string)
{
    ns_byte_array_resize(&string->buffer, 0);
    string->length = 0;
}

const char* ns_string_get(const NsString* string)
{
    return string->buffer.size ? reinterpret_cast<const char*>(string->buffer.data) : nullptr;
}

NsError ns_string_set(NsString* string, const char* text)
{
    const uint64_t n = std::strlen(text) + 1;
    const NsError e = stringGrow(string, n);
    if (ns_error_is_failure(e))
        return e;
    std::memmove(string->buffer.data, text, size_t(n));
    string->length = n;
    return 0;
}

NsError ns_string_insert(NsString* string, uint64_t position, const char* text)
{
    // A string never set (no buffer, or room made without text) holds no terminator to move yet.
    if (string->buffer.size == 0 || string->length == 0) {
        const NsError e = ns_string_set(string, "");
        if (ns_error_is_failure(e))
            return e;
    }
    const uint64_t k = std::strlen(text);
    if (position >= string->length)
        position = string->length ? string->length - 1 : 0;
    // The text may live inside the string itself.
    char* copy = ns_ascii_strdup(text);
    if (!copy)
        return ns_error_nomem();
    const NsError e = stringGrow(string, string->length + k);
    if (ns_error_is_failure(e)) {
        std::free(copy);
        return e;
    }
    char* chars = reinterpret_cast<char*>(string->buffer.data);
    std::memmove(chars + position + k, chars + position, size_t(string->length - position));
    std::memcpy(chars + position, copy, size_t(k));
    std::free(copy);
    string->length += k;
    return 0;
}

NsError ns_string_append(NsString* string, const char* text)
{
    return ns_string_insert(string, string->length >= 1 ? string->length - 1 : 0, text);
}

void ns_string_upper(NsString* string)
{
    if (string->buffer.size)
        ns_ascii_strupper(reinterpret_cast<char*>(string->buffer.data));
}

NsError ns_string_format(NsString* string, const char* format, ...)
{
    if (string->buffer.size == 0) {
        const NsError e = ns_byte_array_resize(&string->buffer, 1);
        if (ns_error_is_failure(e))
            return e;
    }
    for (;;) {
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(reinterpret_cast<char*>(string->buffer.data), size_t(string->buffer.size), format, args);
        va_end(args);
        if (n < 0)
            return ns_error_from_errno();
        if (uint64_t(n) + 1 <= string->buffer.size) {
            string->length = uint64_t(n) + 1;
            return 0;
        }
        const NsError e = ns_byte_array_resize(&string->buffer, string->buffer.size * 2);
        if (ns_error_is_failure(e))
            return e;
    }
}

uint64_t ns_ascii_strlen(const char* s)
{
    uint64_t n = 0;
    while (s[n])
        ++n;
    return n;
}

uint64_t ns_ascii_strsize(const char* s) { return ns_ascii_strlen(s) + 1; }

char* ns_ascii_strchr(const char* s, int c)
{
    for (; *s; ++s)
        if (*s == char(c))
            return const_cast<char*>(s);
    return nullptr;
}

char* ns_ascii_strrchr(const char* s, int c)
{
    if (char(c) == 0)
        return nullptr;
    const char* last = nullptr;
    for (; *s; ++s)
        if (*s == char(c))
            last = s;
    return const_cast<char*>(last);
}

char* ns_ascii_strcat(char* d, const char* s)
{
    ns_ascii_strcpy(d + ns_ascii_strlen(d), s);
    return d;
}

char* ns_ascii_strstr(const char* h, const char* n)
{
    if (!*n)
        return const_cast<char*>(h);
    if (!*h)
        return nullptr;
    const uint64_t k = ns_ascii_strlen(n);
    for (; *h; ++h)
        if (ns_ascii_strneq(h, n, k))
            return const_cast<char*>(h);
    return nullptr;
}

char* ns_ascii_strcpy(char* d, const char* s)
{
    char* out = d;
    while ((*out++ = *s++))
        ;
    return d;
}

char* ns_ascii_strncpy(char* d, const char* s, uint64_t n)
{
    uint64_t i = 0;
    for (; i < n && s[i]; ++i)
        d[i] = s[i];
    for (; i < n; ++i)
        d[i] = 0;
    return d;
}

int ns_ascii_strcmp(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return int(static_cast<unsigned char>(*a)) - int(static_cast<unsigned char>(*b));
}

bool ns_ascii_streq(const char* a, const char* b) { return ns_ascii_strcmp(a, b) == 0; }

namespace {
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
} // namespace

bool ns_ascii_strieq(const char* a, const char* b)
{
    while (*a && asciiLower(*a) == asciiLower(*b)) {
        ++a;
        ++b;
    }
    return asciiLower(*a) == asciiLower(*b);
}

bool ns_ascii_strneq(const char* a, const char* b, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return false;
        if (!a[i])
            return true;
    }
    return true;
}

bool ns_ascii_strnieq(const char* a, const char* b, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
        if (!a[i])
            return true;
    }
    return true;
}

char* ns_ascii_strlower(char* s)
{
    for (char* p = s; *p; ++p)
        *p = asciiLower(*p);
    return s;
}

char* ns_ascii_strupper(char* s)
{
    for (char* p = s; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = char(*p - 'a' + 'A');
    return s;
}

bool ns_ascii_isupper(int c) { return c >= 'A' && c <= 'Z'; }
bool ns_ascii_islower(int c) { return c >= 'a' && c <= 'z'; }
bool ns_ascii_isdigit(int c) { return c >= '0' && c <= '9'; }
bool ns_ascii_isxdigit(int c) { return ns_ascii_isdigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool ns_ascii_isspace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char* ns_ascii_strdup(const char* s)
{
    const uint64_t n = ns_ascii_strsize(s);
    char* d = static_cast<char*>(std::malloc(size_t(n)));
    if (d)
        std::memcpy(d, s, size_t(n));
    return d;
}

uint32_t ns_ascii_hash(const char* s)
{
    uint32_t h = 0;
    for (; *s; ++s) {
        h = (h << 4) + uint32_t(int32_t(static_cast<signed char>(*s)));
        const uint32_t g = h & 0xF0000000u;
        if (g)
            h = (h ^ (g >> 24)) & ~g;
    }
    return h;
}

uint64_t ns_ascii_hash_key(const void* key) { return ns_ascii_hash(static_cast<const char*>(key)); }
bool ns_ascii_streq_key(const void* a, const void* b)
{
    return ns_ascii_streq(static_cast<const char*>(a), static_cast<const char*>(b));
}

uint64_t ns_ascii_strinsert(char* s, uint64_t i, char c)
{
    const uint64_t n = ns_ascii_strlen(s);
    std::memmove(s + i + 1, s + i, size_t(n - i + 1));
    s[i] = c;
    return i;
}

char* ns_ascii_strncpy_tabs(char* d, const char* s, uint64_t max, uint64_t width)
{
    if (max == 0)
        return d;
    uint64_t written = 0;
    for (; written < max; ++s) {
        if (!*s) {
            d[written] = 0;
            return d;
        }
        if (*s == '\t') {
            if (width == 0)
                continue;
            for (uint64_t k = 0; k < width && written < max; ++k)
                d[written++] = ' ';
        } else {
            d[written++] = *s;
        }
    }
    return d;
}

namespace {

// Inserts thousands separators into the leading run of digits of text.
void insertSeparators(char* text)
{
    uint64_t digits = 0;
    while (ns_ascii_isdigit(text[digits]))
        ++digits;
    for (int64_t at = int64_t(digits) - 3; at > 0; at -= 3)
        ns_ascii_strinsert(text, uint64_t(at), ',');
}

} // namespace

void ns_bytes_to_string(uint64_t bytes, char* buffer, uint64_t size)
{
    ns_bytes_to_string_ex(bytes, buffer, size, ~0u);
}

void ns_bytes_to_string_ex(uint64_t bytes, char* buffer, uint64_t size, uint32_t flags)
{
    if (size == 0)
        return;
    char text[128];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(bytes));
        insertSeparators(text);
    } else {
        double divisor = 1024.0;
        const char* unit = "KB";
        if (bytes >= 1073741824ull) {
            divisor = 1073741824.0;
            unit = "GB";
        } else if (bytes >= 1048576ull) {
            divisor = 1048576.0;
            unit = "MB";
        }
        std::snprintf(text, sizeof text, "%.1f", double(bytes) / divisor);
        insertSeparators(text);
        ns_ascii_strcat(text, " ");
        ns_ascii_strcat(text, unit);
        if (flags & NS_BYTES_TO_STRING_EXACT) {
            char exact[48];
            std::snprintf(exact, sizeof exact, "%llu", static_cast<unsigned long long>(bytes));
            insertSeparators(exact);
            ns_ascii_strcat(text, " (");
            ns_ascii_strcat(text, exact);
            ns_ascii_strcat(text, ")");
        }
    }
    ns_ascii_strncpy(buffer, text, size - 1);
    buffer[size - 1] = 0;
}
