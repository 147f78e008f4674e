#include "image/formats/ByteBlockHuffman.h"

#include <memory>
#include <new>

namespace {

constexpr int kHuffLeaves = 256;
constexpr int kHuffNodes = 2 * kHuffLeaves;
constexpr statusT kHuffShort = 270;

// Writes bits into bytes, most significant bit first.
class HuffBitWriter {
public:
    HuffBitWriter(uint8_t* direct, std::vector<uint8_t>* out) : direct_(direct), out_(out) {}
    statusT put(uint32_t bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            current_ = uint8_t(current_ << 1 | (bits >> i & 1));
            if (--free_ == 0)
                if (const statusT st = flushByte(); st != 0)
                    return st;
        }
        return 0;
    }
    statusT finish()
    {
        if (free_ == 8)
            return 0;
        current_ = uint8_t(current_ << free_);
        return flushByte();
    }
    size_t written() const { return written_; }

private:
    statusT flushByte()
    {
        if (direct_) {
            direct_[written_] = current_;
        } else {
            try {
                out_->push_back(current_);
            } catch (const std::bad_alloc&) {
                return -108;
            }
        }
        ++written_;
        current_ = 0;
        free_ = 8;
        return 0;
    }
    uint8_t* direct_;
    std::vector<uint8_t>* out_;
    size_t written_ = 0;
    uint8_t current_ = 0;
    int free_ = 8;
};

// The min-heap of node numbers by count, 1-based; of equal children the left one rises.
struct HuffHeap {
    int node[kHuffLeaves + 1] = {};
    int size = 0;
    const uint64_t* count;

    void siftDown(int at)
    {
        for (;;) {
            int child = 2 * at;
            if (child > size)
                return;
            if (child + 1 <= size && count[node[child + 1]] < count[node[child]])
                ++child;
            if (!(count[node[child]] < count[node[at]]))
                return;
            const int t = node[at];
            node[at] = node[child];
            node[child] = t;
            at = child;
        }
    }
};

statusT huffWriteTree(HuffBitWriter& w, int n, const int* left, const int* right)
{
    if (n < kHuffLeaves)
        return w.put(uint32_t(n), 9);   // bit 0, then the value
    if (const statusT st = w.put(1, 1); st != 0)
        return st;
    if (const statusT st = huffWriteTree(w, left[n], left, right); st != 0)
        return st;
    return huffWriteTree(w, right[n], left, right);
}

class HuffBitReader {
public:
    HuffBitReader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
    // The next bit, or -1 when the input has ended.
    int bit()
    {
        if (left_ == 0) {
            if (p_ == end_)
                return -1;
            current_ = *p_++;
            left_ = 8;
        }
        --left_;
        return current_ >> left_ & 1;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
    uint8_t current_ = 0;
    int left_ = 0;
};

struct HuffTreeReader {
    HuffBitReader& in;
    int next = kHuffLeaves;
    int left[kHuffNodes] = {};
    int right[kHuffNodes] = {};

    // The node read, or -1 when the input ended.
    int read()
    {
        const int b = in.bit();
        if (b < 0)
            return -1;
        if (b == 0) {
            int v = 0;
            for (int i = 0; i < 8; ++i) {
                const int c = in.bit();
                if (c < 0)
                    return -1;
                v = v << 1 | c;
            }
            return v;
        }
        // More internal nodes than a code of 256 values can have: read as the value 0.
        if (next >= kHuffNodes)
            return 0;
        const int n = next++;
        const int l = read();
        if (l < 0)
            return -1;
        const int r = read();
        if (r < 0)
            return -1;
        left[n] = l;
        right[n] = r;
        return n;
    }
};

} // namespace

statusT encodeByteBlock(const uint8_t* data, size_t length, uint8_t* direct, std::vector<uint8_t>* out,
                        size_t* written)
{
    if (written)
        *written = 0;
    if (!direct && !out)
        return 256;
    if (length == 0 || !data)
        return 0;
    uint64_t count[kHuffNodes] = {};
    for (size_t i = 0; i < length; ++i)
        ++count[data[i]];
    HuffHeap heap;
    heap.count = count;
    for (int v = 0; v < kHuffLeaves; ++v)
        if (count[v])
            heap.node[++heap.size] = v;
    for (int at = heap.size / 2; at >= 1; --at)
        heap.siftDown(at);
    int parent[kHuffNodes] = {}, left[kHuffNodes] = {}, right[kHuffNodes] = {};
    int next = kHuffLeaves;
    while (heap.size >= 2) {
        const int a = heap.node[1];
        heap.node[1] = heap.node[heap.size--];
        heap.siftDown(1);
        const int b = heap.node[1];
        const int n = next++;
        count[n] = count[a] + count[b];
        heap.node[1] = n;
        heap.siftDown(1);
        left[n] = a;
        right[n] = b;
        parent[a] = n;
        parent[b] = -n;
    }
    const int root = heap.node[1];
    // Each value's code, read from its leaf up to the root (at most 255 bits deep).
    struct Code {
        uint8_t bits[32] = {};
        int length = 0;
    };
    std::vector<Code> codes(kHuffLeaves);
    for (int v = 0; v < kHuffLeaves; ++v) {
        if (!count[v] || root < kHuffLeaves)
            continue;
        int path[kHuffLeaves];
        int depth = 0;
        for (int n = v; n != root;) {
            const int p = parent[n];
            path[depth++] = p < 0 ? 1 : 0;
            n = p < 0 ? -p : p;
        }
        Code& c = codes[size_t(v)];
        c.length = depth;
        for (int i = 0; i < depth; ++i)
            if (path[depth - 1 - i])
                c.bits[i / 8] = uint8_t(c.bits[i / 8] | 0x80 >> (i % 8));
    }
    HuffBitWriter w(direct, out);
    if (const statusT st = huffWriteTree(w, root, left, right); st != 0)
        return st;
    if (root >= kHuffLeaves)
        for (size_t i = 0; i < length; ++i) {
            const Code& c = codes[data[i]];
            for (int k = 0; k < c.length; ++k)
                if (const statusT st = w.put(c.bits[k / 8] >> (7 - k % 8) & 1, 1); st != 0)
                    return st;
        }
    const statusT st = w.finish();
    if (written)
        *written = w.written();
    return st;
}

statusT decodeByteBlock(const uint8_t* coded, size_t codedLength, size_t outLength, uint8_t* out)
{
    if (outLength < 1)
        return 0;
    if (!coded || !out)
        return kHuffShort;
    HuffBitReader in(coded, codedLength);
    std::unique_ptr<HuffTreeReader> tree(new HuffTreeReader{in});
    const int root = tree->read();
    if (root < 0)
        return kHuffShort;
    if (root < kHuffLeaves) {
        for (size_t i = 0; i < outLength; ++i)
            out[i] = uint8_t(root);
        return 0;
    }
    for (size_t i = 0; i < outLength; ++i) {
        int n = root;
        while (n >= kHuffLeaves) {
            const int b = in.bit();
            if (b < 0)
                return kHuffShort;
            n = b ? tree->right[n] : tree->left[n];
        }
        out[i] = uint8_t(n);
    }
    return 0;
}
