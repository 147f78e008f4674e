#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include "lib/QvNeuron/ns/src/std/nsutil.h"
#include "lib/QvNeuron/ns/src/std/nsvalue.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/std/nsfile"

namespace {

const char* fileModeText(uint64_t mode)
{
    switch (mode) {
    case 1: return "r";
    case 2: return "w";
    case 10: return "w";
    case 6: return "a";
    case 3: return "r+";
    case 11: return "w+";
    case 7: return "a+";
    case 17: return "rb";
    case 18: return "wb";
    case 26: return "wb";
    case 22: return "ab";
    case 19: return "r+b";
    case 27: return "w+b";
    case 23: return "a+b";
    default: return nullptr;
    }
}

} // namespace

void ns_file_construct(NsFile* file)
{
    file->stream = nullptr;
    file->mode = 0;
}

void ns_file_destruct(NsFile* file) { ns_file_close(file); }

NsError ns_file_open(NsFile* file, const char* name, uint64_t mode)
{
    const char* text = fileModeText(mode);
    if (!text)
        return ns_error_make(NS_ERROR_INVAL, NS_ERROR_LEVEL_CRITICAL);
    FILE* stream = nullptr;
    const NsError e = ns_platform_fopen(&stream, name, text);
    if (ns_error_is_failure(e))
        return e;
    file->stream = stream;
    file->mode = mode;
    return 0;
}

NsError ns_file_close(NsFile* file)
{
    if (!file->stream)
        return 0;
    // The stream is gone after fclose whatever it answers: closing it again would free it twice.
    FILE* stream = file->stream;
    file->stream = nullptr;
    file->mode = 0;
    return ns_platform_fclose(stream);
}

bool ns_file_is_open(const NsFile* file) { return file->stream != nullptr; }

// A closed file answers as a closed descriptor would, instead of handing the C library a null stream.
static NsError fileNotOpen(uint64_t* items = nullptr)
{
    if (items)
        *items = 0;
    return ns_error_from_errno_value(EBADF);
}

NsError ns_file_read(NsFile* file, void* buffer, uint64_t size, uint64_t count, uint64_t* items)
{
    if (!file->stream)
        return fileNotOpen(items);
    return ns_platform_fread(file->stream, buffer, size, count, items);
}

NsError ns_file_write(NsFile* file, const void* buffer, uint64_t size, uint64_t count, uint64_t* items)
{
    if (!file->stream)
        return fileNotOpen(items);
    return ns_platform_fwrite(file->stream, buffer, size, count, items);
}

NsError ns_file_vprint(NsFile* file, const char* format, va_list args)
{
    if (!file->stream)
        return fileNotOpen();
    return ns_platform_vfprint(file->stream, format, args);
}

NsError ns_file_print(NsFile* file, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const NsError e = ns_file_vprint(file, format, args);
    va_end(args);
    return e;
}

NsError ns_file_flush(NsFile* file) { return file->stream ? ns_platform_fflush(file->stream) : fileNotOpen(); }
NsError ns_file_seek(NsFile* file, uint64_t distance, bool forward, int origin)
{
    return file->stream ? ns_platform_fseek(file->stream, distance, forward, origin) : fileNotOpen();
}
NsError ns_file_tell(NsFile* file, uint64_t* position)
{
    return file->stream ? ns_platform_ftell(file->stream, position) : fileNotOpen();
}
NsError ns_file_size(NsFile* file, uint64_t* size)
{
    return file->stream ? ns_platform_filelength(file->stream, size) : fileNotOpen();
}

// After a CR: an LF with it belongs to the same line end, anything else to the next line.
static NsError fileAfterCarriageReturn(FILE* stream, bool* eof)
{
    int d = 0;
    const NsError e = ns_platform_getc(stream, &d);
    if (ns_error_is_failure(e))
        return e;
    if (d == -1)
        *eof = true;
    else if (d != '\n')
        ns_platform_ungetc(stream, d);
    return 0;
}

