#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

const char* const kErrorTexts[83] = {
    "No error.",
    "Argument list too long.",
    "Permission denied.",
    "Address in use.",
    "Address not available.",
    "Address family not supported.",
    "Resource unavailable, try again.",
    "Connection already in progress.",
    "Bad file descriptor.",
    "Bad message.",
    "Device or resource busy.",
    "Operation canceled.",
    "No child processes.",
    "Connection aborted.",
    "Connection refused.",
    "Connection reset.",
    "Resource deadlock would occur.",
    "Destination address required.",
    "Mathematics argument out of domain of function.",
    "Reserved.",
    "File exists.",
    "Bad address.",
    "File too large.",
    "Host is unreachable.",
    "Identifier removed.",
    "Illegal byte sequence.",
    "Operation in progress.",
    "Interrupted function.",
    "Invalid argument.",
    "I/O error.",
    "Socket is connected.",
    "Is a directory.",
    "Too many levels of symbolic links.",
    "Too many open files.",
    "Too many links.",
    "Message too large.",
    "Reserved.",
    "Filename too long.",
    "Network is down.",
    "Connection aborted by network.",
    "Network unreachable.",
    "Too many files open in system.",
    "No buffer space available.",
    "No message is available on the STREAM head read queue. ",
    "No such device.",
    "No such file or directory.",
    "Executable file format error.",
    "No locks available.",
    "Reserved.",
    "Not enough space.",
    "No message of the desired type.",
    "Protocol not available.",
    "No space left on device.",
    "No STREAM resources. ",
    "Not a STREAM. ",
    "Function not supported.",
    "The socket is not connected.",
    "Not a directory.",
    "Directory not empty.",
    "Not a socket.",
    "Not supported.",
    "Inappropriate I/O control operation.",
    "No such device or address.",
    "Operation not supported on socket.",
    "Value too large to be stored in data type.",
    "Operation not permitted.",
    "Broken pipe.",
    "Protocol error.",
    "Protocol not supported.",
    "Protocol wrong type for socket.",
    "Result too large.",
    "Read-only file system.",
    "Invalid seek.",
    "No such process.",
    "Reserved.",
    "Stream ioctl() timeout. ",
    "Connection timed out.",
    "Text file busy.",
    "Operation would block.",
    "Cross-device link.",
    "Operating system.",
    "No implementation.",
    "Unknown."
};

const char* const kLevelTexts[5] = {nullptr, "(level::caution)", "(level::recoverable)", "(level::critical)",
                                    "(level::fatal)"};

std::atomic<NsVerifyFunc> verifyHook{nullptr};
std::atomic<NsWarningFunc> warningHook{nullptr};
std::atomic<bool> printEnabled{false};
std::atomic<bool> platformPrint{false};

struct PrintHandlerSlot {
    std::mutex lock;
    NsPrintHandler handler;
};

PrintHandlerSlot& printHandlerSlot()
{
    static PrintHandlerSlot slot;
    return slot;
}

