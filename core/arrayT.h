// The array family's base: views (arrayT, arrayNogapT), the resizable
// interface (mutableArrayT) and the owning 16-byte aligned heap array (heapT).
//
// Elements are raw memory: nothing here constructs, copies or destroys an
// element as an object, so T must be a number, a pointer or a record that may
// be moved as bytes. Counts, indexes and strides are signed 64-bit.
//
// Status codes: 0 success, 256 range error (copyFrom), -108 out of memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/arrayCopy.h"

template <class T> class arrayT;
template <class T> class arrayNogapT;
template <class T> class mutableArrayT;
template <class T> class heapT;

// Root of the family and its whole read interface. A plain arrayT is a view:
// nitem_ elements from p0_, interval_ elements apart. It owns nothing; making or
// dropping a view never allocates.
template <class T>
class arrayT {
public:
    // Distance between elements in elements: 1 contiguous, k every k-th,
    // 0 for classes that keep each element apart and answer access themselves.
    int64_t interval_ = 1;
    T* p0_ = nullptr;
    int64_t nitem_ = 0;

    arrayT() = default;

    // View of memory: n elements from p, `interval` elements apart.
    arrayT(T* p, int64_t n, int64_t interval = 1) : interval_(interval), p0_(p), nitem_(n < 0 ? 0 : n) {}

    // View of part of another array: from `start`, at most n elements (all up
    // to the end when n is negative). A start outside 0..count gives an empty view.
    arrayT(const arrayT<T>& src, int64_t start, int64_t n) { setView(src, start, n); }

    // Copying an array (of any class of the family) as an arrayT gives a view of
    // all its elements, never a copy of them. A view takes its source's stride,
    // so a view of a class that keeps its elements apart (stride 0: refsT,
    // linkListT) reaches only the first one; pass those by reference.
    arrayT(const arrayT<T>& src) { setView(src, 0, -1); }
    arrayT& operator=(const arrayT<T>& src)
    {
        if (this != &src)
            setView(src, 0, -1);
        return *this;
    }

    virtual ~arrayT() {}

    virtual T* data() const { return p0_; }
    // No bounds test: i must lie in 0..count()-1.
    virtual T* elementAt(int64_t i) const { return data() + i * interval_; }
    // Null for an empty array; the safe way to reach the end.
    virtual T* last() const
    {
        T* first = elementAt(0);
        int64_t n = count();
        if (!first || n == 0)
            return nullptr;
        return elementAt(n - 1);
    }
    virtual int64_t count() const { return nitem_; }

    // Copies n elements (all of src when negative) from the start of src to
    // this array at `offset`, converting the element type when it differs.
    // Never resizes. Returns 0, or 256 on a range error with nothing copied.
    template <class S>
    int copyFrom(const arrayT<S>& src, int64_t offset = 0, int64_t n = -1);

    // Writes the first n elements (all when negative, at most count()) to plain
    // memory, converted to D when D differs from T.
    template <class D>
    void copyTo(D* dst, int64_t n = -1) const;

private:
    void setView(const arrayT<T>& src, int64_t start, int64_t n)
    {
        int64_t total = src.count();
        interval_ = src.interval_;
        if (start < 0 || start > total) {
            p0_ = nullptr;
            nitem_ = 0;
            return;
        }
        int64_t avail = total - start;
        nitem_ = (n < 0 || n > avail) ? avail : n;
        // An empty view has no base address: classes that answer element access
        // themselves need not be asked for a position past their end.
        p0_ = nitem_ > 0 ? src.elementAt(start) : nullptr;
        if (!p0_)
            nitem_ = 0;
    }
};

// A view of contiguous elements (stride 1). No fields or operations of its own.
template <class T>
class arrayNogapT : public arrayT<T> {
public:
    arrayNogapT() = default;
    arrayNogapT(T* p, int64_t n) : arrayT<T>(p, n, 1) {}
    arrayNogapT(const arrayNogapT<T>& src) = default;
    arrayNogapT& operator=(const arrayNogapT<T>& src) = default;
};

