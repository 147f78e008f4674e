#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include "lib/QvNeuron/ns/src/model/nsfann-train-data.h"
#include "lib/QvNeuron/ns/src/model/nsnumericlocale.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <fann.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsspines-classifier"

namespace {

NsSpinesClassifier*& currentClassifier()
{
    static NsSpinesClassifier* current = nullptr;
    return current;
}

bool isSpaceChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A class name is a key of the classifier's file, so what a key cannot hold becomes "-" as a blank
// does: an "=" (the key would end there and the file be refused) and a leading "#" or "[" (the
// line would read as a comment or a group, and the class, or every class after it, be lost).
std::string dashed(const char* name)
{
    std::string s = name ? name : "";
    std::replace(s.begin(), s.end(), ' ', '-');
    std::replace(s.begin(), s.end(), '=', '-');
    if (!s.empty() && (s[0] == '#' || s[0] == '['))
        s[0] = '-';
    return s;
}

// Folds the pending samples into the training data.
NsError merge(NsSpinesClassifier* sc)
{
    if (sc->pending.empty())
        return 0;
    const unsigned old = sc->data ? fann_length_train_data(sc->data) : 0;
    const unsigned n_in = unsigned(sc->pending.front().input.size()), n_out = unsigned(sc->pending.front().output.size());
    fann_train_data* merged = fann_create_train(old + unsigned(sc->pending.size()), n_in, n_out);
    if (!merged)
        return ns_error_nomem();
    std::vector<fann_type> in(n_in), out(n_out);
    for (unsigned index = 0; index < old; ++index) {
        ns_verify(0 == fann_get_train_data(sc->data, index, in.data(), out.data()));
        ns_verify(0 == fann_set_train_data(merged, index, in.data(), out.data()));
    }
    unsigned index = old;
    for (const NsSpinesClassifierSample& s : sc->pending) {
        // Samples of other lengths than the first cannot share its record.
        std::vector<fann_type> si(n_in, 0), so(n_out, 0);
        std::copy_n(s.input.begin(), std::min<size_t>(n_in, s.input.size()), si.begin());
        std::copy_n(s.output.begin(), std::min<size_t>(n_out, s.output.size()), so.begin());
        ns_verify(0 == fann_set_train_data(merged, index++, si.data(), so.data()));
    }
    sc->pending.clear();
    if (sc->data)
        fann_destroy_train(sc->data);
    sc->data = merged;
    return 0;
}

void destroyNetwork(NsSpinesClassifier* sc)
{
    if (sc->network)
        fann_destroy(sc->network);
    sc->network = nullptr;
}

int FANN_API report(struct fann* ann, struct fann_train_data*, unsigned int, unsigned int, float, unsigned int)
{
    ns_println("MSE: %f", double(fann_get_MSE(ann)));
    return ns_progress_cancelled(static_cast<NsProgress*>(fann_get_user_data(ann))) ? -1 : 0;
}

// FANN's own parameter listing, line for line, on the ns output rather than the process's
// standard output (fann_print_parameters writes there, out of the log's reach).
void listParameters(struct fann* ann)
{
    const bool shortcut = fann_get_network_type(ann) == FANN_NETTYPE_SHORTCUT;
    std::vector<unsigned> layers(fann_get_num_layers(ann));
    fann_get_layer_array(ann, layers.data());
    ns_print("Input layer                          :%4u neurons, 1 bias\n", fann_get_num_input(ann));
    for (size_t l = 1; l + 1 < layers.size(); ++l)
        ns_print("  Hidden layer                       :%4u neurons, %d bias\n", layers[l], shortcut ? 0 : 1);
    ns_print("Output layer                         :%4u neurons\n", fann_get_num_output(ann));
    ns_print("Total neurons and biases             :%4u\n", fann_get_total_neurons(ann));
    ns_print("Total connections                    :%4u\n", fann_get_total_connections(ann));
    ns_print("Connection rate                      :%8.3f\n", double(fann_get_connection_rate(ann)));
    ns_print("Network type                         :   %s\n", FANN_NETTYPE_NAMES[fann_get_network_type(ann)]);
    ns_print("Training algorithm                   :   %s\n", FANN_TRAIN_NAMES[fann_get_training_algorithm(ann)]);
    ns_print("Training error function              :   %s\n", FANN_ERRORFUNC_NAMES[fann_get_train_error_function(ann)]);
    ns_print("Training stop function               :   %s\n", FANN_STOPFUNC_NAMES[fann_get_train_stop_function(ann)]);
    ns_print("Bit fail limit                       :%8.3f\n", double(fann_get_bit_fail_limit(ann)));
    ns_print("Learning rate                        :%8.3f\n", double(fann_get_learning_rate(ann)));
    ns_print("Learning momentum                    :%8.3f\n", double(fann_get_learning_momentum(ann)));
    ns_print("Quickprop decay                      :%11.6f\n", double(fann_get_quickprop_decay(ann)));
    ns_print("Quickprop mu                         :%8.3f\n", double(fann_get_quickprop_mu(ann)));
    ns_print("RPROP increase factor                :%8.3f\n", double(fann_get_rprop_increase_factor(ann)));
    ns_print("RPROP decrease factor                :%8.3f\n", double(fann_get_rprop_decrease_factor(ann)));
    ns_print("RPROP delta min                      :%8.3f\n", double(fann_get_rprop_delta_min(ann)));
    ns_print("RPROP delta max                      :%8.3f\n", double(fann_get_rprop_delta_max(ann)));
    ns_print("Cascade output change fraction       :%11.6f\n", double(fann_get_cascade_output_change_fraction(ann)));
    ns_print("Cascade candidate change fraction    :%11.6f\n", double(fann_get_cascade_candidate_change_fraction(ann)));
    ns_print("Cascade output stagnation epochs     :%4u\n", fann_get_cascade_output_stagnation_epochs(ann));
    ns_print("Cascade candidate stagnation epochs  :%4u\n", fann_get_cascade_candidate_stagnation_epochs(ann));
    ns_print("Cascade max output epochs            :%4u\n", fann_get_cascade_max_out_epochs(ann));
    ns_print("Cascade min output epochs            :%4u\n", fann_get_cascade_min_out_epochs(ann));
    ns_print("Cascade max candidate epochs         :%4u\n", fann_get_cascade_max_cand_epochs(ann));
    ns_print("Cascade min candidate epochs         :%4u\n", fann_get_cascade_min_cand_epochs(ann));
    ns_print("Cascade weight multiplier            :%8.3f\n", double(fann_get_cascade_weight_multiplier(ann)));
    ns_print("Cascade candidate limit              :%8.3f\n", double(fann_get_cascade_candidate_limit(ann)));
    const fann_activationfunc_enum* functions = fann_get_cascade_activation_functions(ann);
    for (unsigned i = 0; i < fann_get_cascade_activation_functions_count(ann); ++i)
        ns_print("Cascade activation functions[%u]      :   %s\n", i, FANN_ACTIVATIONFUNC_NAMES[functions[i]]);
    const fann_type* steepnesses = fann_get_cascade_activation_steepnesses(ann);
    for (unsigned i = 0; i < fann_get_cascade_activation_steepnesses_count(ann); ++i)
        ns_print("Cascade activation steepnesses[%u]    :%8.3f\n", i, double(steepnesses[i]));
    ns_print("Cascade candidate groups             :%4u\n", fann_get_cascade_num_candidate_groups(ann));
    ns_print("Cascade no. of candidates            :%4u\n", fann_get_cascade_num_candidates(ann));
}

NsError train(NsSpinesClassifier* sc, NsProgress* progress)
{
    const unsigned n_in = fann_num_input_train_data(sc->data), n_out = fann_num_output_train_data(sc->data);
    const bool bulk = sc->method == NS_SPINES_CLASSIFIER_BULK;
    sc->network = bulk ? fann_create_standard(3, n_in, 14u, n_out) : fann_create_shortcut(2, n_in, n_out);
    if (!sc->network)
        return ns_error_nomem();
    // FANN seeds its weights from the clock or the system's entropy; the same samples must train
    // the same network, so the weights are drawn again, in FANN's default range, from a fixed seed.
    std::srand(0x5eed);
    fann_randomize_weights(sc->network, -0.1f, 0.1f);
    if (bulk)
        ns_println("Bulk Training. Max epochs %8u. Desired error: %.10f.", 200u, 0.0001);
    else
        ns_println("Cascade Training. Max neurons %8u. Desired error: %.10f.", 200u, 0.0001);
    fann_set_callback(sc->network, report);
    ns_progress_set_title(progress, "Training classifier...");
    ns_progress_begin(progress);
    fann_set_user_data(sc->network, progress);
    if (bulk)
        fann_train_on_data(sc->network, sc->data, 200, 10, 0.0001f);
    else {
        fann_cascadetrain_on_data(sc->network, sc->data, 200, 5, 0.0001f);
        // The candidates' scores are working storage of the cascade training that the installed
        // FANN (2.2) allocates there and never frees, fann_destroy included: one block per
        // training. Nothing reads them after the training.
        std::free(sc->network->cascade_candidate_scores);
        sc->network->cascade_candidate_scores = nullptr;
    }
    listParameters(sc->network);
    ns_progress_end(progress);
    return 0;
}

// A key's value as a number whatever the file's text made of it; false for text.
bool number(const NsConfigDb* db, const char* group, const char* key, double* v)
{
    switch (ns_config_db_key_type(db, group, key)) {
    case NS_CONFIG_DB_INT: *v = ns_config_db_get_int(db, group, key); return true;
    case NS_CONFIG_DB_DOUBLE: *v = ns_config_db_get_double(db, group, key); return true;
    default: return false;
    }
}

std::vector<std::string> keysOf(const NsConfigDb* db, const char* group)
{
    std::vector<std::string> keys;
    const nsconfigdbiter g = ns_config_db_find_group(db, group);
    for (nsconfigdbiter k = ns_config_db_begin_keys(g); k != ns_config_db_end_keys(g); k = ns_list_iter_next(k))
        keys.emplace_back(ns_config_db_key_name(k));
    return keys;
}

NsError readDb(NsSpinesClassifier* sc, const NsConfigDb* db, const NsConfigDb* texts)
{
    const NsError bad = ns_error_inval();
    if (!ns_config_db_has_group(db, "name") || !ns_config_db_has_key(db, "name", "value"))
        return bad;
    NsError e = ns_spines_classifier_set_name(sc, ns_spines_classifier_file_name_value(texts).c_str());
    if (ns_error_is_failure(e))
        return e;
    if (!ns_config_db_has_group(db, "classes"))
        return bad;
    std::set<std::string> names;
    std::set<int32_t> values;
    for (const std::string& k : keysOf(db, "classes")) {
        double v = 0;
        // A value the class's 32-bit number cannot hold (or no number at all) makes the file bad,
        // and so do two keys that name one class once its blanks are dashes ("Long Neck" and
        // "Long-Neck").
        if (!number(db, "classes", k.c_str(), &v) || !(v > -2147483649.0 && v < 2147483648.0) ||
            !names.insert(dashed(k.c_str())).second || !values.insert(int32_t(v)).second)
            return bad;
        if (ns_error_is_failure(e = ns_spines_classifier_add_class(sc, k.c_str(), int32_t(v))))
            return e;
    }
    sc->classes.sort([](const NsSpinesClass& a, const NsSpinesClass& b) { return a.value < b.value; });
    double method = 0;
    if (!ns_config_db_has_group(db, "training") || !ns_config_db_has_key(db, "training", "method") ||
        !number(db, "training", "method", &method) || method < 0 || method >= 2)
        return bad;
    sc->method = uint32_t(method);
    std::map<long, std::string> groups;
    for (nsconfigdbiter g = ns_config_db_begin_groups(db); g != ns_config_db_end_groups(db); g = ns_list_iter_next(g)) {
        const char* name = ns_config_db_group_name(g);
        if (std::strncmp(name, "data", 4) == 0)
            groups[ns_atoi(name + 4)] = name;
    }
    size_t counted = 0;
    for (nsconfigdbiter g = ns_config_db_begin_groups(db); g != ns_config_db_end_groups(db); g = ns_list_iter_next(g))
        counted += std::strncmp(ns_config_db_group_name(g), "data", 4) == 0 ? 1 : 0;
    const long n = long(counted);
    if (n == 0)
        return 0;
    if (long(groups.size()) != n || groups.begin()->first != 0 || groups.rbegin()->first != n - 1)
        return bad;
    long n_in = -1, n_out = -1;
    for (const auto& [index, group] : groups) {
        long i = 0, o = 0;
        for (const std::string& k : keysOf(db, group.c_str())) {
            if (k[0] == 'i')
                ++i;
            else if (k[0] == 'o')
                ++o;
        }
        if (i == 0 || o == 0 || (n_in >= 0 && (i != n_in || o != n_out)))
            return bad;
        n_in = i;
        n_out = o;
    }
    fann_train_data* data = fann_create_train(unsigned(n), unsigned(n_in), unsigned(n_out));
    if (!data)
        return ns_error_nomem();
    std::vector<fann_type> in(static_cast<size_t>(n_in)), out(static_cast<size_t>(n_out));
    for (const auto& [index, group] : groups) {
        std::vector<bool> seenIn(size_t(n_in), false), seenOut(size_t(n_out), false);
        for (const std::string& k : keysOf(db, group.c_str())) {
            if (k[0] != 'i' && k[0] != 'o')
                continue;
            const long at = ns_atoi(k.c_str() + 1);
            const long limit = k[0] == 'i' ? n_in : n_out;
            double v = 0;
            if (at < 0 || at >= limit || !number(db, group.c_str(), k.c_str(), &v)) {
                fann_destroy_train(data);
                return bad;
            }
            (k[0] == 'i' ? in : out)[size_t(at)] = fann_type(v);
            (k[0] == 'i' ? seenIn : seenOut)[size_t(at)] = true;
        }
        if (std::count(seenIn.begin(), seenIn.end(), false) || std::count(seenOut.begin(), seenOut.end(), false)) {
            fann_destroy_train(data);
            return bad;
        }
        ns_verify(0 == fann_set_train_data(data, unsigned(index), in.data(), out.data()));
    }
    sc->data = data;
    return 0;
}

} // namespace

