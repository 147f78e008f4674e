// refsT: an owning array of separately allocated objects behind the array
// interface. elementAt(i) is the address of object i; objects never move while
// the set grows or shrinks. Objects of any type can be held, including classes
// with constructors, destructors and virtual operations. Removed, replaced,
// cut-off and finally all objects are deleted, from the last to the first.
//
// Objects are not contiguous, so interval_ is 0 in every state: generic code
// (copyFrom) then goes element by element.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/listRef.h"

template <class T>
class refsT : public arrayT<T> {
public:
    listRef<T> plist; // pointers to the objects, in element order; owns them

    // n default-made objects (none when n < 1); `step` is the growth step of
    // the pointer storage.
    explicit refsT(int64_t n = 0, int64_t step = 100) : arrayT<T>(), plist(step)
    {
        this->interval_ = 0;
        if constexpr (std::is_default_constructible_v<T>) {
            for (int64_t i = 0; i < n; ++i)
                if (!appendOwned(new T()))
                    break;
        }
    }

    // Deep copy: the new array holds its own copies, in the same order.
    refsT(const refsT<T>& src) : arrayT<T>(), plist(100)
    {
        this->interval_ = 0;
        copyObjects(src);
    }

    // Deletes every object held (last to first) and holds copies of src's
    // objects; the growth step stays. Assigning an array to itself changes nothing.
    refsT& operator=(const refsT<T>& src)
    {
        if (this != &src) {
            plist.deleteAll();
            copyObjects(src);
        }
        return *this;
    }

    refsT(refsT<T>&& src) noexcept : arrayT<T>(), plist(static_cast<listRef<T>&&>(src.plist)) { this->interval_ = 0; }
    refsT& operator=(refsT<T>&& src) noexcept
    {
        if (this != &src)
            plist = static_cast<listRef<T>&&>(src.plist);
        return *this;
    }

    ~refsT() override { plist.deleteAll(); }

    T* data() const override
    {
        T** first = plist.data();
        return first ? *first : nullptr;
    }
    // Null for an index outside 0..count()-1 or an empty array.
    T* elementAt(int64_t i) const override
    {
        if (!data() || i < 0 || i >= count())
            return nullptr;
        return *plist.elementAt(i);
    }
    int64_t count() const override { return plist.count(); }

    // Appends a heap copy of x; returns the copy, or null (nothing added) when
    // the pointer storage cannot grow.
    T* add(const T& x) { return insert(x, -2); }

    // Inserts a heap copy of x after index `after` (-1 front, below -1 end);
    // returns the copy, or null when the pointer storage cannot grow.
    T* insert(const T& x, int64_t after)
    {
        T* p = new T(x);
        arrayT<T*> one(&p, 1);
        if (listInsertAll(plist, one, after) != 0) {
            delete p;
            return nullptr;
        }
        return p;
    }

    // Appends a default-made object and returns it; null (the object deleted at
    // once) when the pointer storage cannot grow.
    T* addNew()
    {
        T* p = new T();
        return appendOwned(p) ? p : nullptr;
    }

    // Removes object i without deleting it; the caller owns it. Null when i is
    // out of range.
    T* takeAt(int64_t i)
    {
        if (!data() || i < 0 || count() == 0 || i >= count())
            return nullptr;
        T* p = *plist.elementAt(i);
        const int64_t n = plist.count();
        T** base = plist.data();
        for (int64_t k = i; k < n - 1; ++k)
            base[k] = base[k + 1];
        plist.resize(n - 1, false);
        return p;
    }

    void deleteAt(int64_t i)
    {
        T* p = takeAt(i);
        if (p)
            delete p;
    }

    // Deletes object i and puts p (allocated singly by the caller) in its
    // place; the array owns p then. Null, with p left to the caller, when i is
    // out of range.
    T* replaceAt(T* p, int64_t i)
    {
        if (!data() || i < 0 || count() == 0 || i >= count())
            return nullptr;
        T** slot = plist.elementAt(i);
        if (*slot)
            delete *slot;
        *slot = p;
        return p;
    }

    // Deletes objects from the end (last first) or appends default-made ones
    // until count() is n (a negative n counts as 0). 0, or -108 when the
    // pointer storage cannot grow (the array then holds what could be added).
    int setCount(int64_t n)
    {
        if (n < 0)
            n = 0;
        while (count() > n)
            deleteAt(count() - 1);
        if constexpr (std::is_default_constructible_v<T>) {
            while (count() < n)
                if (!appendOwned(new T()))
                    return -108;
        }
        return 0;
    }

    // Appends p (allocated singly by the caller, possibly of a derived class):
    // the array owns it then. False, with p deleted, when it cannot be held.
    bool adopt(T* p) { return p && appendOwned(p); }

    // p when it is the address of one of the objects, else null (by address,
    // never by content).
    T* find(const T* p) const
    {
        const int64_t n = plist.count();
        for (int64_t i = 0; i < n; ++i)
            if (*plist.elementAt(i) == p)
                return elementAt(i);
        return nullptr;
    }

private:
    // Appends p to the pointer list; returns whether p is now held. On failure
    // p is deleted.
    bool appendOwned(T* p)
    {
        const int64_t n = plist.count();
        if (plist.resize(n + 1, false) != 0) {
            delete p;
            return false;
        }
        *plist.elementAt(n) = p;
        return true;
    }

    void copyObjects(const refsT<T>& src)
    {
        const int64_t n = src.count();
        for (int64_t i = 0; i < n; ++i) {
            const T* e = src.elementAt(i);
            if (!e || !add(*e))
                break;
        }
    }
};