uint32_t codeOfErrno(int value)
{
    switch (value) {
#ifdef E2BIG
    case E2BIG: return 1;
#endif
#ifdef EACCES
    case EACCES: return 2;
#endif
#ifdef EADDRINUSE
    case EADDRINUSE: return 3;
#endif
#ifdef EADDRNOTAVAIL
    case EADDRNOTAVAIL: return 4;
#endif
#ifdef EAFNOSUPPORT
    case EAFNOSUPPORT: return 5;
#endif
#ifdef EAGAIN
    case EAGAIN: return 6;
#endif
#ifdef EALREADY
    case EALREADY: return 7;
#endif
#ifdef EBADF
    case EBADF: return 8;
#endif
#ifdef EBADMSG
    case EBADMSG: return 9;
#endif
#ifdef EBUSY
    case EBUSY: return 10;
#endif
#ifdef ECANCELED
    case ECANCELED: return 11;
#endif
#ifdef ECHILD
    case ECHILD: return 12;
#endif
#ifdef ECONNABORTED
    case ECONNABORTED: return 13;
#endif
#ifdef ECONNREFUSED
    case ECONNREFUSED: return 14;
#endif
#ifdef ECONNRESET
    case ECONNRESET: return 15;
#endif
#ifdef EDEADLK
    case EDEADLK: return 16;
#endif
#ifdef EDESTADDRREQ
    case EDESTADDRREQ: return 17;
#endif
#ifdef EDOM
    case EDOM: return 18;
#endif
#ifdef EDQUOT
    case EDQUOT: return 19;
#endif
#ifdef EEXIST
    case EEXIST: return 20;
#endif
#ifdef EFAULT
    case EFAULT: return 21;
#endif
#ifdef EFBIG
    case EFBIG: return 22;
#endif
#ifdef EHOSTUNREACH
    case EHOSTUNREACH: return 23;
#endif
#ifdef EIDRM
    case EIDRM: return 24;
#endif
#ifdef EILSEQ
    case EILSEQ: return 25;
#endif
#ifdef EINPROGRESS
    case EINPROGRESS: return 26;
#endif
#ifdef EINTR
    case EINTR: return 27;
#endif
#ifdef EINVAL
    case EINVAL: return 28;
#endif
#ifdef EIO
    case EIO: return 29;
#endif
#ifdef EISCONN
    case EISCONN: return 30;
#endif
#ifdef EISDIR
    case EISDIR: return 31;
#endif
#ifdef ELOOP
    case ELOOP: return 32;
#endif
#ifdef EMFILE
    case EMFILE: return 33;
#endif
#ifdef EMLINK
    case EMLINK: return 34;
#endif
#ifdef EMSGSIZE
    case EMSGSIZE: return 35;
#endif
#ifdef EMULTIHOP
    case EMULTIHOP: return 36;
#endif
#ifdef ENAMETOOLONG
    case ENAMETOOLONG: return 37;
#endif
#ifdef ENETDOWN
    case ENETDOWN: return 38;
#endif
#ifdef ENETRESET
    case ENETRESET: return 39;
#endif
#ifdef ENETUNREACH
    case ENETUNREACH: return 40;
#endif
#ifdef ENFILE
    case ENFILE: return 41;
#endif
#ifdef ENOBUFS
    case ENOBUFS: return 42;
#endif
#ifdef ENODATA
    case ENODATA: return 43;
#endif
#ifdef ENODEV
    case ENODEV: return 44;
#endif
#ifdef ENOENT
    case ENOENT: return 45;
#endif
#ifdef ENOEXEC
    case ENOEXEC: return 46;
#endif
#ifdef ENOLCK
    case ENOLCK: return 47;
#endif
#ifdef ENOLINK
    case ENOLINK: return 48;
#endif
#ifdef ENOMEM
    case ENOMEM: return 49;
#endif
#ifdef ENOMSG
    case ENOMSG: return 50;
#endif
#ifdef ENOPROTOOPT
    case ENOPROTOOPT: return 51;
#endif
#ifdef ENOSPC
    case ENOSPC: return 52;
#endif
#ifdef ENOSR
    case ENOSR: return 53;
#endif
#ifdef ENOSTR
    case ENOSTR: return 54;
#endif
#ifdef ENOSYS
    case ENOSYS: return 55;
#endif
#ifdef ENOTCONN
    case ENOTCONN: return 56;
#endif
#ifdef ENOTDIR
    case ENOTDIR: return 57;
#endif
#ifdef ENOTEMPTY
    case ENOTEMPTY: return 58;
#endif
#ifdef ENOTSOCK
    case ENOTSOCK: return 59;
#endif
#ifdef ENOTSUP
    case ENOTSUP: return 60;
#endif
#ifdef ENOTTY
    case ENOTTY: return 61;
#endif
#ifdef ENXIO
    case ENXIO: return 62;
#endif
#ifdef EOVERFLOW
    case EOVERFLOW: return 64;
#endif
#ifdef EPERM
    case EPERM: return 65;
#endif
#ifdef EPIPE
    case EPIPE: return 66;
#endif
#ifdef EPROTO
    case EPROTO: return 67;
#endif
#ifdef EPROTONOSUPPORT
    case EPROTONOSUPPORT: return 68;
#endif
#ifdef EPROTOTYPE
    case EPROTOTYPE: return 69;
#endif
#ifdef ERANGE
    case ERANGE: return 70;
#endif
#ifdef EROFS
    case EROFS: return 71;
#endif
#ifdef ESPIPE
    case ESPIPE: return 72;
#endif
#ifdef ESRCH
    case ESRCH: return 73;
#endif
#ifdef ESTALE
    case ESTALE: return 74;
#endif
#ifdef ETIME
    case ETIME: return 75;
#endif
#ifdef ETIMEDOUT
    case ETIMEDOUT: return 76;
#endif
#ifdef ETXTBSY
    case ETXTBSY: return 77;
#endif
#ifdef EXDEV
    case EXDEV: return 79;
#endif
    default: return NS_ERROR_UNKNOWN;
    }
}

NsError printToStdout(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const NsError e = ns_platform_vfprint(stdout, format, args);
    va_end(args);
    return e;
}

} // namespace