std::string ns_spines_classifier_file_name_value(const NsConfigDb* db)
{
    char buffer[64];
    switch (ns_config_db_key_type(db, "name", "value")) {
    case NS_CONFIG_DB_STRING: return ns_config_db_get_string(db, "name", "value");
    case NS_CONFIG_DB_INT: std::snprintf(buffer, sizeof buffer, "%d", ns_config_db_get_int(db, "name", "value")); return buffer;
    case NS_CONFIG_DB_DOUBLE: std::snprintf(buffer, sizeof buffer, "%.17g", ns_config_db_get_double(db, "name", "value")); return buffer;
    default: return ns_config_db_get_boolean(db, "name", "value") ? "true" : "false";
    }
}

NsError ns_spines_classifier_new(NsSpinesClassifier** out, const char* name)
{
    *out = new (std::nothrow) NsSpinesClassifier;
    if (!*out)
        return ns_error_nomem();
    return ns_spines_classifier_set_name(*out, name);
}

NsError ns_spines_classifier_new_from_classes(NsSpinesClassifier** out, const char* name, const char* classes)
{
    NsError e = ns_spines_classifier_new(out, nullptr);
    if (!ns_error_is_failure(e))
        e = ns_spines_classifier_parse_classes(*out, classes);
    if (!ns_error_is_failure(e))
        e = ns_spines_classifier_set_name(*out, name);
    if (ns_error_is_failure(e)) {
        delete *out;
        *out = nullptr;
    }
    return e;
}

