#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"

#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/std/nsconfigdb"

namespace {

// Longer lines are refused rather than read into memory without bound.
constexpr size_t kConfigMaxLine = 1 << 20;

struct ConfigGroup {
    char* name;
    uint32_t kind;
    NsHashList keys;
    NsList comments;
};

struct ConfigKey {
    char* name;
    uint32_t kind;
    NsValue value;
};

const char* const kConfigTypeNames[4] = {"nschar[]", "nsint", "nsboolean", "nsdouble"};

void configFreeKey(void* p)
{
    auto* k = static_cast<ConfigKey*>(p);
    ns_value_destruct(&k->value);
    std::free(k->name);
    std::free(k);
}

void configFreeGroup(void* p)
{
    auto* g = static_cast<ConfigGroup*>(p);
    ns_hash_list_destruct(&g->keys);
    ns_list_destruct(&g->comments);
    std::free(g->name);
    std::free(g);
}

ConfigGroup* configGroup(const NsConfigDb* db, const char* name)
{
    NsListNode* node = nullptr;
    return ns_hash_list_lookup(&db->groups, name, &node) ? static_cast<ConfigGroup*>(ns_hash_list_iter_value(node)) : nullptr;
}

ConfigKey* configKey(const NsConfigDb* db, const char* group, const char* key)
{
    ConfigGroup* g = configGroup(db, group);
    NsListNode* node = nullptr;
    if (!g || !ns_hash_list_lookup(&g->keys, key, &node))
        return nullptr;
    return static_cast<ConfigKey*>(ns_hash_list_iter_value(node));
}

ConfigGroup* configLastGroup(const NsConfigDb* db)
{
    return ns_hash_list_is_empty(&db->groups) ? nullptr
                                              : static_cast<ConfigGroup*>(ns_hash_list_iter_value(ns_hash_list_rev_begin(&db->groups)));
}

NsError configInsertKey(NsConfigDb* db, const char* group, const char* key, uint32_t type, ConfigKey** out)
{
    ConfigGroup* g = configGroup(db, group);
    if (!ns_verify(g != nullptr) || type > 3 || ns_hash_list_lookup(&g->keys, key, nullptr))
        return ns_error_inval();
    auto* k = static_cast<ConfigKey*>(std::calloc(1, sizeof(ConfigKey)));
    if (!k || !(k->name = ns_ascii_strdup(key))) {
        std::free(k);
        return ns_error_nomem();
    }
    k->kind = 2;
    ns_value_construct_type(&k->value, kConfigTypeNames[type]);
    const NsError e = ns_hash_list_add(&g->keys, k->name, k);
    if (ns_error_is_failure(e)) {
        configFreeKey(k);
        return e;
    }
    *out = k;
    return 0;
}

bool configPutChar(void* user, char c)
{
    auto* line = static_cast<std::string*>(user);
    if (line->size() >= kConfigMaxLine)
        return false;
    line->push_back(c);
    return true;
}

// Reads one whole line; a line beyond the limit is refused.
NsError configReadLine(NsFile* file, std::string* line, bool* eof)
{
    line->clear();
    bool stopped = false;
    const NsError e = ns_file_read_line_chars(file, configPutChar, line, eof, &stopped);
    return ns_error_is_failure(e) ? e : stopped ? ns_error_inval() : 0;
}

// The number at the start of text: an integer (range-checked) or a double.
NsError configParseNumber(const char* text, NsValue* value)
{
    const char* p = text;
    if (*p == '+' || *p == '-')
        ++p;
    const char* digits = p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        while (ns_ascii_isxdigit(*p))
            ++p;
    } else {
        while (ns_ascii_isdigit(*p))
            ++p;
    }
    if (*p == '.' || *p == 'D' || *p == 'E' || *p == 'd' || *p == 'e') {
        // Only a decimal number is read: sign, digits, fraction, exponent. The conversion gets
        // that much alone, so that a hexadecimal text ("0x1.8") gives its leading 0 as it does
        // for an integer, instead of the hexadecimal float the conversion would make of it.
        const char* q = text;
        if (*q == '+' || *q == '-')
            ++q;
        while (ns_ascii_isdigit(*q))
            ++q;
        if (*q == '.') {
            ++q;
            while (ns_ascii_isdigit(*q))
                ++q;
        }
        if (*q == 'D' || *q == 'E' || *q == 'd' || *q == 'e') {
            ++q;
            if (*q == '+' || *q == '-')
                ++q;
            while (ns_ascii_isdigit(*q))
                ++q;
        }
        ns_value_set_double(value, std::strtod(std::string(text, size_t(q - text)).c_str(), nullptr));
        return 0;
    }
    // The decimal conversion: a hexadecimal text gives its leading 0, a lone sign 0.
    const char* end = digits;
    while (ns_ascii_isdigit(*end))
        ++end;
    if (end == digits) {
        ns_value_set_int(value, 0);
        return 0;
    }
    errno = 0;
    const long long v = std::strtoll(std::string(text, size_t(end - text)).c_str(), nullptr, 10);
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return ns_error_inval();
    ns_value_set_int(value, int32_t(v));
    return 0;
}

