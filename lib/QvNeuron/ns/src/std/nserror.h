#pragma once
// The neuron library's error word, its diagnostics and its printing.
//
// An error word holds the level in its high 16 bits and the code in its low 16 bits; it is a
// failure exactly when the code is not 0. Codes 1 to 79 are the POSIX error names in
// alphabetical order, 80 an operating-system error, 81 no implementation, 82 unknown.
//
// Broken preconditions go to the verify handler, soft failures to warnings; both print and let the
// caller carry on, so callers that must not go on past a failed precondition test it themselves.
//
// Printing is off until ns_print_set_enabled(true). Text goes to the installed print handler (the
// program's Log window) or, without one, to standard output.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>

using NsError = uint32_t;

enum : uint32_t {
    NS_ERROR_NONE = 0,
    NS_ERROR_2BIG = 1,
    NS_ERROR_ACCES = 2,
    NS_ERROR_ADDRINUSE = 3,
    NS_ERROR_ADDRNOTAVAIL = 4,
    NS_ERROR_AFNOSUPPORT = 5,
    NS_ERROR_AGAIN = 6,
    NS_ERROR_ALREADY = 7,
    NS_ERROR_BADF = 8,
    NS_ERROR_BADMSG = 9,
    NS_ERROR_BUSY = 10,
    NS_ERROR_CANCELED = 11,
    NS_ERROR_CHILD = 12,
    NS_ERROR_CONNABORTED = 13,
    NS_ERROR_CONNREFUSED = 14,
    NS_ERROR_CONNRESET = 15,
    NS_ERROR_DEADLK = 16,
    NS_ERROR_DESTADDRREQ = 17,
    NS_ERROR_DOM = 18,
    NS_ERROR_DQUOT = 19,
    NS_ERROR_EXIST = 20,
    NS_ERROR_FAULT = 21,
    NS_ERROR_FBIG = 22,
    NS_ERROR_HOSTUNREACH = 23,
    NS_ERROR_IDRM = 24,
    NS_ERROR_ILSEQ = 25,
    NS_ERROR_INPROGRESS = 26,
    NS_ERROR_INTR = 27,
    NS_ERROR_INVAL = 28,
    NS_ERROR_IO = 29,
    NS_ERROR_ISCONN = 30,
    NS_ERROR_ISDIR = 31,
    NS_ERROR_LOOP = 32,
    NS_ERROR_MFILE = 33,
    NS_ERROR_MLINK = 34,
    NS_ERROR_MSGSIZE = 35,
    NS_ERROR_MULTIHOP = 36,
    NS_ERROR_NAMETOOLONG = 37,
    NS_ERROR_NETDOWN = 38,
    NS_ERROR_NETRESET = 39,
    NS_ERROR_NETUNREACH = 40,
    NS_ERROR_NFILE = 41,
    NS_ERROR_NOBUFS = 42,
    NS_ERROR_NODATA = 43,
    NS_ERROR_NODEV = 44,
    NS_ERROR_NOENT = 45,
    NS_ERROR_NOEXEC = 46,
    NS_ERROR_NOLCK = 47,
    NS_ERROR_NOLINK = 48,
    NS_ERROR_NOMEM = 49,
    NS_ERROR_NOMSG = 50,
    NS_ERROR_NOPROTOOPT = 51,
    NS_ERROR_NOSPC = 52,
    NS_ERROR_NOSR = 53,
    NS_ERROR_NOSTR = 54,
    NS_ERROR_NOSYS = 55,
    NS_ERROR_NOTCONN = 56,
    NS_ERROR_NOTDIR = 57,
    NS_ERROR_NOTEMPTY = 58,
    NS_ERROR_NOTSOCK = 59,
    NS_ERROR_NOTSUP = 60,
    NS_ERROR_NOTTY = 61,
    NS_ERROR_NXIO = 62,
    NS_ERROR_OPNOTSUPP = 63,
    NS_ERROR_OVERFLOW = 64,
    NS_ERROR_PERM = 65,
    NS_ERROR_PIPE = 66,
    NS_ERROR_PROTO = 67,
    NS_ERROR_PROTONOSUPPORT = 68,
    NS_ERROR_PROTOTYPE = 69,
    NS_ERROR_RANGE = 70,
    NS_ERROR_ROFS = 71,
    NS_ERROR_SPIPE = 72,
    NS_ERROR_SRCH = 73,
    NS_ERROR_STALE = 74,
    NS_ERROR_TIME = 75,
    NS_ERROR_TIMEDOUT = 76,
    NS_ERROR_TXTBSY = 77,
    NS_ERROR_WOULDBLOCK = 78,
    NS_ERROR_XDEV = 79,
    NS_ERROR_OS = 80,
    NS_ERROR_NOIMP = 81,
    NS_ERROR_UNKNOWN = 82,
};