NsError ns_spines_classifier_new_from_file(NsSpinesClassifier** out, const char* file_name)
{
    NsError e = ns_spines_classifier_new(out, nullptr);
    if (!ns_error_is_failure(e))
        e = ns_spines_classifier_read(*out, file_name);
    if (!ns_error_is_failure(e))
        (*out)->file = file_name;
    if (ns_error_is_failure(e) && *out) {
        ns_spines_classifier_destruct(*out);
        delete *out;
        *out = nullptr;
    }
    return e;
}

NsError ns_spines_classifier_delete(NsSpinesClassifier** classifier)
{
    if (!*classifier)
        return 0;
    NsError e = 0;
    if (!(*classifier)->file.empty()) {
        // A classifier that cannot be written back loses its edits: say so.
        e = ns_spines_classifier_write(*classifier, (*classifier)->file.c_str());
        if (ns_error_is_failure(e))
            ns_warning("<2>ns::lib/QvNeuron/ns/src/model/nsspines-classifier::__FUNCTION__() The classifier \"%s\" could not be "
                       "written to \"%s\": %s",
                       (*classifier)->name.c_str(), (*classifier)->file.c_str(), ns_error_code_to_string(e));
    }
    ns_spines_classifier_destruct(*classifier);
    delete *classifier;
    *classifier = nullptr;
    return e;
}