// The texts the writer gives infinite and undefined doubles; without them "-inf" would read as 0.
bool configParseNonFinite(const char* text, NsValue* value)
{
    const bool negative = *text == '-';
    if (*text == '+' || *text == '-')
        ++text;
    if (ns_ascii_streq(text, "inf"))
        ns_value_set_double(value, negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    else if (ns_ascii_streq(text, "nan"))
        ns_value_set_double(value, std::numeric_limits<double>::quiet_NaN());
    else
        return false;
    return true;
}

// A double as text with six decimals, as the file has always held it ("0.500000"); a value
// that six decimals would not bring back (1e-9, 1/3) takes all the digits it needs instead,
// so that no setting is lost on a write and a read. Independent of the locale, so that a
// comma locale cannot write "0,500000".
std::string configFormatDouble(double d)
{
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d < 0 ? "-inf" : "inf";
    char buffer[400];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, 6);
    if (r.ec == std::errc()) {
        double back = 0.0;
        const auto parsed = std::from_chars(buffer, r.ptr, back);
        if (parsed.ec == std::errc() && back == d)
            return std::string(buffer, r.ptr);
    }
    r = std::to_chars(buffer, buffer + sizeof buffer, d);
    std::string text(buffer, r.ptr);
    if (text.find_first_not_of("+-0123456789") == std::string::npos)
        text += ".0";
    return text;
}

// The key's value as a double: an integer text (a double written by older versions without
// a decimal point) widens.
bool configDoubleOf(const ConfigKey* k, double* d)
{
    if (ns_value_is(&k->value, "nsint"))
        *d = double(ns_value_get_int(&k->value));
    else if (ns_value_is(&k->value, "nsdouble"))
        *d = ns_value_get_double(&k->value);
    else
        return false;
    return true;
}

// A double stored in a key read as an integer turns the key into a double key.
bool configSetDouble(ConfigKey* k, double d)
{
    if (!ns_value_is(&k->value, "nsdouble") && !ns_value_is(&k->value, "nsint"))
        return false;
    ns_value_set_double(&k->value, d);
    return true;
}