NsError ns_file_read_line_chars(NsFile* file, bool (*put)(void* user, char c), void* user, bool* eof, bool* stopped)
{
    *eof = false;
    *stopped = false;
    if (!file->stream)
        return fileNotOpen();
    for (;;) {
        int c = 0;
        NsError e = ns_platform_getc(file->stream, &c);
        if (ns_error_is_failure(e))
            return e;
        if (c == -1) {
            *eof = true;
            return 0;
        }
        if (c == '\n')
            return 0;
        if (c == '\r')
            return fileAfterCarriageReturn(file->stream, eof);
        if (!put(user, char(c))) {
            ns_platform_ungetc(file->stream, c);
            *stopped = true;
            return 0;
        }
    }
}

NsError ns_file_readline(NsFile* file, char* buffer, uint64_t max, bool* eof)
{
    *eof = false;
    if (max == 0)
        return 0;
    buffer[0] = 0;
    if (!file->stream)
        return fileNotOpen();
    // A full buffer ends the call before the next character is read, even when that is the line
    // end: the end then comes back as an empty line from the next call. A line of max characters
    // reads as two pieces as every longer line does, and the readers number the pieces alike.
    uint64_t n = 0;
    for (;;) {
        int c = 0;
        const NsError e = ns_platform_getc(file->stream, &c);
        if (ns_error_is_failure(e) || c == -1 || c == '\n' || c == '\r') {
            buffer[n] = 0;
            if (ns_error_is_failure(e))
                return e;
            *eof = c == -1;
            return c == '\r' ? fileAfterCarriageReturn(file->stream, eof) : 0;
        }
        buffer[n++] = char(c);
        if (n == max) {
            buffer[n] = 0;
            return 0;
        }
    }
}

uint64_t ns_file_mode_from_string(const char* text)
{
    static const struct {
        const char* text;
        uint64_t mode;
    } modes[] = {{"r", 1},   {"w", 2},   {"a", 6},    {"rb", 17},  {"wb", 18},  {"ab", 22},
                 {"r+", 3},  {"w+", 11}, {"a+", 7},   {"r+b", 19}, {"w+b", 27}, {"a+b", 23}};
    for (const auto& m : modes)
        if (ns_ascii_streq(text, m.text))
            return m.mode;
    return 0;
}

NsError ns_file_register_value() { return ns_value_register_pointer_type("NsFile*"); }
NsFile* ns_value_get_file(const NsValue* value) { return ns_value_get_pointer_as<NsFile>(value); }

NsError ns_remove(const char* path) { return std::remove(path) == 0 ? 0 : ns_error_from_errno(); }

NsError ns_platform_fopen(FILE** handle, const char* name, const char* mode)
{
    *handle = std::fopen(name, mode);
    return *handle ? 0 : ns_error_from_errno();
}

NsError ns_platform_fclose(FILE* stream) { return std::fclose(stream) == 0 ? 0 : ns_error_from_errno(); }
NsError ns_platform_fflush(FILE* stream) { return std::fflush(stream) == 0 ? 0 : ns_error_from_errno(); }

NsError ns_platform_fread(FILE* stream, void* buffer, uint64_t size, uint64_t count, uint64_t* items)
{
    const size_t n = std::fread(buffer, size_t(size), size_t(count), stream);
    if (items)
        *items = n;
    return (n < count && std::ferror(stream)) ? ns_error_from_errno() : 0;
}

NsError ns_platform_fwrite(FILE* stream, const void* buffer, uint64_t size, uint64_t count, uint64_t* items)
{
    const size_t n = std::fwrite(buffer, size_t(size), size_t(count), stream);
    if (items)
        *items = n;
    return (n < count && std::ferror(stream)) ? ns_error_from_errno() : 0;
}

NsError ns_platform_fseek(FILE* stream, uint64_t distance, bool forward, int origin)
{
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    const uint64_t step = 2147483647ull;
    const uint64_t full = distance / step;
    const uint64_t rest = distance % step;
    for (uint64_t i = 0; i < full; ++i) {
        const long d = forward ? long(step) : -long(step);
        if (fseeko(stream, d, i == 0 ? whence : SEEK_CUR) != 0)
            return ns_error_from_errno();
    }
    const long d = forward ? long(rest) : -long(rest);
    if (fseeko(stream, d, full == 0 ? whence : SEEK_CUR) != 0)
        return ns_error_from_errno();
    return 0;
}