void ns_spines_classifier_clear(NsSpinesClassifier* sc)
{
    sc->classes.clear();
    sc->pending.clear();
    if (sc->data)
        fann_destroy_train(sc->data);
    sc->data = nullptr;
    destroyNetwork(sc);
    sc->name.clear();
    sc->file.clear();
    sc->lookup.clear();
    sc->method = NS_SPINES_CLASSIFIER_CASCADE;
}

void ns_spines_classifier_destruct(NsSpinesClassifier* sc) { ns_spines_classifier_clear(sc); }

NsSpinesClassifier* ns_spines_classifier_current() { return currentClassifier(); }
void ns_spines_classifier_set_current(NsSpinesClassifier* classifier) { currentClassifier() = classifier; }
NsError ns_spines_classifier_delete_current() { return ns_spines_classifier_delete(&currentClassifier()); }

const char* ns_spines_classifier_name(const NsSpinesClassifier* sc) { return sc->name.c_str(); }

NsError ns_spines_classifier_set_name(NsSpinesClassifier* sc, const char* name)
{
    while (name && *name && isSpaceChar(*name))
        ++name;
    try {
        if (name && *name) {
            sc->name = name;
        } else {
            char made[64];
            std::snprintf(made, sizeof made, "Spine Classifier %u", unsigned(ns_rand()));
            sc->name = made;
        }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    return 0;
}

NsError ns_spines_classifier_set_file(NsSpinesClassifier* sc, const char* path)
{
    sc->file = path ? path : "";
    return 0;
}

NsError ns_spines_classifier_add_class(NsSpinesClassifier* sc, const char* name, int32_t value)
{
    try {
        sc->classes.push_back(NsSpinesClass{dashed(name), value});
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    return 0;
}

NsError ns_spines_classifier_parse_classes(NsSpinesClassifier* sc, const char* text)
{
    ns_spines_classifier_clear(sc);
    int32_t v = 1;
    std::string piece;
    auto finish = [&]() -> NsError {
        size_t a = 0;
        while (a < piece.size() && isSpaceChar(piece[a]))
            ++a;
        // A class name keeps at most 126 characters.
        std::string s = piece.substr(a, 126);
        while (!s.empty() && isSpaceChar(s.back()))
            s.pop_back();
        piece.clear();
        const int32_t value = v++;
        if (s.empty() || s == ",")
            return 0;
        return ns_spines_classifier_add_class(sc, s.c_str(), value);
    };
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == ',' && !piece.empty()) {
            const NsError e = finish();
            if (ns_error_is_failure(e))
                return e;
            continue;
        }
        piece.push_back(*p);
    }
    return finish();
}

