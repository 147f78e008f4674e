// linkListT: elements by value, each in a node of its own (Container), chained
// both ways, behind the array interface. Element addresses stay valid until
// their node is removed (appends, other removals and sorting move nothing).
// Any T can be held; items are constructed and destroyed in place. Every change
// ends in a call of the virtual hook `changed`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <new>
#include <type_traits>
#include <utility>

#include "core/arrayT.h"
#include "core/quickSort.h"

template <class T>
class linkListT : public arrayT<T> {
public:
    struct Container {
        Container* prev = nullptr;
        Container* next = nullptr;
        int32_t mark = 0; // set to 1 to have removeMarked remove the container
        T item;

        template <class... A>
        explicit Container(A&&... a) : item(std::forward<A>(a)...)
        {
        }
    };

    int64_t nNode = 0;
    Container* head = nullptr;
    Container* tail = nullptr;

    linkListT() : arrayT<T>() { this->interval_ = 0; }
    linkListT(const linkListT<T>& src) : arrayT<T>()
    {
        this->interval_ = 0;
        assign(src);
    }
    linkListT& operator=(const linkListT<T>& src)
    {
        assign(src);
        return *this;
    }

    // Runs while the object is still a linkListT, so `changed` is this class's
    // empty one, not a derived override.
    ~linkListT() override { deleteAll(); }

    T* data() const override { return head ? &head->item : nullptr; }
    T* last() const override { return tail ? &tail->item : nullptr; }
    int64_t count() const override { return nNode; }

    // Walks from the nearer end; null for an index out of range or a broken chain.
    T* elementAt(int64_t i) const override
    {
        Container* c = containerAt(i);
        return c ? &c->item : nullptr;
    }

    Container* containerAt(int64_t i) const
    {
        if (i < 0 || i >= nNode)
            return nullptr;
        Container* c;
        if (2 * i <= nNode) {
            c = head;
            for (int64_t k = 0; k < i && c; ++k)
                c = c->next;
        } else {
            c = tail;
            for (int64_t k = 0; k < nNode - 1 - i && c; ++k)
                c = c->prev;
        }
        return c;
    }

    // Called after every change of the list; nothing here.
    virtual void changed() {}

    // Appends a default-made item and returns its address.
    T* addNew()
    {
        Container* c = new Container();
        link(c);
        changed();
        return &c->item;
    }

    // Appends a copy of x.
    void add(const T& x)
    {
        Container* c = new Container(x);
        link(c);
        changed();
    }

    // Unlinks c; with deleteIt destroys its item and frees it, else c (whose
    // prev/next must no longer be followed) belongs to the caller. 0, or 256
    // when c is null.
    int removeContainer(Container* c, bool deleteIt)
    {
        if (!c)
            return 256;
        unlink(c);
        if (deleteIt)
            delete c;
        --nNode;
        changed();
        return 0;
    }

    // Removes and destroys every container whose mark is not 0; one `changed`
    // per removal.
    void removeMarked()
    {
        Container* c = head;
        while (c) {
            Container* next = c->next;
            if (c->mark != 0) {
                unlink(c);
                delete c;
                --nNode;
                changed();
            }
            c = next;
        }
    }

    // Destroys every item, first to last; calls `changed` also when empty.
    void deleteAll()
    {
        while (head) {
            Container* next = head->next;
            delete head;
            head = next;
        }
        nNode = 0;
        tail = nullptr;
        changed();
    }

    // Makes this list a copy of src (marks not copied). Always 0.
    int assign(const linkListT<T>& src)
    {
        if (&src == this)
            return 0;
        deleteAll();
        for (Container* s = src.head; s; s = s->next)
            link(new Container(s->item));
        changed();
        return 0;
    }

    // Orders the containers by comparator(const T* first, const T* second)
    // (> 0 puts the first after the second). Moves no item; not stable.
    template <class Cmp>
    void sort(Cmp&& comparator)
    {
        const int64_t n = count();
        if (!head || !head->next || n < 2)
            return;
        heapT<Container*> order(n, true);
        if (order.count() != n)
            return; // no memory for the order: the list stays as it was
        Container** slot = order.data();
        Container* c = head;
        for (int64_t i = 0; i < n; ++i) {
            if (!c) {
                std::printf("linklistT error!! (n=%ld)\r", static_cast<long>(n));
                std::fflush(stdout);
                return;
            }
            slot[i] = c;
            c = c->next;
        }
        quickSortBlock(slot, static_cast<uint64_t>(n), [&comparator](Container* const* a, Container* const* b) -> int32_t {
            auto r = comparator(static_cast<const T*>(&(*a)->item), static_cast<const T*>(&(*b)->item));
            // Only the sign counts; a wide difference must not wrap when narrowed.
            return r > 0 ? 1 : (r < 0 ? -1 : 0);
        });
        head = slot[0];
        tail = slot[n - 1];
        for (int64_t i = 0; i < n; ++i) {
            slot[i]->prev = i > 0 ? slot[i - 1] : nullptr;
            slot[i]->next = i < n - 1 ? slot[i + 1] : nullptr;
        }
        changed();
    }

private:
    void link(Container* c)
    {
        if (tail) {
            c->prev = tail;
            tail->next = c;
            tail = c;
        } else {
            head = tail = c;
        }
        ++nNode;
    }

    void unlink(Container* c)
    {
        if (c->prev)
            c->prev->next = c->next;
        else
            head = c->next;
        if (c->next)
            c->next->prev = c->prev;
        else
            tail = c->prev;
    }
};
