#pragma once
// The bytes an ordinary user may still write on the file system that holds a path, asked of the
// file system itself (statvfs) rather than looked up in the mount table, which a process inside
// a changed root or a container may not see as its own.

#include <cstdint>
#include <string>

// -1 when the path's file system cannot be asked (the path missing, no permission).
int64_t freeBytesAt(const std::string& path);
