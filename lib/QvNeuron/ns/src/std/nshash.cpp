#include "lib/QvNeuron/ns/src/std/nshash.h"

#include <cstdlib>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/std/nshash"

namespace {

const uint64_t kHashPrimes[26] = {53,       97,       193,      389,       769,       1543,      3079,
                                  6151,     12289,    24593,    49157,     98317,     196613,    393241,
                                  786433,   1572869,  3145739,  6291469,   12582917,  25165843,  50331653,
                                  100663319, 201326611, 402653189, 805306457, 1610612741};

inline uint64_t bucketOf(const NsHashTable* table, const void* key)
{
    return (table->hash(key) & 0xFFFFFFFFull) % table->num_buckets;
}

void hashResizeTest(NsHashTable* table)
{
    const uint64_t b = table->num_buckets, n = table->num_entries;
    if (b >= 3 * n || 3 * b <= n)
        ns_hash_table_resize(table);
}

} // namespace

uint64_t ns_hash_prime(uint64_t index) { return kHashPrimes[index < 26 ? index : 25]; }

uint64_t ns_hash_prime_index(uint64_t n)
{
    if (n < kHashPrimes[0])
        return 0;
    if (n >= kHashPrimes[25])
        return 25;
    uint64_t k = 1;
    while (kHashPrimes[k] <= n)
        ++k;
    return (n - kHashPrimes[k - 1] < kHashPrimes[k] - n) ? k - 1 : k;
}

uint64_t ns_pointer_hash(const void* key) { return uint64_t(reinterpret_cast<uintptr_t>(key)); }
bool ns_pointer_equal(const void* a, const void* b) { return a == b; }

NsError ns_hash_table_construct(NsHashTable* table, NsHashFunc hash, NsEqualFunc equal, NsFinalizeFunc key_finalize,
                                NsFinalizeFunc value_finalize)
{
    table->hash = hash;
    table->equal = equal;
    table->key_finalize = key_finalize;
    table->value_finalize = value_finalize;
    table->num_entries = 0;
    table->grow_on_add = 1;
    table->resize_on_remove = 1;
    table->num_buckets = kHashPrimes[0];
    table->buckets = static_cast<NsHashNode**>(std::calloc(size_t(table->num_buckets), sizeof(NsHashNode*)));
    if (!table->buckets) {
        table->num_buckets = 0;
        return ns_error_nomem();
    }
    return 0;
}

void ns_hash_table_destruct(NsHashTable* table)
{
    table->grow_on_add = 0;
    table->resize_on_remove = 0;
    for (uint64_t i = 0; i < table->num_buckets; ++i) {
        NsHashNode* node = table->buckets[i];
        while (node) {
            NsHashNode* next = node->next;
            if (table->key_finalize)
                table->key_finalize(node->key);
            if (table->value_finalize)
                table->value_finalize(node->value);
            std::free(node);
            node = next;
        }
        table->buckets[i] = nullptr;
    }
    table->num_entries = 0;
    ns_hash_table_resize(table);
    std::free(table->buckets);
    table->buckets = nullptr;
    table->num_buckets = 0;
}

void ns_hash_table_resize(NsHashTable* table)
{
    const uint64_t count = ns_hash_prime(ns_hash_prime_index(table->num_entries));
    if (count == table->num_buckets || !table->buckets)
        return;
    auto** fresh = static_cast<NsHashNode**>(std::calloc(size_t(count), sizeof(NsHashNode*)));
    if (!fresh)
        return;
    for (uint64_t i = 0; i < table->num_buckets; ++i) {
        NsHashNode* node = table->buckets[i];
        while (node) {
            NsHashNode* next = node->next;
            const uint64_t b = (table->hash(node->key) & 0xFFFFFFFFull) % count;
            node->next = fresh[b];
            fresh[b] = node;
            node = next;
        }
    }
    std::free(table->buckets);
    table->buckets = fresh;
    table->num_buckets = count;
}

