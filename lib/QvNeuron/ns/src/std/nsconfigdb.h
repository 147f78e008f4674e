#pragma once
// Ordered, typed settings by group and key, read from and written to an INI-like text file:
// "# comment", "[group]" and "key=value" lines, values typed as text, integer, boolean or double.
//
// Lines are read whole up to 1 MB; longer lines, integers out of the 32-bit range and malformed
// lines are refused with (28, 2). Doubles are written with six decimals, or with all the digits
// they need where six would not bring them back, so that they read back unchanged.

#include "lib/QvNeuron/ns/src/std/nshash.h"
#include "lib/QvNeuron/ns/src/std/nsvalue.h"

#include <cstdint>

enum NsConfigDbType : uint32_t {
    NS_CONFIG_DB_STRING = 0,
    NS_CONFIG_DB_INT = 1,
    NS_CONFIG_DB_BOOLEAN = 2,
    NS_CONFIG_DB_DOUBLE = 3,
};

struct NsConfigDb {
    NsHashList groups;
    NsList comments;
};

struct NsConfigDbEntry {
    const char* key;
    uint32_t type;
    union {
        const char* s;
        int32_t i;
        int32_t b;
        double d;
    } value;
};

struct NsConfigDbTable {
    const char* group;
    uint64_t num_rows;
    NsConfigDbEntry* rows;
};

using nsconfigdbiter = NsListNode*;

NsError ns_config_db_construct(NsConfigDb* db);
void ns_config_db_destruct(NsConfigDb* db);
void ns_config_db_clear(NsConfigDb* db);
NsError ns_config_db_add_comment(NsConfigDb* db, const char* group, const char* text);
NsError ns_config_db_add_group(NsConfigDb* db, const char* name);
bool ns_config_db_has_group(const NsConfigDb* db, const char* name);
bool ns_config_db_has_key(const NsConfigDb* db, const char* group, const char* key);
NsError ns_config_db_add_key(NsConfigDb* db, const char* group, const char* key, uint32_t type);
NsError ns_config_db_add_string(NsConfigDb* db, const char* group, const char* key, const char* value);
NsError ns_config_db_add_int(NsConfigDb* db, const char* group, const char* key, int32_t value);
NsError ns_config_db_add_boolean(NsConfigDb* db, const char* group, const char* key, bool value);
NsError ns_config_db_add_double(NsConfigDb* db, const char* group, const char* key, double value);
NsError ns_config_db_ensure_int(NsConfigDb* db, const char* group, const char* key, int32_t value);
NsError ns_config_db_ensure_boolean(NsConfigDb* db, const char* group, const char* key, bool value);
NsError ns_config_db_ensure_double(NsConfigDb* db, const char* group, const char* key, double value);
void ns_config_db_set_int(NsConfigDb* db, const char* group, const char* key, int32_t value);
void ns_config_db_set_boolean(NsConfigDb* db, const char* group, const char* key, bool value);
void ns_config_db_set_double(NsConfigDb* db, const char* group, const char* key, double value);
void ns_config_db_remove_key(NsConfigDb* db, const char* group, const char* key);
const NsValue* ns_config_db_value(const NsConfigDb* db, const char* group, const char* key, const char* type);
const char* ns_config_db_get_string(const NsConfigDb* db, const char* group, const char* key);
int32_t ns_config_db_get_int(const NsConfigDb* db, const char* group, const char* key);
bool ns_config_db_get_boolean(const NsConfigDb* db, const char* group, const char* key);
double ns_config_db_get_double(const NsConfigDb* db, const char* group, const char* key);
uint32_t ns_config_db_key_type(const NsConfigDb* db, const char* group, const char* key);

nsconfigdbiter ns_config_db_begin_groups(const NsConfigDb* db);
nsconfigdbiter ns_config_db_end_groups(const NsConfigDb* db);
nsconfigdbiter ns_config_db_find_group(const NsConfigDb* db, const char* name);
const char* ns_config_db_group_name(nsconfigdbiter group);
nsconfigdbiter ns_config_db_begin_keys(nsconfigdbiter group);
nsconfigdbiter ns_config_db_end_keys(nsconfigdbiter group);
const char* ns_config_db_key_name(nsconfigdbiter key);

NsError ns_config_db_add_group_table(NsConfigDb* db, const NsConfigDbTable* table);
NsError ns_config_db_get_table(const NsConfigDb* db, NsConfigDbTable* table);
NsError ns_config_db_set_table(NsConfigDb* db, const NsConfigDbTable* table);

NsError ns_config_db_write(const NsConfigDb* db, const char* path);
NsError ns_config_db_read(NsConfigDb* db, const char* path, uint64_t* line_count);
NsError ns_config_db_read_ex(NsConfigDb* db, const char* path, uint64_t* line_count, bool strings_only);
NsError ns_config_db_read_group(NsConfigDb* db, const char* path, const char* group, bool* found, uint64_t* line_count);
NsError ns_config_db_read_group_ex(NsConfigDb* db, const char* path, const char* group, bool* found,
                                  uint64_t* line_count, bool strings_only);
