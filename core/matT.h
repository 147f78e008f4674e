// Matrices and volumes: heap arrays that know their shape. Storage is
// row-major: element (x, y) is element y*w_ + x, element (x, y, z) is
// (z*h_ + y)*w_ + x. The heapT operations (count, resize, failure behaviour)
// are used unchanged; indexes are not checked.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/arrayT.h"
#include "core/geometry.h"

namespace qvshape {

// The element count of a shape, or -1 when a factor is not positive or the
// product does not fit a signed 64-bit count (a shape read from a damaged
// header must not wrap around to a small block that the shape then overruns).
inline int64_t elementCount(std::initializer_list<int64_t> dims)
{
    int64_t n = 1;
    for (int64_t d : dims) {
        if (d <= 0)
            return -1;
        if (__builtin_mul_overflow(n, d, &n))
            return -1;
    }
    return n;
}

} // namespace qvshape

template <class T>
class matT : public heapT<T> {
public:
    int64_t w_ = 0; // elements per row
    int64_t h_ = 0; // rows

    matT() = default;

    // width x height zeroed elements. When the product is not positive or the
    // block cannot be had the shape is kept and the block stays empty.
    explicit matT(const vec2<int>& size) : heapT<T>(), w_(size.x), h_(size.y)
    {
        const int64_t n = w_ * h_;
        if (n > 0)
            this->resize(n, true);
    }

    // Same shape and elements; without memory the shape is kept and the copy
    // has no elements.
    matT(const matT<T>& o) : heapT<T>(), w_(o.w_), h_(o.h_) { this->assign(o); }
    matT& operator=(const matT<T>& o)
    {
        if (this != &o) {
            w_ = o.w_;
            h_ = o.h_;
            this->assign(o);
        }
        return *this;
    }
    matT(matT<T>&& o) noexcept : heapT<T>(static_cast<heapT<T>&&>(o)), w_(o.w_), h_(o.h_) {}
    matT& operator=(matT<T>&& o) noexcept
    {
        heapT<T>::operator=(static_cast<heapT<T>&&>(o));
        w_ = o.w_;
        h_ = o.h_;
        return *this;
    }
    ~matT() override {}

    T* at(int64_t x, int64_t y) const { return this->data() + (y * w_ + x); }

    // Reshapes to w x h with a resize of the block (elements kept as bytes,
    // new ones zeroed when asked). On -108 shape and block stay as they were.
    int setShape(int64_t w, int64_t h, bool zeroFill = true)
    {
        int64_t n = 0;
        if (w > 0 && h > 0) {
            n = qvshape::elementCount({w, h});
            if (n < 0)
                return -108;
        }
        int st = this->resize(n, zeroFill);
        if (st != 0)
            return st;
        w_ = w;
        h_ = h;
        return 0;
    }
};

template <class T>
class cubeT : public matT<T> {
public:
    int64_t d_ = 0; // planes

    cubeT() = default;

    // width x height x depth zeroed elements; the shape is kept when the
    // block cannot be had (also when its element count does not fit 64 bits).
    explicit cubeT(const vec3<int>& size) : matT<T>(), d_(size.z)
    {
        this->w_ = size.x;
        this->h_ = size.y;
        const int64_t n = qvshape::elementCount({this->w_, this->h_, d_});
        if (n > 0)
            this->resize(n, true);
    }

    cubeT(const cubeT<T>& o) : matT<T>(o), d_(o.d_) {}
    cubeT& operator=(const cubeT<T>& o)
    {
        if (this != &o) {
            matT<T>::operator=(o);
            d_ = o.d_;
        }
        return *this;
    }
    cubeT(cubeT<T>&& o) noexcept : matT<T>(static_cast<matT<T>&&>(o)), d_(o.d_) {}
    cubeT& operator=(cubeT<T>&& o) noexcept
    {
        matT<T>::operator=(static_cast<matT<T>&&>(o));
        d_ = o.d_;
        return *this;
    }
    ~cubeT() override {}

    T* at(int64_t x, int64_t y, int64_t z) const { return this->data() + ((z * this->h_ + y) * this->w_ + x); }
    // First element of plane z (w_ x h_ elements).
    T* plane(int64_t z) const { return this->data() + z * this->w_ * this->h_; }

    // -108, with shape and block as they were, also when the element count
    // does not fit 64 bits.
    int setShape(int64_t w, int64_t h, int64_t d, bool zeroFill = true)
    {
        int64_t n = 0;
        if (w > 0 && h > 0 && d > 0) {
            n = qvshape::elementCount({w, h, d});
            if (n < 0)
                return -108;
        }
        int st = this->resize(n, zeroFill);
        if (st != 0)
            return st;
        this->w_ = w;
        this->h_ = h;
        d_ = d;
        return 0;
    }
};