NsError configParseKey(NsConfigDb* db, const char* line, bool strings_only)
{
    ConfigGroup* g = configLastGroup(db);
    if (!g)
        return ns_error_inval();
    const char* eq = ns_ascii_strchr(line, '=');
    if (!eq || eq == line)
        return ns_error_inval();
    std::string key(line, size_t(eq - line));
    while (!key.empty() && ns_ascii_isspace(key.back()))
        key.pop_back();
    if (key.empty() || ns_hash_list_lookup(&g->keys, key.c_str(), nullptr))
        return ns_error_inval();
    const char* v = eq + 1;
    while (ns_ascii_isspace(*v))
        ++v;
    NsValue value;
    ns_value_construct(&value);
    NsError e = 0;
    if (strings_only || *v == '\0') {
        // An empty value stays the empty text it was written from.
        ns_value_set_string(&value, v);
    } else if (ns_ascii_streq(v, "true") || ns_ascii_streq(v, "false")) {
        ns_value_set_boolean(&value, v[0] == 't');
    } else if (configParseNonFinite(v, &value)) {
        // Already a double.
    } else if (*v == '+' || *v == '-' || *v == '.' || ns_ascii_isdigit(*v)) {
        e = configParseNumber(v, &value);
    } else {
        ns_value_set_string(&value, v);
    }
    uint32_t type = NS_CONFIG_DB_STRING;
    if (ns_value_is(&value, "nsint"))
        type = NS_CONFIG_DB_INT;
    else if (ns_value_is(&value, "nsboolean"))
        type = NS_CONFIG_DB_BOOLEAN;
    else if (ns_value_is(&value, "nsdouble"))
        type = NS_CONFIG_DB_DOUBLE;
    ConfigKey* k = nullptr;
    if (!ns_error_is_failure(e))
        e = configInsertKey(db, g->name, key.c_str(), type, &k);
    if (!ns_error_is_failure(e)) {
        ns_value_destruct(&k->value);
        k->value = value; // takes over an owned text
        return 0;
    }
    ns_value_destruct(&value);
    return e;
}

NsError configParseLine(NsConfigDb* db, const char* line, bool strings_only)
{
    while (ns_ascii_isspace(*line))
        ++line;
    if (*line == '\0')
        return 0;
    if (*line == '#') {
        ++line;
        while (ns_ascii_isspace(*line))
            ++line;
        ConfigGroup* g = configLastGroup(db);
        if (g && !ns_hash_list_is_empty(&g->keys))
            return ns_error_inval();
        return ns_config_db_add_comment(db, g ? g->name : nullptr, line);
    }
    if (*line == '[') {
        const char* close = ns_ascii_strchr(line + 1, ']');
        if (!close || close == line + 1)
            return ns_error_inval();
        const std::string name(line + 1, size_t(close - line - 1));
        if (ns_config_db_has_group(db, name.c_str()))
            return ns_error_inval();
        return ns_config_db_add_group(db, name.c_str());
    }
    return configParseKey(db, line, strings_only);
}

void configDropAll(NsConfigDb* db)
{
    ns_list_clear(&db->comments);
    ns_hash_list_clear(&db->groups);
}

NsError configRead(NsConfigDb* db, const char* path, uint64_t* line_count, bool strings_only, const char* only, bool* found)
{
    NsFile file;
    ns_file_construct(&file);
    NsError e = ns_file_open(&file, path, NS_FILE_MODE_READ);
    if (ns_error_is_failure(e))
        return e;
    configDropAll(db);
    if (line_count)
        *line_count = 0;
    if (found)
        *found = false;
    std::string line;
    bool eof = false;
    std::string previous;
    bool havePrevious = false;
    // Keeps only the wanted group; true when reading may stop.
    auto keepOnly = [&](bool atEnd) {
        if (!only)
            return false;
        if (havePrevious && previous == only) {
            if (!atEnd) {
                // The group just started follows the wanted one.
                NsListNode* last = ns_hash_list_rev_begin(&db->groups);
                ns_hash_list_erase(&db->groups, last);
            }
            *found = true;
            return true;
        }
        if (havePrevious)
            ns_hash_list_remove(&db->groups, previous.c_str());
        return false;
    };
    while (!eof) {
        e = configReadLine(&file, &line, &eof);
        if (ns_error_is_failure(e))
            break;
        if (eof && line.empty())
            break;
        if (line_count)
            ++*line_count;
        const size_t groupsBefore = ns_hash_list_size(&db->groups);
        e = configParseLine(db, line.c_str(), strings_only);
        if (ns_error_is_failure(e))
            break;
        if (only && ns_hash_list_size(&db->groups) > groupsBefore) {
            if (keepOnly(false))
                break;
            previous = ns_config_db_group_name(ns_hash_list_rev_begin(&db->groups));
            havePrevious = true;
        }
    }
    if (!ns_error_is_failure(e) && only && !(found && *found))
        keepOnly(true);
    ns_file_close(&file);
    ns_file_destruct(&file);
    return e;
}

} // namespace