int ns_spines_classifier_check_classes_text(const char* text)
{
    NsSpinesClassifier temp;
    ns_spines_classifier_parse_classes(&temp, text);
    int result = temp.classes.empty() ? 1 : 0;
    std::set<std::string> names;
    for (const NsSpinesClass& c : temp.classes)
        if (!names.insert(c.name).second)
            result = 2;
    ns_spines_classifier_destruct(&temp);
    return result;
}

NsError ns_spines_classifier_classes_text(const NsSpinesClassifier* sc, std::string* out)
{
    out->clear();
    for (const NsSpinesClass& c : sc->classes) {
        if (!out->empty())
            *out += ", ";
        *out += c.name;
    }
    return 0;
}

uint64_t ns_spines_classifier_num_classes(const NsSpinesClassifier* sc) { return sc->classes.size(); }

NsSpinesClassPos ns_spines_classifier_find_class_by_name(const NsSpinesClassifier* sc, const char* name)
{
    return std::find_if(sc->classes.begin(), sc->classes.end(), [name](const NsSpinesClass& c) { return c.name == name; });
}

NsSpinesClassPos ns_spines_classifier_find_class_by_value(const NsSpinesClassifier* sc, int32_t value)
{
    return std::find_if(sc->classes.begin(), sc->classes.end(), [value](const NsSpinesClass& c) { return c.value == value; });
}