const char* ns_error_code_to_string(NsError e)
{
    const uint32_t code = ns_error_code(e);
    return code <= NS_ERROR_UNKNOWN ? kErrorTexts[code] : "<unknown>";
}

const char* ns_error_level_to_string(uint32_t level) { return level >= 1 && level <= 4 ? kLevelTexts[level] : nullptr; }

NsError ns_error_from_errno_value(int value)
{
    return ns_error_make(value <= 0 ? uint32_t(NS_ERROR_UNKNOWN) : codeOfErrno(value), NS_ERROR_LEVEL_CRITICAL);
}

NsError ns_error_from_errno() { return ns_error_from_errno_value(errno); }

void ns_set_verify_func(NsVerifyFunc f) { verifyHook = f; }
void ns_set_warning_func(NsWarningFunc f) { warningHook = f; }

NsVerifyFunc ns_verify_handler()
{
    NsVerifyFunc f = verifyHook.load();
    return f ? f : ns_verify_default;
}

void ns_verify_default(const char* expression, const char* location, const char* details)
{
    ns_print("\n");
    ns_println("ns_verify( '%s' ) failed at %s", expression, location);
    if (details)
        ns_println("details: %s", details);
}

void ns_warning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    NsWarningFunc f = warningHook.load();
    (f ? f : ns_warning_default)(format, args);
    va_end(args);
}

void ns_warning_default(const char* format, va_list args)
{
    ns_print("**warning");
    if (format[0] == '<' && format[1] >= '1' && format[1] <= '4' && format[2] == '>') {
        ns_print("%s", kLevelTexts[format[1] - '0']);
        format += 3;
    }
    ns_print("** ");
    ns_vprint(format, args);
    ns_print("\n");
}

int ns_platform_vsnprintf(char* buffer, size_t size, const char* format, va_list args)
{
    return std::vsnprintf(buffer, size, format, args);
}

NsError ns_platform_vsnprint(char* buffer, size_t size, const char* format, va_list args)
{
    return ns_platform_vsnprintf(buffer, size, format, args) < 0 ? ns_error_from_errno() : 0;
}

NsError ns_vsnprint(char* buffer, size_t size, const char* format, va_list args)
{
    return ns_platform_vsnprint(buffer, size, format, args);
}

NsError ns_snprint(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const NsError e = ns_vsnprint(buffer, size, format, args);
    va_end(args);
    return e;
}

NsError ns_sprint(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const NsError e = ns_vsnprint(buffer, 4096, format, args);
    va_end(args);
    return e;
}

NsError ns_vprint(const char* format, va_list args)
{
    if (!printEnabled)
        return 0;
    return ns_platform_vfprint(stdout, format, args);
}

NsError ns_print(const char* format, ...)
{
    if (!printEnabled && !platformPrint)
        return 0;
    va_list args;
    va_start(args, format);
    const NsError e = ns_platform_vfprint(stdout, format, args);
    va_end(args);
    return e;
}

NsError ns_println(const char* format, ...)
{
    if (!printEnabled && !platformPrint)
        return 0;
    va_list args;
    va_start(args, format);
    NsError e = ns_platform_vfprint(stdout, format, args);
    va_end(args);
    if (!ns_error_is_failure(e))
        e = printToStdout("\n");
    return e;
}

void ns_print_set_enabled(bool flag) { printEnabled = flag; }
bool ns_print_is_enabled() { return printEnabled; }
void ns_platform_set_print(bool flag) { platformPrint = flag; }
bool ns_platform_print_enabled() { return platformPrint; }

void ns_platform_set_print_handler(NsPrintHandler handler)
{
    std::lock_guard<std::mutex> g(printHandlerSlot().lock);
    printHandlerSlot().handler = std::move(handler);
}

bool ns_utf8_is_valid(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const unsigned char c = *p;
        int extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++p;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (*p & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
    }
    return true;
}

NsError ns_platform_vfprint(FILE* stream, const char* format, va_list args)
{
    if (stream == stdout) {
        // One piece of at most 4095 characters; longer text is cut.
        char buffer[4096];
        std::memset(buffer, 0, sizeof buffer);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        NsPrintHandler handler;
        {
            std::lock_guard<std::mutex> g(printHandlerSlot().lock);
            handler = printHandlerSlot().handler;
        }
        if (handler) {
            if (buffer[0] != '\0' && ns_utf8_is_valid(buffer))
                handler(buffer);
        } else {
            std::fputs(buffer, stdout);
            std::fflush(stdout);
        }
        return 0;
    }
    return std::vfprintf(stream, format, args) < 0 ? ns_error_from_errno() : 0;
}