NsError ns_config_db_construct(NsConfigDb* db)
{
    ns_list_construct(&db->comments, std::free);
    return ns_hash_list_construct(&db->groups, ns_ascii_hash_key, ns_ascii_streq_key, nullptr, configFreeGroup);
}

void ns_config_db_destruct(NsConfigDb* db)
{
    ns_list_destruct(&db->comments);
    ns_hash_list_destruct(&db->groups);
}

void ns_config_db_clear(NsConfigDb* db) { configDropAll(db); }

NsError ns_config_db_add_comment(NsConfigDb* db, const char* group, const char* text)
{
    NsList* list = &db->comments;
    if (group) {
        ConfigGroup* g = configGroup(db, group);
        if (!ns_verify(g != nullptr))
            return ns_error_inval();
        list = &g->comments;
    }
    return ns_list_push_back_copy(list, text);
}

NsError ns_config_db_add_group(NsConfigDb* db, const char* name)
{
    if (!ns_verify(! ns_config_db_has_group(db, name)))
        return ns_error_inval();
    auto* g = static_cast<ConfigGroup*>(std::calloc(1, sizeof(ConfigGroup)));
    if (!g || !(g->name = ns_ascii_strdup(name))) {
        std::free(g);
        return ns_error_nomem();
    }
    g->kind = 1;
    ns_list_construct(&g->comments, std::free);
    NsError e = ns_hash_list_construct(&g->keys, ns_ascii_hash_key, ns_ascii_streq_key, nullptr, configFreeKey);
    if (!ns_error_is_failure(e))
        e = ns_hash_list_add(&db->groups, g->name, g);
    if (ns_error_is_failure(e))
        configFreeGroup(g);
    return e;
}

bool ns_config_db_has_group(const NsConfigDb* db, const char* name) { return configGroup(db, name) != nullptr; }

bool ns_config_db_has_key(const NsConfigDb* db, const char* group, const char* key)
{
    ConfigGroup* g = configGroup(db, group);
    return ns_verify(g != nullptr) && ns_hash_list_lookup(&g->keys, key, nullptr);
}

NsError ns_config_db_add_key(NsConfigDb* db, const char* group, const char* key, uint32_t type)
{
    ConfigKey* k = nullptr;
    return configInsertKey(db, group, key, type, &k);
}

namespace {

template <typename Set>
NsError configAdd(NsConfigDb* db, const char* group, const char* key, uint32_t type, Set set)
{
    ConfigKey* k = nullptr;
    const NsError e = configInsertKey(db, group, key, type, &k);
    if (!ns_error_is_failure(e))
        set(&k->value);
    return e;
}

} // namespace

NsError ns_config_db_add_string(NsConfigDb* db, const char* group, const char* key, const char* value)
{
    return configAdd(db, group, key, NS_CONFIG_DB_STRING, [value](NsValue* v) { ns_value_set_string(v, value); });
}

NsError ns_config_db_add_int(NsConfigDb* db, const char* group, const char* key, int32_t value)
{
    return configAdd(db, group, key, NS_CONFIG_DB_INT, [value](NsValue* v) { ns_value_set_int(v, value); });
}

