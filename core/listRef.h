// listRef: a list of pointers that owns the objects pointed to. Emptying it
// with deleteAll, or destroying it, deletes every object it still holds, from
// the last to the first. Putting a pointer in hands the object to the list;
// removeValue, or lowering the count with resize, hands it back undeleted.
#pragma once

#include <cstdint>

#include "core/listT.h"

template <class T>
class listRef : public listT<T*> {
public:
    // Empty, no storage; every owning list of the program grows by 100 pointers.
    explicit listRef(int64_t step = 100) : listT<T*>(0, step) {}

    // Two lists must never own the same objects.
    listRef(const listRef<T>&) = delete;
    listRef& operator=(const listRef<T>&) = delete;

    // Moving hands the objects over; the source is left empty.
    listRef(listRef<T>&& o) noexcept : listT<T*>(static_cast<listT<T*>&&>(o)) {}
    listRef& operator=(listRef<T>&& o) noexcept
    {
        if (this != &o) {
            deleteAll();
            listT<T*>::operator=(static_cast<listT<T*>&&>(o));
        }
        return *this;
    }

    ~listRef() override { deleteAll(); }

    // Deletes the objects from the last to the first (null pointers are
    // skipped), then empties the list and releases its storage. The step stays.
    void deleteAll()
    {
        const int64_t n = this->count();
        for (int64_t i = n - 1; i >= 0; --i) {
            T* p = *this->elementAt(i);
            if (p)
                delete p;
        }
        this->nItem = 0;
        this->listH.resize(0);
    }
};