NsError ns_hash_table_add(NsHashTable* table, void* key, void* value)
{
    const uint64_t b = bucketOf(table, key);
    for (NsHashNode* node = table->buckets[b]; node; node = node->next)
        if (table->equal(node->key, key)) {
            if (table->value_finalize)
                table->value_finalize(node->value);
            node->value = value;
            return 0;
        }
    auto* node = static_cast<NsHashNode*>(std::malloc(sizeof(NsHashNode)));
    if (!node)
        return ns_error_nomem();
    node->key = key;
    node->value = value;
    node->next = table->buckets[b];
    table->buckets[b] = node;
    ++table->num_entries;
    if (table->grow_on_add)
        hashResizeTest(table);
    return 0;
}

bool ns_hash_table_remove(NsHashTable* table, const void* key)
{
    const uint64_t b = bucketOf(table, key);
    NsHashNode** link = &table->buckets[b];
    for (NsHashNode* node = *link; node; link = &node->next, node = node->next)
        if (table->equal(node->key, key)) {
            if (table->key_finalize)
                table->key_finalize(node->key);
            if (table->value_finalize)
                table->value_finalize(node->value);
            *link = node->next;
            std::free(node);
            --table->num_entries;
            if (table->resize_on_remove)
                hashResizeTest(table);
            return true;
        }
    return false;
}

bool ns_hash_table_lookup(const NsHashTable* table, const void* key, void** value)
{
    for (NsHashNode* node = table->buckets[bucketOf(table, key)]; node; node = node->next)
        if (table->equal(node->key, key)) {
            if (value)
                *value = node->value;
            return true;
        }
    return false;
}

bool ns_hash_table_exists(const NsHashTable* table, const void* key) { return ns_hash_table_lookup(table, key, nullptr); }

NsError ns_hash_list_construct(NsHashList* list, NsHashFunc hash, NsEqualFunc equal, NsFinalizeFunc key_finalize,
                               NsFinalizeFunc value_finalize)
{
    ns_list_construct(&list->list, nullptr);
    list->key_finalize = key_finalize;
    list->value_finalize = value_finalize;
    return ns_hash_table_construct(&list->hash, hash, equal, nullptr, nullptr);
}

void ns_hash_list_clear(NsHashList* list)
{
    while (list->list.size)
        ns_hash_list_erase(list, ns_hash_list_begin(list));
}

void ns_hash_list_destruct(NsHashList* list)
{
    ns_hash_list_clear(list);
    ns_hash_table_destruct(&list->hash);
}

NsError ns_hash_list_add(NsHashList* list, void* key, void* value)
{
    return ns_hash_list_insert(list, ns_hash_list_end(list), key, value);
}

NsError ns_hash_list_insert(NsHashList* list, NsListNode* before, void* key, void* value)
{
    auto* entry = static_cast<NsHashListEntry*>(std::malloc(sizeof(NsHashListEntry)));
    if (!entry)
        return ns_error_nomem();
    entry->key = key;
    entry->value = value;
    NsListNode* node = nullptr;
    NsError e = ns_list_insert(&list->list, before, entry, &node);
    if (ns_error_is_failure(e)) {
        std::free(entry);
        return e;
    }
    e = ns_hash_table_add(&list->hash, key, node);
    if (ns_error_is_failure(e)) {
        ns_list_unlink(&list->list, node);
        std::free(node);
        std::free(entry);
    }
    return e;
}

bool ns_hash_list_lookup(const NsHashList* list, const void* key, NsListNode** node)
{
    void* found = nullptr;
    if (!ns_hash_table_lookup(&list->hash, key, &found))
        return false;
    if (node)
        *node = static_cast<NsListNode*>(found);
    return true;
}

bool ns_hash_list_remove(NsHashList* list, const void* key)
{
    NsListNode* node = nullptr;
    if (!ns_hash_list_lookup(list, key, &node))
        return false;
    ns_hash_list_erase(list, node);
    return true;
}

void ns_hash_list_erase(NsHashList* list, NsListNode* node)
{
    auto* entry = static_cast<NsHashListEntry*>(node->data);
    // The entry's key is the node's key; the report names the call as the library always has.
    ns_verify_as(ns_hash_table_remove(&list->hash, entry->key), "ns_hash_table_remove( &hl->hash, node->key )");
    if (list->key_finalize)
        list->key_finalize(entry->key);
    if (list->value_finalize)
        list->value_finalize(entry->value);
    std::free(entry);
    ns_list_unlink(&list->list, node);
    std::free(node);
}
