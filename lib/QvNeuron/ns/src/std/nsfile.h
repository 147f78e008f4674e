#pragma once
// Buffered files opened by numeric mode, folder listings, the library's log file and the file
// adaptors that the RAW and TIFF layers call through.
//
// Folders are always passed explicitly: nothing here changes the working directory.

#include "lib/QvNeuron/ns/src/std/nsstring.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

enum : uint64_t {
    NS_FILE_MODE_READ = 1,
    NS_FILE_MODE_WRITE = 2,
    NS_FILE_MODE_APPEND = 4,
    NS_FILE_MODE_TRUNCATE = 8,
    NS_FILE_MODE_BINARY = 16,
};

struct NsFile {
    FILE* stream;
    uint64_t mode;
};

enum : int { NS_FILE_SEEK_BEGIN = 0, NS_FILE_SEEK_CURRENT = 1, NS_FILE_SEEK_END = 2 };

void ns_file_construct(NsFile* file);
void ns_file_destruct(NsFile* file);
NsError ns_file_open(NsFile* file, const char* name, uint64_t mode);
NsError ns_file_close(NsFile* file);
bool ns_file_is_open(const NsFile* file);
NsError ns_file_read(NsFile* file, void* buffer, uint64_t size, uint64_t count, uint64_t* items);
NsError ns_file_write(NsFile* file, const void* buffer, uint64_t size, uint64_t count, uint64_t* items);
NsError ns_file_print(NsFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
NsError ns_file_vprint(NsFile* file, const char* format, va_list args);
NsError ns_file_flush(NsFile* file);
NsError ns_file_seek(NsFile* file, uint64_t distance, bool forward, int origin);
NsError ns_file_tell(NsFile* file, uint64_t* position);
NsError ns_file_size(NsFile* file, uint64_t* size);
// Reads one line of at most max characters into buffer (max + 1 bytes); LF, CR and CR LF end it.
// A call that fills the buffer stops there: the rest of the line, its end included, is the next's.
NsError ns_file_readline(NsFile* file, char* buffer, uint64_t max, bool* eof);
// Reads the characters of one line, handing each to put; LF, CR and CR LF end the line. When put
// answers false the read stops there (stopped set) and the rest stays for the next read.
NsError ns_file_read_line_chars(NsFile* file, bool (*put)(void* user, char c), void* user, bool* eof, bool* stopped);
uint64_t ns_file_mode_from_string(const char* text);
NsError ns_file_register_value();
NsError ns_remove(const char* path);
struct NsValue;
NsFile* ns_value_get_file(const NsValue* value);

NsError ns_platform_fopen(FILE** handle, const char* name, const char* mode);
NsError ns_platform_fclose(FILE* stream);
NsError ns_platform_fflush(FILE* stream);
NsError ns_platform_fread(FILE* stream, void* buffer, uint64_t size, uint64_t count, uint64_t* items);
NsError ns_platform_fwrite(FILE* stream, const void* buffer, uint64_t size, uint64_t count, uint64_t* items);
NsError ns_platform_fseek(FILE* stream, uint64_t distance, bool forward, int origin);
NsError ns_platform_ftell(FILE* stream, uint64_t* position);
NsError ns_platform_getc(FILE* stream, int* c);
NsError ns_platform_ungetc(FILE* stream, int c);
NsError ns_platform_filelength(FILE* stream, uint64_t* size);

struct NsDir {
    void* handle;
    const char* entry;
    int32_t is_open;
    char* path;
};

void ns_dir_construct(NsDir* dir);
void ns_dir_destruct(NsDir* dir);
// Opens the folder at path (at most 1023 bytes); a folder that cannot be opened gives 256.
NsError ns_dir_open(NsDir* dir, const char* path);
const char* ns_dir_read(NsDir* dir);
void ns_dir_close(NsDir* dir);

enum NsLogEntryType : uint32_t {
    NS_LOG_ENTRY_UNKNOWN = 0,
    NS_LOG_ENTRY_FUNCTION = 1,
    NS_LOG_ENTRY_BEGIN_EVENT = 2,
    NS_LOG_ENTRY_EVENT_STEP = 3,
    NS_LOG_ENTRY_END_EVENT = 4,
    NS_LOG_ENTRY_NOTE = 5,
    NS_LOG_ENTRY_ERROR = 6,
};

const char* ns_log_entry_type_to_string(uint32_t type);
void ns_log_construct(bool enabled, bool flush, uint64_t size_limit);
NsError ns_log_open(const char* path);
// Closes the log file; the program leaves it open until it ends.
void ns_log_close();
void ns_log_entry(uint32_t type, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ns_log_set_enabled(bool flag);
bool ns_log_is_enabled();
void ns_log_set_echo(bool flag);

// The file adaptors of the RAW and TIFF layers. `user` points at {NsProgress*, NsFile*}.
struct NsIoUser {
    void* progress;
    NsFile* file;
    jmp_buf* jump;
};

void* ns_io_open(const char* name, const char* mode, void* user);
int ns_io_close(void* handle, void* user);
uint64_t ns_io_read(void* buffer, uint64_t size, uint64_t count, void* handle, void* user);
uint64_t ns_io_write(const void* buffer, uint64_t size, uint64_t count, void* handle, void* user);
int ns_io_remove(const char* name);
int ns_io_seek(void* handle, uint64_t distance, int forward, int origin, void* user);
int ns_io_tell(void* handle, uint64_t* position, void* user);
void* ns_io_malloc(uint64_t size);
void* ns_io_calloc(uint64_t count, uint64_t size);
void ns_io_free(void* pointer);
void ns_io_print(void* first, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The jump point at byte 16 of a caller's record. A jump point must be saved in the frame that
// the jump returns to, so saving is a macro over the caller's own setjmp: a jump back into a
// function that has already returned would resume a dead frame.
jmp_buf* ns_io_jump_point(void* record);
#define ns_io_setjmp(record) setjmp(*ns_io_jump_point(record))
// Resumes at the record's saved jump point with `value` (0 arrives as 1); a record without a jump
// point is reported through the verify handler and the call returns.
void ns_io_longjmp(int value, void* record);
