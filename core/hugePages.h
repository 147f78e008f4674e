#pragma once
// Large pixel blocks (a sequence of camera frames is hundreds of megabytes) are backed by huge
// pages where the kernel offers them on request: one page table entry then covers 2 MiB instead
// of 4 KiB, so a block is filled and swept with far fewer page faults and TLB misses (inside a
// virtual machine a miss on 4 KiB pages costs several times a plain one).

#include <cstddef>

// Asks for huge pages over the whole 2 MiB pages inside [block, block + bytes). Only pages not
// touched yet are backed by huge pages at once; the contents are never changed. Does nothing
// for blocks under 4 MiB or where the system has no such request. Answers whether the request
// was made and accepted.
bool adviseHugePages(void* block, std::size_t bytes);