NsError ns_platform_ftell(FILE* stream, uint64_t* position)
{
    const off_t at = ftello(stream);
    if (at < 0)
        return ns_error_from_errno();
    *position = uint64_t(at);
    return 0;
}

NsError ns_platform_getc(FILE* stream, int* c)
{
    const int r = std::fgetc(stream);
    if (r == EOF) {
        *c = -1;
        return std::ferror(stream) ? ns_error_from_errno() : 0;
    }
    *c = r;
    return 0;
}

NsError ns_platform_ungetc(FILE* stream, int c)
{
    if (c == -1)
        return 0;
    return std::ungetc(c, stream) == EOF ? ns_error_from_errno() : 0;
}

NsError ns_platform_filelength(FILE* stream, uint64_t* size)
{
    // Buffered writes count too.
    if (std::fflush(stream) != 0)
        return ns_error_from_errno();
    struct stat st{};
    if (fstat(fileno(stream), &st) != 0)
        return ns_error_from_errno();
    *size = uint64_t(st.st_size);
    return 0;
}

void ns_dir_construct(NsDir* dir)
{
    dir->handle = nullptr;
    dir->entry = nullptr;
    dir->is_open = 0;
    dir->path = nullptr;
}

NsError ns_dir_open(NsDir* dir, const char* path)
{
    if (!dir->path) {
        dir->path = static_cast<char*>(std::calloc(1024, 1));
        if (!dir->path)
            return ns_error_nomem();
    }
    if (ns_ascii_strlen(path) >= 1024)
        return ns_error_make(NS_ERROR_NAMETOOLONG, NS_ERROR_LEVEL_CRITICAL);
    if (dir->is_open)
        ns_dir_close(dir);
    ns_ascii_strcpy(dir->path, path);
    DIR* d = opendir(path);
    if (!d)
        return 256;
    dir->handle = d;
    dir->is_open = 1;
    return 0;
}

const char* ns_dir_read(NsDir* dir)
{
    if (!dir->is_open)
        return nullptr;
    dirent* e = readdir(static_cast<DIR*>(dir->handle));
    dir->entry = e ? e->d_name : nullptr;
    return dir->entry;
}

void ns_dir_close(NsDir* dir)
{
    if (dir->path)
        dir->path[0] = 0;
    if (dir->is_open) {
        closedir(static_cast<DIR*>(dir->handle));
        dir->handle = nullptr;
        dir->is_open = 0;
    }
}

void ns_dir_destruct(NsDir* dir)
{
    ns_dir_close(dir);
    std::free(dir->path);
    dir->path = nullptr;
}

namespace {

struct NsLog {
    NsFile file;
    bool enabled;
    bool echo;
    bool flush;
    uint64_t size_limit;
};

NsLog theLog = {{nullptr, 0}, false, false, false, 0};

const char* const kLogEntryTypes[7] = {"Unknown Entry", "Function Call", "Begin Event", "Event Step",
                                       "End Event",     "Note",          "!ERROR!"};

} // namespace

const char* ns_log_entry_type_to_string(uint32_t type) { return kLogEntryTypes[type < 7 ? type : 0]; }

void ns_log_construct(bool enabled, bool flush, uint64_t size_limit)
{
    theLog.enabled = enabled;
    theLog.flush = flush;
    theLog.size_limit = size_limit;
    ns_file_construct(&theLog.file);
}

NsError ns_log_open(const char* path)
{
    if (theLog.enabled) {
        ns_log_close();
        NsError e = ns_file_open(&theLog.file, path, 6);
        if (ns_error_is_failure(e))
            return e;
        uint64_t size = 0;
        if (!ns_error_is_failure(ns_file_size(&theLog.file, &size)) && size > theLog.size_limit) {
            ns_file_close(&theLog.file);
            e = ns_file_open(&theLog.file, path, 2);
            if (ns_error_is_failure(e))
                return e;
        }
    }
    // The log's own source name, as the log file has always named the opening.
    ns_log_entry(NS_LOG_ENTRY_FUNCTION, "lib/QvNeuron/ns/src/std/nslog::__FUNCTION__( path=\"%s\" )", path);
    return 0;
}

