#include "lib/QvNeuron/ns/src/std/nslist.h"

#include <cstdlib>
#include <cstring>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/std/nslist"

NsError ns_vector_construct(NsVector* vector, uint64_t capacity, NsFinalizeFunc finalize)
{
    vector->begin = vector->end = vector->capacity_end = nullptr;
    vector->finalize = finalize;
    if (capacity > 0) {
        if (capacity > SIZE_MAX / sizeof(void*))
            return ns_error_nomem();
        auto** p = static_cast<void**>(std::malloc(size_t(capacity) * sizeof(void*)));
        if (!p)
            return ns_error_nomem();
        vector->begin = vector->end = p;
        vector->capacity_end = p + capacity;
    }
    return 0;
}

void ns_vector_clear(NsVector* vector)
{
    if (vector->finalize)
        for (void** p = vector->begin; p != vector->end; ++p)
            vector->finalize(*p);
    std::free(vector->begin);
    vector->begin = vector->end = vector->capacity_end = nullptr;
}

void ns_vector_destruct(NsVector* vector) { ns_vector_clear(vector); }

uint64_t ns_vector_size(const NsVector* vector) { return uint64_t(vector->end - vector->begin); }
uint64_t ns_vector_capacity(const NsVector* vector) { return uint64_t(vector->capacity_end - vector->begin); }

namespace {

NsError vectorReserve(NsVector* vector, uint64_t slots)
{
    if (slots > SIZE_MAX / sizeof(void*))
        return ns_error_nomem();
    const uint64_t size = ns_vector_size(vector);
    auto** p = static_cast<void**>(std::realloc(vector->begin, size_t(slots) * sizeof(void*)));
    if (!p)
        return ns_error_nomem();
    vector->begin = p;
    vector->end = p + size;
    vector->capacity_end = p + slots;
    return 0;
}

} // namespace

NsError ns_vector_resize(NsVector* vector, uint64_t size)
{
    const uint64_t current = ns_vector_size(vector);
    if (size < current) {
        if (vector->finalize)
            for (void** p = vector->begin + size; p != vector->end; ++p)
                vector->finalize(*p);
        vector->end = vector->begin + size;
        return 0;
    }
    if (!vector->begin && size == 0)
        return 0;
    if (ns_vector_capacity(vector) < size)
        return vectorReserve(vector, size);
    return 0;
}

NsError ns_vector_push_back(NsVector* vector, void* element)
{
    if (!vector->begin) {
        const NsError e = vectorReserve(vector, 1);
        if (ns_error_is_failure(e))
            return e;
    } else if (vector->end == vector->capacity_end) {
        const uint64_t n = ns_vector_size(vector);
        const NsError e = vectorReserve(vector, n + n / 2 + 1);
        if (ns_error_is_failure(e))
            return e;
    }
    *vector->end++ = element;
    return 0;
}

void ns_list_construct(NsList* list, NsFinalizeFunc finalize)
{
    list->sentinel.prev = list->sentinel.next = &list->sentinel;
    list->sentinel.data = nullptr;
    list->end = &list->sentinel;
    list->size = 0;
    list->finalize = finalize;
}

void ns_list_clear(NsList* list)
{
    while (list->size)
        ns_list_erase(list, ns_list_begin(list));
}

void ns_list_destruct(NsList* list) { ns_list_clear(list); }

void ns_list_link_before(NsList* list, NsListNode* before, NsListNode* node)
{
    node->next = before;
    node->prev = before->prev;
    before->prev->next = node;
    before->prev = node;
    ++list->size;
}

void ns_list_unlink(NsList* list, NsListNode* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = node->next = nullptr;
    --list->size;
}

NsError ns_list_insert(NsList* list, NsListNode* before, void* data, NsListNode** out)
{
    auto* node = static_cast<NsListNode*>(std::malloc(sizeof(NsListNode)));
    if (!node)
        return ns_error_nomem();
    node->data = data;
    ns_list_link_before(list, before, node);
    if (out)
        *out = node;
    return 0;
}

NsError ns_list_push_back(NsList* list, void* data) { return ns_list_insert(list, list->end, data, nullptr); }
NsError ns_list_push_front(NsList* list, void* data) { return ns_list_insert(list, ns_list_begin(list), data, nullptr); }