NsError ns_config_db_add_boolean(NsConfigDb* db, const char* group, const char* key, bool value)
{
    return configAdd(db, group, key, NS_CONFIG_DB_BOOLEAN, [value](NsValue* v) { ns_value_set_boolean(v, value); });
}

NsError ns_config_db_add_double(NsConfigDb* db, const char* group, const char* key, double value)
{
    return configAdd(db, group, key, NS_CONFIG_DB_DOUBLE, [value](NsValue* v) { ns_value_set_double(v, value); });
}

NsError ns_config_db_ensure_int(NsConfigDb* db, const char* group, const char* key, int32_t value)
{
    return ns_config_db_has_key(db, group, key) ? 0 : ns_config_db_add_int(db, group, key, value);
}

NsError ns_config_db_ensure_boolean(NsConfigDb* db, const char* group, const char* key, bool value)
{
    return ns_config_db_has_key(db, group, key) ? 0 : ns_config_db_add_boolean(db, group, key, value);
}

NsError ns_config_db_ensure_double(NsConfigDb* db, const char* group, const char* key, double value)
{
    return ns_config_db_has_key(db, group, key) ? 0 : ns_config_db_add_double(db, group, key, value);
}

void ns_config_db_set_int(NsConfigDb* db, const char* group, const char* key, int32_t value)
{
    ConfigKey* k = configKey(db, group, key);
    if (ns_verify(k != nullptr && ns_value_is(&k->value, "nsint")))
        ns_value_set_int(&k->value, value);
}

void ns_config_db_set_boolean(NsConfigDb* db, const char* group, const char* key, bool value)
{
    ConfigKey* k = configKey(db, group, key);
    if (ns_verify(k != nullptr && ns_value_is(&k->value, "nsboolean")))
        ns_value_set_boolean(&k->value, value);
}

void ns_config_db_set_double(NsConfigDb* db, const char* group, const char* key, double value)
{
    ConfigKey* k = configKey(db, group, key);
    ns_verify(k != nullptr && configSetDouble(k, value));
}

void ns_config_db_remove_key(NsConfigDb* db, const char* group, const char* key)
{
    ConfigGroup* g = configGroup(db, group);
    ns_verify(g != nullptr && ns_hash_list_remove(&g->keys, key));
}

const NsValue* ns_config_db_value(const NsConfigDb* db, const char* group, const char* key, const char* type)
{
    ConfigKey* k = configKey(db, group, key);
    if (!ns_verify(k != nullptr) || !ns_verify_details(ns_value_is(&k->value, type), type))
        return nullptr;
    return &k->value;
}

const char* ns_config_db_get_string(const NsConfigDb* db, const char* group, const char* key)
{
    const NsValue* v = ns_config_db_value(db, group, key, "nschar[]");
    return v ? ns_value_get_string(v) : nullptr;
}

int32_t ns_config_db_get_int(const NsConfigDb* db, const char* group, const char* key)
{
    const NsValue* v = ns_config_db_value(db, group, key, "nsint");
    return v ? ns_value_get_int(v) : 0;
}

bool ns_config_db_get_boolean(const NsConfigDb* db, const char* group, const char* key)
{
    const NsValue* v = ns_config_db_value(db, group, key, "nsboolean");
    return v && ns_value_get_boolean(v);
}

double ns_config_db_get_double(const NsConfigDb* db, const char* group, const char* key)
{
    const ConfigKey* k = configKey(db, group, key);
    double d = 0.0;
    if (k && configDoubleOf(k, &d))
        return d;
    const NsValue* v = ns_config_db_value(db, group, key, "nsdouble");
    return v ? ns_value_get_double(v) : 0.0;
}

uint32_t ns_config_db_key_type(const NsConfigDb* db, const char* group, const char* key)
{
    ConfigKey* k = configKey(db, group, key);
    if (!ns_verify(k != nullptr))
        return NS_CONFIG_DB_DOUBLE;
    for (uint32_t t = 0; t < 3; ++t)
        if (ns_value_is(&k->value, kConfigTypeNames[t]))
            return t;
    ns_verify(ns_value_is(&k->value, "nsdouble"));
    return NS_CONFIG_DB_DOUBLE;
}

