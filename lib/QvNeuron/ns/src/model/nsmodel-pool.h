#pragma once
// NsModelPool: the memory of one model's vertices, vertex-list nodes and edge records. Pieces
// are cut from large blocks and a freed piece goes on a free list of its size, from which the
// next piece of that size comes; the blocks go back to the system only when the pool is released
// or destroyed. Building a model of n vertices took four allocations a vertex from the system
// allocator (each with its own header and, after the memory had been handed back, its own page
// faults); from the pool it is a few blocks.
//
// A piece may be freed to a pool other than the one it came from only after that pool adopted
// the first one's blocks (a model absorbing another): until then each pool's pieces live only
// as long as its blocks.
//
// Not thread-safe: a model's pool is used under the model's own discipline (its lock, or the one
// thread that owns the model).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define NS_MODEL_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NS_MODEL_POOL_ASAN 1
#endif
#endif

#if defined(NS_MODEL_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#define NS_MODEL_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define NS_MODEL_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define NS_MODEL_POOL_POISON(p, n) ((void)(p), (void)(n))
#define NS_MODEL_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

class NsModelPool {
public:
    // Pieces are multiples of this and aligned to it: every model record is aligned to 8, and a
    // vertex-list node (24 bytes) or a vertex (168) would waste a third or a twentieth of their
    // size at 16.
    static constexpr size_t kGrain = 8;
    // Larger requests go to the system allocator (no model record is near this size).
    static constexpr size_t kLargestPiece = 512;

    NsModelPool() = default;
    ~NsModelPool() { release(); }
    NsModelPool(const NsModelPool&) = delete;
    NsModelPool& operator=(const NsModelPool&) = delete;

    void* allocate(size_t bytes)
    {
        if (bytes > kLargestPiece)
            return ::operator new(bytes);
        const size_t size = roundUp(bytes);
        Piece*& head = free_[size / kGrain - 1];
        void* piece;
        if (head) {
            NS_MODEL_POOL_UNPOISON(head, size);
            piece = head;
            head = head->next;
        } else {
            if (size_t(limit_ - cursor_) < size)
                addBlock();
            piece = cursor_;
            cursor_ += size;
            NS_MODEL_POOL_UNPOISON(piece, size);
        }
        ++live_;
        return piece;
    }

    void deallocate(void* p, size_t bytes) noexcept
    {
        if (bytes > kLargestPiece) {
            ::operator delete(p);
            return;
        }
        const size_t size = roundUp(bytes);
        Piece* piece = static_cast<Piece*>(p);
        Piece*& head = free_[size / kGrain - 1];
        piece->next = head;
        head = piece;
        NS_MODEL_POOL_POISON(piece, size);
        --live_;
    }

    // Takes every block and free piece of `other`, which is left empty: the pieces other handed
    // out may be freed here from now on. Nothing is allocated.
    void adopt(NsModelPool& other) noexcept
    {
        if (&other == this)
            return;
        if (other.blocks_) {
            Block* last = other.blocks_;
            while (last->next)
                last = last->next;
            last->next = blocks_;
            blocks_ = other.blocks_;
        }
        for (size_t c = 0; c < kClasses; ++c) {
            Piece* theirs = other.free_[c];
            if (!theirs)
                continue;
            Piece* last = theirs;
            for (;;) {
                NS_MODEL_POOL_UNPOISON(last, sizeof(Piece));
                Piece* next = last->next;
                if (!next)
                    break;
                NS_MODEL_POOL_POISON(last, sizeof(Piece));
                last = next;
            }
            last->next = free_[c];
            NS_MODEL_POOL_POISON(last, sizeof(Piece));
            free_[c] = theirs;
            other.free_[c] = nullptr;
        }
        blockBytes_ += other.blockBytes_;
        live_ += other.live_;
        // What is left of other's current block is not cut any more: it goes with the block.
        other.blocks_ = nullptr;
        other.cursor_ = other.limit_ = nullptr;
        other.live_ = 0;
        other.blockBytes_ = 0;
        other.nextBlock_ = kFirstBlock;
    }

    // Hands every block back to the system. Only for a pool none of whose pieces is in use.
    void release() noexcept
    {
        while (blocks_) {
            Block* next = blocks_->next;
            NS_MODEL_POOL_UNPOISON(blocks_, blocks_->bytes);
            if (blocks_->bytes >= kHugePage)
                std::free(blocks_);
            else
                ::operator delete(static_cast<void*>(blocks_));
            blocks_ = next;
        }
        for (Piece*& head : free_)
            head = nullptr;
        cursor_ = limit_ = nullptr;
        blockBytes_ = 0;
        nextBlock_ = kFirstBlock;
        live_ = 0;
    }

    // The pieces handed out and not freed.
    uint64_t live() const { return live_; }
    // The bytes of the blocks held.
    uint64_t blockBytes() const { return blockBytes_; }

private:
    struct Piece {
        Piece* next;
    };
    struct alignas(16) Block {
        Block* next;
        size_t bytes;
    };
    static constexpr size_t kClasses = kLargestPiece / kGrain;
    // A small model (a test, a short tracing) takes little; a large import takes blocks of up
    // to a few megabytes, a few dozen for a million vertices.
    static constexpr size_t kFirstBlock = size_t(16) << 10;
    static constexpr size_t kLargestBlock = size_t(4) << 20;
    // Blocks of this size and more are aligned to it and offered to the kernel's huge pages: a
    // model of a million vertices touched a hundred thousand pages, each a fault.
    static constexpr size_t kHugePage = size_t(2) << 20;

    static size_t roundUp(size_t bytes) { return bytes == 0 ? kGrain : (bytes + kGrain - 1) & ~(kGrain - 1); }

    void addBlock()
    {
        const size_t bytes = nextBlock_;
        Block* block;
        if (bytes >= kHugePage) {
            block = static_cast<Block*>(std::aligned_alloc(kHugePage, bytes));
            if (!block)
                throw std::bad_alloc();
            // Only advice: without huge pages the block is an ordinary one.
            madvise(block, bytes, MADV_HUGEPAGE);
        } else {
            block = static_cast<Block*>(::operator new(bytes));
        }
        block->next = blocks_;
        block->bytes = bytes;
        blocks_ = block;
        blockBytes_ += bytes;
        if (nextBlock_ < kLargestBlock)
            nextBlock_ *= 2;
        // The rest of the old block is left uncut: pieces come back by size, not by place.
        cursor_ = reinterpret_cast<char*>(block + 1);
        limit_ = reinterpret_cast<char*>(block) + bytes;
        NS_MODEL_POOL_POISON(cursor_, size_t(limit_ - cursor_));
    }

    Piece* free_[kClasses] = {};
    Block* blocks_ = nullptr;
    char* cursor_ = nullptr;
    char* limit_ = nullptr;
    uint64_t live_ = 0;
    uint64_t blockBytes_ = 0;
    size_t nextBlock_ = kFirstBlock;
};