// An array whose length can be changed. Abstract: adds `resize` and `assign`.
template <class T>
class mutableArrayT : public arrayNogapT<T> {
public:
    // Changes the number of elements to n; added elements are zero bytes when
    // zeroFill is true, undetermined otherwise. 0, or -108 out of memory.
    virtual int resize(int64_t n, bool zeroFill = false) = 0;

    // Makes this array an element-wise (converted) copy of src: 0, -108 when
    // the storage cannot be had (the array then as resize leaves it), or the
    // status of copyFrom.
    template <class S>
    int assign(const arrayT<S>& src)
    {
        int64_t n = src.count();
        int st = resize(n, false);
        if (st != 0)
            return st;
        return this->copyFrom(src, 0, n);
    }

protected:
    // Classes with storage of their own start as an empty view and never copy
    // the view fields of another array.
    mutableArrayT() : arrayNogapT<T>() {}
    mutableArrayT(const mutableArrayT&) : arrayNogapT<T>() {}
    mutableArrayT& operator=(const mutableArrayT&) { return *this; }
};

// Owning array in one heap block aligned to 16 bytes, exactly as large as its
// elements (no spare capacity, the count is bytesize_ / sizeof(T)).
// p0_ stays null and nitem_ 0; elements are reached through p_.
template <class T>
class heapT : public mutableArrayT<T> {
public:
    uint64_t bytesize_ = 0;
    unsigned char* p_ = nullptr;

    heapT() = default;

    // n elements (zero bytes when zeroFill); empty when n < 1 or when the block
    // cannot be had (test count() or data() afterwards).
    explicit heapT(int64_t n, bool zeroFill = false)
    {
        if (n < 1 || n > qvarray::maxElements<T>)
            return;
        std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
        p_ = static_cast<unsigned char*>(qvarray::blockAlloc(bytes, zeroFill));
        if (p_)
            bytesize_ = bytes;
    }

    // A copy owns a block of its own holding the same elements (empty when
    // memory runs out).
    heapT(const heapT<T>& o) : mutableArrayT<T>() { this->assign(o); }
    heapT& operator=(const heapT<T>& o)
    {
        if (this != &o)
            this->assign(o);
        return *this;
    }
    heapT(heapT<T>&& o) noexcept : mutableArrayT<T>(), bytesize_(o.bytesize_), p_(o.p_)
    {
        o.bytesize_ = 0;
        o.p_ = nullptr;
    }
    heapT& operator=(heapT<T>&& o) noexcept
    {
        if (this != &o) {
            qvarray::blockFree(p_);
            p_ = o.p_;
            bytesize_ = o.bytesize_;
            o.p_ = nullptr;
            o.bytesize_ = 0;
        }
        return *this;
    }

    ~heapT() override
    {
        qvarray::blockFree(p_);
        p_ = nullptr;
        bytesize_ = 0;
    }

    T* data() const override { return reinterpret_cast<T*>(p_); }
    int64_t count() const override { return static_cast<int64_t>(bytesize_ / sizeof(T)); }

    // Keeps the first min(old, new) elements; the block may move. On -108 the
    // array is exactly as it was.
    int resize(int64_t n, bool zeroFill = false) override
    {
        if (count() == n)
            return 0;
        if (n <= 0) {
            qvarray::blockFree(p_);
            p_ = nullptr;
            bytesize_ = 0;
            return 0;
        }
        if (n > qvarray::maxElements<T>)
            return -108;
        std::size_t newBytes = static_cast<std::size_t>(n) * sizeof(T);
        // A first block that is to be zero comes zeroed from the allocator (fresh pages for a
        // large one) rather than written over with zeros.
        void* q = p_ ? qvarray::blockRealloc(p_, bytesize_, newBytes) : qvarray::blockAlloc(newBytes, zeroFill);
        if (!q)
            return -108;
        if (!p_ && zeroFill) {
            p_ = static_cast<unsigned char*>(q);
            bytesize_ = newBytes;
            return 0;
        }
        std::size_t oldBytes = bytesize_;
        p_ = static_cast<unsigned char*>(q);
        bytesize_ = newBytes;
        if (zeroFill && newBytes > oldBytes)
            std::memset(p_ + oldBytes, 0, newBytes - oldBytes);
        return 0;
    }