NsListNode* ns_list_erase(NsList* list, NsListNode* node)
{
    NsListNode* next = node->next;
    ns_list_unlink(list, node);
    if (list->finalize)
        list->finalize(node->data);
    std::free(node);
    return next;
}

void ns_list_append_list(NsList* destination, NsList* source)
{
    if (destination->finalize != source->finalize)
        ns_warn(NS_WARNING_LEVEL_CAUTION, "Lists have different finalizers.");
    if (source->size == 0)
        return;
    NsListNode* first = ns_list_begin(source);
    NsListNode* last = ns_list_rev_begin(source);
    NsListNode* tail = ns_list_rev_begin(destination);
    tail->next = first;
    first->prev = tail;
    last->next = destination->end;
    destination->end->prev = last;
    destination->size += source->size;
    source->sentinel.prev = source->sentinel.next = &source->sentinel;
    source->size = 0;
}

void ns_list_sort(NsList* list, NsListLessFunc less)
{
    const uint64_t n = list->size;
    if (n < 2)
        return;
    if (n <= 12) {
        NsListNode* node = ns_list_begin(list)->next;
        while (node != list->end) {
            NsListNode* following = node->next;
            NsListNode* p = node->prev;
            while (p != list->end && !less(p->data, node->data))
                p = p->prev;
            if (p != node->prev) {
                ns_list_unlink(list, node);
                ns_list_link_before(list, p->next, node);
            }
            node = following;
        }
        return;
    }
    NsList second;
    ns_list_construct(&second, list->finalize);
    NsListNode* split = ns_list_iter_offset(ns_list_begin(list), int64_t(n / 2));
    while (split != list->end) {
        NsListNode* next = split->next;
        ns_list_unlink(list, split);
        ns_list_link_before(&second, second.end, split);
        split = next;
    }
    ns_list_sort(list, less);
    ns_list_sort(&second, less);
    NsListNode* a = ns_list_begin(list);
    NsListNode* b = ns_list_begin(&second);
    while (a != list->end && b != second.end) {
        if (less(b->data, a->data)) {
            NsListNode* nextB = b->next;
            ns_list_unlink(&second, b);
            ns_list_link_before(list, a, b);
            b = nextB;
        } else {
            a = a->next;
        }
    }
    ns_list_append_list(list, &second);
}

NsListNode* ns_list_iter_offset(NsListNode* node, int64_t k)
{
    for (; k > 0; --k)
        node = node->next;
    for (; k < 0; ++k)
        node = node->prev;
    return node;
}

void ns_list_reverse(NsList* list)
{
    if (list->size < 2)
        return;
    NsListNode* node = list->end;
    do {
        NsListNode* next = node->next;
        node->next = node->prev;
        node->prev = next;
        node = next;
    } while (node != list->end);
}

NsError ns_list_push_back_copy(NsList* list, const char* text)
{
    char* copy = ns_ascii_strdup(text);
    if (!copy)
        return ns_error_nomem();
    const NsError e = ns_list_push_back(list, copy);
    if (ns_error_is_failure(e))
        std::free(copy);
    return e;
}

NsError ns_pointer_stack_construct(NsPointerStack* stack, uint64_t capacity)
{
    stack->count = 0;
    stack->capacity = capacity;
    stack->storage.size = 0;
    stack->storage.data = nullptr;
    stack->cursor = nullptr;
    // The byte count would wrap around and a far smaller block would pass for the slots.
    if (capacity > UINT64_MAX / sizeof(void*)) {
        stack->capacity = 0;
        return ns_error_nomem();
    }
    const NsError e = ns_byte_array_construct(&stack->storage, capacity * sizeof(void*));
    if (ns_error_is_failure(e)) {
        stack->capacity = 0;
        return e;
    }
    if (stack->storage.data)
        std::memset(stack->storage.data, 0, size_t(stack->storage.size));
    stack->cursor = reinterpret_cast<void**>(stack->storage.data);
    return 0;
}

void ns_pointer_stack_destruct(NsPointerStack* stack)
{
    ns_byte_array_destruct(&stack->storage);
    stack->cursor = nullptr;
    stack->count = 0;
}