uint64_t ns_spines_classifier_longest_class_name(const NsSpinesClassifier* sc)
{
    uint64_t n = 0;
    for (const NsSpinesClass& c : sc->classes)
        n = std::max<uint64_t>(n, c.name.size());
    return n;
}

NsError ns_spines_classifier_create_lookup(NsSpinesClassifier* sc)
{
    try {
        sc->lookup.assign(sc->classes.size(), nullptr);
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    for (const NsSpinesClass& c : sc->classes)
        if (c.value >= 1 && uint64_t(c.value) <= sc->lookup.size())
            sc->lookup[size_t(c.value - 1)] = &c;
    return 0;
}

const char* ns_spines_classifier_lookup_class_name(const NsSpinesClassifier* sc, int32_t value)
{
    if (value < 1 || uint64_t(value) > sc->lookup.size() || !sc->lookup[size_t(value - 1)])
        return "N/A";
    return sc->lookup[size_t(value - 1)]->name.c_str();
}

void ns_spines_classifier_destroy_lookup(NsSpinesClassifier* sc) { sc->lookup.clear(); }

uint64_t ns_spines_classifier_num_samples(const NsSpinesClassifier* sc)
{
    return (sc->data ? fann_length_train_data(sc->data) : 0) + sc->pending.size();
}

uint64_t ns_spines_classifier_num_sample_outputs(const NsSpinesClassifier* sc)
{
    if (sc->data)
        return fann_num_output_train_data(sc->data);
    return sc->pending.empty() ? 0 : sc->pending.front().output.size();
}

NsError ns_spines_classifier_add_sample(NsSpinesClassifier* sc, const float* input, uint64_t n_in, const float* output,
                                        uint64_t n_out)
{
    // All samples share one record of one pair of lengths: a sample of others (a file whose
    // samples name more classes than its class list) would be cut or padded into it, or the held
    // ones copied past the end of its own.
    const bool heldLengths = sc->data || !sc->pending.empty();
    const uint64_t held_in = sc->data ? fann_num_input_train_data(sc->data) : heldLengths ? sc->pending.front().input.size() : 0;
    const uint64_t held_out = sc->data ? fann_num_output_train_data(sc->data) : heldLengths ? sc->pending.front().output.size() : 0;
    if (heldLengths && (n_in != held_in || n_out != held_out))
        return ns_error_inval();
    try {
        sc->pending.push_back(NsSpinesClassifierSample{std::vector<float>(input, input + n_in),
                                                       std::vector<float>(output, output + n_out)});
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    destroyNetwork(sc);
    return 0;
}

NsError ns_spines_classifier_get_sample(NsSpinesClassifier* sc, uint64_t at, float* input, uint64_t n_in, float* output)
{
    NsError e = merge(sc);
    if (ns_error_is_failure(e))
        return e;
    if (!sc->data || at >= fann_length_train_data(sc->data) || n_in != fann_num_input_train_data(sc->data))
        return ns_error_inval();
    ns_verify(0 == fann_get_train_data(sc->data, unsigned(at), input, output));
    return 0;
}

NsError ns_spines_classifier_set_sample(NsSpinesClassifier* sc, uint64_t at, const float* input, uint64_t n_in,
                                        const float* output)
{
    NsError e = merge(sc);
    if (ns_error_is_failure(e))
        return e;
    if (!sc->data || at >= fann_length_train_data(sc->data) || n_in != fann_num_input_train_data(sc->data))
        return ns_error_inval();
    ns_verify(0 == fann_set_train_data(sc->data, unsigned(at), input, output));
    return 0;
}

NsError ns_spines_classifier_remove_sample(NsSpinesClassifier* sc, uint64_t at)
{
    NsError e = merge(sc);
    if (ns_error_is_failure(e))
        return e;
    const unsigned n = sc->data ? fann_length_train_data(sc->data) : 0;
    if (at >= n)
        return ns_error_inval();
    destroyNetwork(sc);
    if (n == 1) {
        fann_destroy_train(sc->data);
        sc->data = nullptr;
        return 0;
    }
    const unsigned n_in = fann_num_input_train_data(sc->data), n_out = fann_num_output_train_data(sc->data);
    fann_train_data* fewer = fann_create_train(n - 1, n_in, n_out);
    if (!fewer)
        return ns_error_nomem();
    std::vector<fann_type> in(n_in), out(n_out);
    for (unsigned src = 0, dest = 0; src < n; ++src) {
        if (src == at)
            continue;
        ns_verify(0 == fann_get_train_data(sc->data, src, in.data(), out.data()));
        ns_verify(0 == fann_set_train_data(fewer, dest++, in.data(), out.data()));
    }
    fann_destroy_train(sc->data);
    sc->data = fewer;
    return 0;
}

NsError ns_spines_classifier_class_output(NsSpinesClassifier* sc, NsSpinesClassPos cls, float* output, uint64_t n_out)
{
    NsError e = merge(sc);
    if (ns_error_is_failure(e))
        return e;
    if (cls == sc->classes.end() || cls->value < 1 || uint64_t(cls->value) > n_out)
        return ns_error_inval();
    std::fill(output, output + n_out, 0.0f);
    output[cls->value - 1] = 1.0f;
    return 0;
}

uint64_t ns_spines_classifier_best_class(const float* outputs, uint64_t n)
{
    if (n < 2)
        return 1;
    return uint64_t(std::max_element(outputs, outputs + n) - outputs) + 1;
}

NsError ns_spines_classifier_train_cascade(NsSpinesClassifier* sc, NsProgress* progress)
{
    NsError e = merge(sc);
    if (ns_error_is_failure(e) || sc->network || !sc->data)
        return e;
    const uint32_t method = sc->method;
    sc->method = NS_SPINES_CLASSIFIER_CASCADE;
    e = train(sc, progress);
    sc->method = method;
    return e;
}

NsError ns_spines_classifier_run(NsSpinesClassifier* sc, const float* input, uint64_t n_in, float* output, uint64_t n_out,
                                 int32_t* valid, NsProgress* progress)
{
    NsError e = merge(sc);
    if (ns_error_is_failure(e))
        return e;
    *valid = 0;
    if (!sc->data)
        return 0;
    if (n_in != fann_num_input_train_data(sc->data) || n_out != fann_num_output_train_data(sc->data))
        return ns_error_inval();
    if (!sc->network && ns_error_is_failure(e = train(sc, progress)))
        return e;
    std::vector<fann_type> in(input, input + n_in);
    const fann_type* out = fann_run(sc->network, in.data());
    std::copy(out, out + n_out, output);
    *valid = 1;
    return 0;
}

NsError ns_spines_classifier_read(NsSpinesClassifier* sc, const char* file_name)
{
    NsConfigDb db;
    NsError e = ns_config_db_construct(&db);
    if (ns_error_is_failure(e))
        return e;
    if (ns_error_is_failure(e = ns_config_db_read(&db, file_name, nullptr))) {
        ns_config_db_destruct(&db);
        return e;
    }
    // The name is the file's text as it stands: read as a value, a classifier named "3 days" came
    // back as 3 and one named "007" as 7.
    NsConfigDb names;
    if (ns_error_is_failure(e = ns_config_db_construct(&names))) {
        ns_config_db_destruct(&db);
        return e;
    }
    if (ns_error_is_failure(e = ns_config_db_read_group_ex(&names, file_name, "name", nullptr, nullptr, true))) {
        ns_config_db_destruct(&names);
        ns_config_db_destruct(&db);
        return e;
    }
    ns_spines_classifier_clear(sc);
    try {
        e = readDb(sc, &db, &names);
    } catch (const std::bad_alloc&) {
        e = ns_error_nomem();
    }
    ns_config_db_destruct(&names);
    ns_config_db_destruct(&db);
    return e;
}

NsError ns_spines_classifier_write(NsSpinesClassifier* sc, const char* file_name)
{
    NsError e = merge(sc);
    if (ns_error_is_failure(e))
        return e;
    NsConfigDb db;
    if (ns_error_is_failure(e = ns_config_db_construct(&db)))
        return e;
    auto ok = [&](NsError x) { return !ns_error_is_failure(e = x); };
    if (ok(ns_config_db_add_group(&db, "name")) && ok(ns_config_db_add_string(&db, "name", "value", sc->name.c_str())) &&
        ok(ns_config_db_add_group(&db, "classes"))) {
        for (const NsSpinesClass& c : sc->classes)
            if (!ok(ns_config_db_add_int(&db, "classes", c.name.c_str(), c.value)))
                break;
    }
    if (!ns_error_is_failure(e) && ok(ns_config_db_add_group(&db, "training")))
        ok(ns_config_db_add_int(&db, "training", "method", int32_t(sc->method)));
    const unsigned n = sc->data ? fann_length_train_data(sc->data) : 0;
    if (!ns_error_is_failure(e) && n > 0) {
        const unsigned n_in = fann_num_input_train_data(sc->data), n_out = fann_num_output_train_data(sc->data);
        std::vector<fann_type> in(n_in), out(n_out);
        for (unsigned idx_data = 0; idx_data < n && !ns_error_is_failure(e); ++idx_data) {
            ns_verify(0 == fann_get_train_data(sc->data, idx_data, in.data(), out.data()));
            char group[64], key[64];
            std::snprintf(group, sizeof group, "data%u", idx_data);
            if (!ok(ns_config_db_add_group(&db, group)))
                break;
            for (unsigned i = 0; i < n_in && !ns_error_is_failure(e); ++i) {
                std::snprintf(key, sizeof key, "i%u", i);
                ok(ns_config_db_add_double(&db, group, key, double(in[i])));
            }
            for (unsigned o = 0; o < n_out && !ns_error_is_failure(e); ++o) {
                std::snprintf(key, sizeof key, "o%u", o);
                ok(ns_config_db_add_double(&db, group, key, double(out[o])));
            }
        }
    }
    if (!ns_error_is_failure(e)) {
        NsCNumericScope numeric;
        e = ns_config_db_write(&db, file_name);
    }
    ns_config_db_destruct(&db);
    return e;
}