nsconfigdbiter ns_config_db_begin_groups(const NsConfigDb* db) { return ns_hash_list_begin(&db->groups); }
nsconfigdbiter ns_config_db_end_groups(const NsConfigDb* db) { return ns_hash_list_end(&db->groups); }

nsconfigdbiter ns_config_db_find_group(const NsConfigDb* db, const char* name)
{
    NsListNode* node = nullptr;
    return ns_hash_list_lookup(&db->groups, name, &node) ? node : ns_hash_list_end(&db->groups);
}

const char* ns_config_db_group_name(nsconfigdbiter group) { return static_cast<ConfigGroup*>(ns_hash_list_iter_value(group))->name; }
nsconfigdbiter ns_config_db_begin_keys(nsconfigdbiter group)
{
    return ns_hash_list_begin(&static_cast<ConfigGroup*>(ns_hash_list_iter_value(group))->keys);
}
nsconfigdbiter ns_config_db_end_keys(nsconfigdbiter group)
{
    return ns_hash_list_end(&static_cast<ConfigGroup*>(ns_hash_list_iter_value(group))->keys);
}
const char* ns_config_db_key_name(nsconfigdbiter key) { return static_cast<ConfigKey*>(ns_hash_list_iter_value(key))->name; }

NsError ns_config_db_add_group_table(NsConfigDb* db, const NsConfigDbTable* table)
{
    NsError e = ns_config_db_add_group(db, table->group);
    for (uint64_t i = 0; !ns_error_is_failure(e) && i < table->num_rows; ++i) {
        const NsConfigDbEntry& r = table->rows[i];
        switch (r.type) {
        case NS_CONFIG_DB_STRING: e = ns_config_db_add_string(db, table->group, r.key, r.value.s); break;
        case NS_CONFIG_DB_INT: e = ns_config_db_add_int(db, table->group, r.key, r.value.i); break;
        case NS_CONFIG_DB_BOOLEAN: e = ns_config_db_add_boolean(db, table->group, r.key, r.value.b != 0); break;
        case NS_CONFIG_DB_DOUBLE: e = ns_config_db_add_double(db, table->group, r.key, r.value.d); break;
        default: break;
        }
    }
    return e;
}

NsError ns_config_db_get_table(const NsConfigDb* db, NsConfigDbTable* table)
{
    for (uint64_t i = 0; i < table->num_rows; ++i) {
        NsConfigDbEntry& r = table->rows[i];
        if (r.type > 3)
            continue;
        if (r.type == NS_CONFIG_DB_DOUBLE) {
            const ConfigKey* k = configKey(db, table->group, r.key);
            if (!k || !configDoubleOf(k, &r.value.d))
                return ns_error_inval();
            continue;
        }
        const NsValue* v = ns_config_db_value(db, table->group, r.key, kConfigTypeNames[r.type]);
        if (!v)
            return ns_error_inval();
        switch (r.type) {
        case NS_CONFIG_DB_STRING: r.value.s = ns_value_get_string(v); break;
        case NS_CONFIG_DB_INT: r.value.i = ns_value_get_int(v); break;
        case NS_CONFIG_DB_BOOLEAN: r.value.b = ns_value_get_boolean(v) ? 1 : 0; break;
        default: break;
        }
    }
    return 0;
}

