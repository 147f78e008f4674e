#pragma once
// Chained hash tables over untyped keys and values, with bucket counts from a table of primes, and
// hash lists that keep their entries in insertion order.

#include "lib/QvNeuron/ns/src/std/nslist.h"

#include <cstdint>

using NsHashFunc = uint64_t (*)(const void* key);
using NsEqualFunc = bool (*)(const void* a, const void* b);

struct NsHashNode {
    void* key;
    void* value;
    NsHashNode* next;
};

struct NsHashTable {
    NsHashNode** buckets;
    uint64_t num_buckets;
    uint64_t num_entries;
    NsHashFunc hash;
    NsEqualFunc equal;
    NsFinalizeFunc key_finalize;
    NsFinalizeFunc value_finalize;
    int32_t grow_on_add;
    int32_t resize_on_remove;
};

NsError ns_hash_table_construct(NsHashTable* table, NsHashFunc hash, NsEqualFunc equal, NsFinalizeFunc key_finalize,
                                NsFinalizeFunc value_finalize);
void ns_hash_table_destruct(NsHashTable* table);
NsError ns_hash_table_add(NsHashTable* table, void* key, void* value);
bool ns_hash_table_remove(NsHashTable* table, const void* key);
bool ns_hash_table_lookup(const NsHashTable* table, const void* key, void** value);
bool ns_hash_table_exists(const NsHashTable* table, const void* key);
void ns_hash_table_resize(NsHashTable* table);
inline uint64_t ns_hash_table_size(const NsHashTable* table) { return table->num_entries; }
inline uint64_t ns_hash_table_num_buckets(const NsHashTable* table) { return table->num_buckets; }

uint64_t ns_hash_prime(uint64_t index);
uint64_t ns_hash_prime_index(uint64_t count);
uint64_t ns_pointer_hash(const void* key);
bool ns_pointer_equal(const void* a, const void* b);

struct NsHashListEntry {
    void* key;
    void* value;
};

struct NsHashList {
    NsHashTable hash;
    NsList list;
    NsFinalizeFunc key_finalize;
    NsFinalizeFunc value_finalize;
};

NsError ns_hash_list_construct(NsHashList* list, NsHashFunc hash, NsEqualFunc equal, NsFinalizeFunc key_finalize,
                               NsFinalizeFunc value_finalize);
void ns_hash_list_destruct(NsHashList* list);
void ns_hash_list_clear(NsHashList* list);
inline uint64_t ns_hash_list_size(const NsHashList* list) { return list->list.size; }
inline bool ns_hash_list_is_empty(const NsHashList* list) { return list->list.size == 0; }
inline NsListNode* ns_hash_list_begin(const NsHashList* list) { return ns_list_begin(&list->list); }
inline NsListNode* ns_hash_list_end(const NsHashList* list) { return ns_list_end(&list->list); }
inline NsListNode* ns_hash_list_rev_begin(const NsHashList* list) { return ns_list_rev_begin(&list->list); }
inline void* ns_hash_list_iter_value(const NsListNode* node) { return static_cast<NsHashListEntry*>(node->data)->value; }
inline void* ns_hash_list_iter_key(const NsListNode* node) { return static_cast<NsHashListEntry*>(node->data)->key; }
NsError ns_hash_list_add(NsHashList* list, void* key, void* value);
NsError ns_hash_list_insert(NsHashList* list, NsListNode* before, void* key, void* value);
bool ns_hash_list_lookup(const NsHashList* list, const void* key, NsListNode** node);
bool ns_hash_list_remove(NsHashList* list, const void* key);
void ns_hash_list_erase(NsHashList* list, NsListNode* node);