void ns_log_close()
{
    if (ns_file_is_open(&theLog.file))
        ns_file_close(&theLog.file);
}

void ns_log_entry(uint32_t type, const char* format, ...)
{
    if (ns_file_is_open(&theLog.file) && theLog.enabled) {
        ns_file_print(&theLog.file, "%s: ", ns_log_entry_type_to_string(type));
        char when[32];
        ns_ascii_strncpy(when, ns_ctime_now(), 24);
        when[24] = 0;
        ns_file_print(&theLog.file, "%s: ", when);
        va_list args;
        va_start(args, format);
        ns_file_vprint(&theLog.file, format, args);
        va_end(args);
        ns_file_print(&theLog.file, "\n");
        // The echo copies a logged entry to the Log window: with logging off nothing is logged,
        // the model's notes included.
        if (theLog.echo) {
            va_start(args, format);
            ns_vprint(format, args);
            va_end(args);
            ns_print("\n");
        }
        if (theLog.flush)
            ns_file_flush(&theLog.file);
    }
}

void ns_log_set_enabled(bool flag) { theLog.enabled = flag; }
bool ns_log_is_enabled() { return theLog.enabled; }
void ns_log_set_echo(bool flag) { theLog.echo = flag; }

void* ns_io_open(const char* name, const char* mode, void* user)
{
    NsFile* file = static_cast<NsIoUser*>(user)->file;
    if (ns_error_is_failure(ns_file_open(file, name, ns_file_mode_from_string(mode))))
        return nullptr;
    return file->stream;
}

int ns_io_close(void*, void* user)
{
    return ns_error_is_failure(ns_file_close(static_cast<NsIoUser*>(user)->file)) ? -1 : 0;
}

uint64_t ns_io_read(void* buffer, uint64_t size, uint64_t count, void*, void* user)
{
    uint64_t items = 0;
    return ns_error_is_failure(ns_file_read(static_cast<NsIoUser*>(user)->file, buffer, size, count, &items)) ? 0 : items;
}

uint64_t ns_io_write(const void* buffer, uint64_t size, uint64_t count, void*, void* user)
{
    uint64_t items = 0;
    return ns_error_is_failure(ns_file_write(static_cast<NsIoUser*>(user)->file, buffer, size, count, &items)) ? 0 : items;
}

int ns_io_remove(const char* name) { return ns_error_is_failure(ns_remove(name)) ? -1 : 0; }

int ns_io_seek(void*, uint64_t distance, int forward, int origin, void* user)
{
    return ns_error_is_failure(ns_file_seek(static_cast<NsIoUser*>(user)->file, distance, forward != 0, origin)) ? -1 : 0;
}

int ns_io_tell(void*, uint64_t* position, void* user)
{
    return ns_error_is_failure(ns_file_tell(static_cast<NsIoUser*>(user)->file, position)) ? -1 : 0;
}

void* ns_io_malloc(uint64_t size) { return std::malloc(size_t(size)); }
void* ns_io_calloc(uint64_t count, uint64_t size) { return std::calloc(size_t(count), size_t(size)); }
void ns_io_free(void* pointer) { std::free(pointer); }

void ns_io_print(void*, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ns_vprint(format, args);
    va_end(args);
}

static_assert(offsetof(NsIoUser, jump) == 16, "the jump point sits at byte 16 of the caller's record");

jmp_buf* ns_io_jump_point(void* record) { return static_cast<NsIoUser*>(record)->jump; }

void ns_io_longjmp(int value, void* record)
{
    jmp_buf* jump = record ? static_cast<NsIoUser*>(record)->jump : nullptr;
    if (!ns_verify(nullptr != jump))
        return;
    std::longjmp(*jump, value);
}
