#pragma once
// Pointer vectors, doubly linked pointer lists with a sentinel, and the pointer stack.
//
// Both containers hold untyped pointers and own them only through the finalize function given at
// construction, which they call on every element they drop.

#include "lib/QvNeuron/ns/src/std/nsstring.h"

#include <cstdint>

using NsFinalizeFunc = void (*)(void* data);

struct NsVector {
    void** begin;
    void** end;
    void** capacity_end;
    NsFinalizeFunc finalize;
};

NsError ns_vector_construct(NsVector* vector, uint64_t capacity, NsFinalizeFunc finalize);
void ns_vector_destruct(NsVector* vector);
void ns_vector_clear(NsVector* vector);
uint64_t ns_vector_size(const NsVector* vector);
uint64_t ns_vector_capacity(const NsVector* vector);
NsError ns_vector_resize(NsVector* vector, uint64_t size);
NsError ns_vector_push_back(NsVector* vector, void* element);
inline void* ns_vector_at(const NsVector* vector, uint64_t i) { return vector->begin[i]; }

struct NsListNode {
    NsListNode* prev;
    NsListNode* next;
    void* data;
};

struct NsList {
    NsListNode sentinel;
    NsListNode* end;
    uint64_t size;
    NsFinalizeFunc finalize;
};

using NsListLessFunc = bool (*)(const void* a, const void* b);

void ns_list_construct(NsList* list, NsFinalizeFunc finalize);
void ns_list_destruct(NsList* list);
void ns_list_clear(NsList* list);
inline uint64_t ns_list_size(const NsList* list) { return list->size; }
inline bool ns_list_is_empty(const NsList* list) { return list->size == 0; }
inline NsListNode* ns_list_begin(const NsList* list) { return list->end->next; }
inline NsListNode* ns_list_end(const NsList* list) { return list->end; }
inline NsListNode* ns_list_rev_begin(const NsList* list) { return list->end->prev; }
inline NsListNode* ns_list_iter_next(NsListNode* node) { return node->next; }
inline NsListNode* ns_list_iter_prev(NsListNode* node) { return node->prev; }
inline void* ns_list_iter_get_object(const NsListNode* node) { return node->data; }
inline bool ns_list_iter_equal(const NsListNode* a, const NsListNode* b) { return a == b; }
// Links a fresh node holding data before `before`; out node when given.
NsError ns_list_insert(NsList* list, NsListNode* before, void* data, NsListNode** out);
NsError ns_list_push_back(NsList* list, void* data);
NsError ns_list_push_front(NsList* list, void* data);
// Unlinks a node without finalizing its data or freeing it.
void ns_list_unlink(NsList* list, NsListNode* node);
// Links an unlinked node before `before`.
void ns_list_link_before(NsList* list, NsListNode* before, NsListNode* node);
// Unlinks, finalizes and frees; returns the node that followed.
NsListNode* ns_list_erase(NsList* list, NsListNode* node);
void ns_list_append_list(NsList* destination, NsList* source);
void ns_list_sort(NsList* list, NsListLessFunc less);
NsListNode* ns_list_iter_offset(NsListNode* node, int64_t k);
void ns_list_reverse(NsList* list);
// Appends a node holding a heap copy of text (owned lists use free as their finalize).
NsError ns_list_push_back_copy(NsList* list, const char* text);

struct NsPointerStack {
    uint64_t count;
    uint64_t capacity;
    void** cursor;
    NsByteArray storage;
};

NsError ns_pointer_stack_construct(NsPointerStack* stack, uint64_t capacity);
void ns_pointer_stack_destruct(NsPointerStack* stack);