enum : uint32_t {
    NS_ERROR_LEVEL_NONE = 0,
    NS_ERROR_LEVEL_CAUTION = 1,
    NS_ERROR_LEVEL_RECOVERABLE = 2,
    NS_ERROR_LEVEL_CRITICAL = 3,
    NS_ERROR_LEVEL_FATAL = 4,
};

constexpr NsError ns_error_make(uint32_t code, uint32_t level) { return (level << 16) | (code & 0xFFFFu); }
constexpr uint32_t ns_error_code(NsError e) { return e & 0xFFFFu; }
constexpr uint32_t ns_error_level(NsError e) { return e >> 16; }
constexpr bool ns_error_is_failure(NsError e) { return (e & 0xFFFFu) != 0; }

// The pairs the library uses.
constexpr NsError ns_error_nomem() { return ns_error_make(NS_ERROR_NOMEM, NS_ERROR_LEVEL_CRITICAL); }
constexpr NsError ns_error_inval() { return ns_error_make(NS_ERROR_INVAL, NS_ERROR_LEVEL_RECOVERABLE); }
constexpr NsError ns_error_noimp() { return ns_error_make(NS_ERROR_NOIMP, NS_ERROR_LEVEL_CAUTION); }

// Text of the code in the low half; "<unknown>" beyond 82.
const char* ns_error_code_to_string(NsError e);
// Text of a level 1..4 ("(level::caution)" ...), null for any other.
const char* ns_error_level_to_string(uint32_t level);
// The code named like the calling thread's errno, at level 3; 82 for an errno without one.
NsError ns_error_from_errno();
NsError ns_error_from_errno_value(int value);

// Diagnostics.
using NsVerifyFunc = void (*)(const char* expression, const char* location, const char* details);
using NsWarningFunc = void (*)(const char* format, va_list args);
void ns_set_verify_func(NsVerifyFunc f);
void ns_set_warning_func(NsWarningFunc f);
NsVerifyFunc ns_verify_handler();
void ns_verify_default(const char* expression, const char* location, const char* details);
void ns_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ns_warning_default(const char* format, va_list args);

#define NS_STRINGIZE_(x) #x
#define NS_STRINGIZE(x) NS_STRINGIZE_(x)
// Each source file defines NS_MODULE as its path without the extension.
#define NS_LOCATION "ns::" NS_MODULE "::__FUNCTION__()::" NS_STRINGIZE(__LINE__)
#define NS_WARNING_LEVEL_CAUTION "<1>"
#define NS_WARNING_LEVEL_RECOVERABLE "<2>"
#define NS_WARNING_LEVEL_CRITICAL "<3>"
#define NS_WARNING_LEVEL_FATAL "<4>"
// ns_warn(NS_WARNING_LEVEL_CAUTION, "message %d", n)
#define ns_warn(level, format, ...) ns_warning(level NS_LOCATION " " format __VA_OPT__(, ) __VA_ARGS__)
// Reports a false condition and yields it, so that callers can refuse to go on.
#define ns_verify(cond) ((cond) ? true : (ns_verify_handler()(#cond, NS_LOCATION, nullptr), false))
// A verify that reports the given expression text, for a condition written in another form
// than the one its readers know (an overflow-proof form of a sum, say).
#define ns_verify_as(cond, text) ((cond) ? true : (ns_verify_handler()((text), NS_LOCATION, nullptr), false))
#define ns_verify_details(cond, details) ((cond) ? true : (ns_verify_handler()(#cond, NS_LOCATION, (details)), false))
// Runs a call into `error` and reports a failure with the call's text.
#define ns_verify_call(error, call)                                                                     \
    ((((error) = (call)) & 65535) == 0                                                                   \
         ? true                                                                                          \
         : (ns_verify_handler()("( 0 == ( ((error) = " #call ") & 65535 ) )", NS_LOCATION, nullptr), false))

// Formatting into caller buffers; truncation is no error.
NsError ns_vsnprint(char* buffer, size_t size, const char* format, va_list args);
NsError ns_snprint(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
NsError ns_sprint(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

NsError ns_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
NsError ns_println(const char* format, ...) __attribute__((format(printf, 1, 2)));
NsError ns_vprint(const char* format, va_list args);
void ns_print_set_enabled(bool flag);
bool ns_print_is_enabled();

int ns_platform_vsnprintf(char* buffer, size_t size, const char* format, va_list args);
NsError ns_platform_vsnprint(char* buffer, size_t size, const char* format, va_list args);
// The one output routine: to standard output it formats at most 4095 characters and hands them
// to the print handler (or writes them out without one); to other streams it writes.
NsError ns_platform_vfprint(FILE* stream, const char* format, va_list args);
void ns_platform_set_print(bool flag);
bool ns_platform_print_enabled();

// Where printed text goes: the program installs a handler that appends to its Log window, posting
// to the main queue in order. Text that is not valid UTF-8 never reaches it. Empty: standard output.
using NsPrintHandler = std::function<void(const char* text)>;
void ns_platform_set_print_handler(NsPrintHandler handler);
bool ns_utf8_is_valid(const char* text);