    // Exactly n elements in a fresh, undetermined block when the byte size
    // changes (contents kept when it does not). -108 leaves the array empty.
    int setSize(int64_t n)
    {
        if (n >= 0 && n <= qvarray::maxElements<T> && static_cast<uint64_t>(n) * sizeof(T) == bytesize_)
            return 0;
        qvarray::blockFree(p_);
        p_ = nullptr;
        bytesize_ = 0;
        if (n < 1)
            return 0;
        if (n > qvarray::maxElements<T>)
            return -108;
        std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
        p_ = static_cast<unsigned char*>(qvarray::blockAlloc(bytes, false));
        if (!p_)
            return -108;
        bytesize_ = bytes;
        return 0;
    }
};

// ---------------------------------------------------------------------------

template <class T>
template <class S>
int arrayT<T>::copyFrom(const arrayT<S>& src, int64_t offset, int64_t n)
{
    if (n < 0)
        n = src.count();
    if (n == 0)
        return 0;
    // Every test comes before the first element moves: a range error leaves
    // the destination untouched.
    if (!data())
        return 256;
    int64_t dstCount = count();
    if (offset < 0 || dstCount == 0)
        return 256;
    if (offset > dstCount - n)
        return 256;
    if (!src.data())
        return 256;
    int64_t srcCount = src.count();
    if (srcCount == 0 || n > srcCount)
        return 256;

    if (interval_ == 1 && src.interval_ == 1) {
        T* d = elementAt(offset);
        S* s = src.elementAt(0);
        if constexpr (qvarray::sameElement<S, T>) {
            if (static_cast<const void*>(d) != static_cast<const void*>(s))
                std::memmove(d, s, static_cast<std::size_t>(n) * sizeof(T));
        } else {
            qvarray::convertBlock(d, s, n);
        }
        return 0;
    }
    for (int64_t i = 0; i < n; ++i)
        *elementAt(offset + i) = qvarray::convertElement<T>(*src.elementAt(i));
    return 0;
}

template <class T>
template <class D>
void arrayT<T>::copyTo(D* dst, int64_t n) const
{
    int64_t m = count();
    if (n >= 0 && n < m)
        m = n;
    if (m <= 0 || !dst)
        return;
    T* first = elementAt(0);
    if (!first)
        return;
    if (interval_ == 1) {
        if constexpr (qvarray::sameElement<D, T>) {
            if (static_cast<const void*>(first) != static_cast<const void*>(dst))
                std::memmove(dst, first, static_cast<std::size_t>(m) * sizeof(T));
        } else {
            qvarray::convertBlock(dst, first, m);
        }
        return;
    }
    for (int64_t i = 0; i < m; ++i)
        dst[i] = qvarray::convertElement<D>(*elementAt(i));
}

// Code compiled without optimisation takes the members of the arrays of the element types most
// arrays hold from core/arrayT.cpp, where they are compiled once: each class has virtual members,
// so every batch that made one of these arrays compiled all of them again (under the sanitizers,
// several megabytes of code in each build). Optimised code keeps its own copies, to inline and
// devirtualise as before.
#define QV_ARRAY_T_INSTANCES(how, T) \
    how class arrayT<T>;             \
    how class arrayNogapT<T>;        \
    how class mutableArrayT<T>;      \
    how class heapT<T>;
#ifndef __OPTIMIZE__
QV_ARRAY_T_INSTANCES(extern template, char)
QV_ARRAY_T_INSTANCES(extern template, unsigned char)
QV_ARRAY_T_INSTANCES(extern template, int)
QV_ARRAY_T_INSTANCES(extern template, long)
QV_ARRAY_T_INSTANCES(extern template, unsigned long)
QV_ARRAY_T_INSTANCES(extern template, float)
QV_ARRAY_T_INSTANCES(extern template, double)
#endif