NsError ns_config_db_set_table(NsConfigDb* db, const NsConfigDbTable* table)
{
    for (uint64_t i = 0; i < table->num_rows; ++i) {
        const NsConfigDbEntry& r = table->rows[i];
        ConfigKey* k = configKey(db, table->group, r.key);
        if (r.type > 3)
            continue;
        if (r.type == NS_CONFIG_DB_DOUBLE) {
            if (!k || !configSetDouble(k, r.value.d))
                return ns_error_inval();
            continue;
        }
        if (!k || !ns_value_is(&k->value, kConfigTypeNames[r.type]))
            return ns_error_inval();
        switch (r.type) {
        case NS_CONFIG_DB_STRING: ns_value_set_string(&k->value, r.value.s); break;
        case NS_CONFIG_DB_INT: ns_value_set_int(&k->value, r.value.i); break;
        case NS_CONFIG_DB_BOOLEAN: ns_value_set_boolean(&k->value, r.value.b != 0); break;
        default: break;
        }
    }
    return 0;
}

NsError ns_config_db_write(const NsConfigDb* db, const char* path)
{
    NsFile file;
    ns_file_construct(&file);
    NsError e = ns_file_open(&file, path, NS_FILE_MODE_WRITE);
    if (ns_error_is_failure(e))
        return e;
    for (NsListNode* c = ns_list_begin(&db->comments); !ns_error_is_failure(e) && c != ns_list_end(&db->comments); c = c->next)
        e = ns_file_print(&file, "# %s\n", static_cast<const char*>(c->data));
    for (NsListNode* gn = ns_hash_list_begin(&db->groups); !ns_error_is_failure(e) && gn != ns_hash_list_end(&db->groups);
         gn = gn->next) {
        const auto* g = static_cast<const ConfigGroup*>(ns_hash_list_iter_value(gn));
        e = ns_file_print(&file, "\n[%s]\n", g->name);
        for (NsListNode* c = ns_list_begin(&g->comments); !ns_error_is_failure(e) && c != ns_list_end(&g->comments); c = c->next)
            e = ns_file_print(&file, "# %s\n", static_cast<const char*>(c->data));
        for (NsListNode* kn = ns_hash_list_begin(&g->keys); !ns_error_is_failure(e) && kn != ns_hash_list_end(&g->keys);
             kn = kn->next) {
            const auto* k = static_cast<const ConfigKey*>(ns_hash_list_iter_value(kn));
            e = ns_file_print(&file, "%s=", k->name);
            if (ns_error_is_failure(e))
                break;
            if (ns_value_is(&k->value, "nsint"))
                e = ns_file_print(&file, "%d\n", ns_value_get_int(&k->value));
            else if (ns_value_is(&k->value, "nsboolean"))
                e = ns_file_print(&file, "%s\n", ns_value_get_boolean(&k->value) ? "true" : "false");
            else if (ns_value_is(&k->value, "nsdouble"))
                e = ns_file_print(&file, "%s\n", configFormatDouble(ns_value_get_double(&k->value)).c_str());
            else
                e = ns_file_print(&file, "%s\n", ns_value_get_string(&k->value) ? ns_value_get_string(&k->value) : "");
        }
    }
    const NsError closed = ns_file_close(&file);
    ns_file_destruct(&file);
    return ns_error_is_failure(e) ? e : closed;
}

NsError ns_config_db_read(NsConfigDb* db, const char* path, uint64_t* line_count)
{
    return ns_config_db_read_ex(db, path, line_count, false);
}

NsError ns_config_db_read_ex(NsConfigDb* db, const char* path, uint64_t* line_count, bool strings_only)
{
    return configRead(db, path, line_count, strings_only, nullptr, nullptr);
}

NsError ns_config_db_read_group(NsConfigDb* db, const char* path, const char* group, bool* found, uint64_t* line_count)
{
    return ns_config_db_read_group_ex(db, path, group, found, line_count, false);
}

NsError ns_config_db_read_group_ex(NsConfigDb* db, const char* path, const char* group, bool* found,
                                  uint64_t* line_count, bool strings_only)
{
    bool f = false;
    const NsError e = configRead(db, path, line_count, strings_only, group, &f);
    if (found)
        *found = f;
    return e;
}
