#pragma once
// Prints to an open file until the first failure and keeps that failure, so that a writer can
// print its lines one after the other and look at the result once.

#include "lib/QvNeuron/ns/src/std/nsfile.h"

// Opens a fresh file for writing text: 0 or the file layer's error.
inline NsError ns_file_open_for_writing(NsFile* file, const char* name)
{
    ns_file_construct(file);
    return ns_file_open(file, name, NS_FILE_MODE_WRITE);
}

class NsFilePrinter {
public:
    explicit NsFilePrinter(NsFile* file) : file_(file) {}
    template <typename... Args>
    void operator()(const char* format, Args... args)
    {
        // Every caller passes a literal; the forwarding alone hides it from clang's check.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-security"
#pragma clang diagnostic ignored "-Wformat-nonliteral"
#endif
        if (!ns_error_is_failure(error_))
            error_ = ns_file_print(file_, format, args...);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    }
    NsError error() const { return error_; }

private:
    NsFile* file_;
    NsError error_ = 0;
};
