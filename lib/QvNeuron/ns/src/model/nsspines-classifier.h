#pragma once
// The spine classifier: named classes, training samples (a spine's feature vector and the wanted
// outputs), the FANN network trained on them lazily by the first run after the samples changed,
// and its ".nssc" file in the configuration database's text form. One classifier at a time is the
// process's current one.

#include "lib/QvNeuron/ns/src/std/nserror.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

struct fann;
struct fann_train_data;

struct NsSpinesClass {
    std::string name;   // blanks, "=" and a leading "#" or "[" replaced by "-"
    int32_t value;      // 1 upwards, the number stored in a spine's type
};

struct NsSpinesClassifierSample {
    std::vector<float> input, output;
};

enum : uint32_t { NS_SPINES_CLASSIFIER_CASCADE = 0, NS_SPINES_CLASSIFIER_BULK = 1 };

struct NsSpinesClassifier {
    std::list<NsSpinesClass> classes;
    fann_train_data* data = nullptr;
    fann* network = nullptr;
    std::string name;
    std::string file;   // empty: none
    std::vector<NsSpinesClassifierSample> pending;
    uint32_t method = NS_SPINES_CLASSIFIER_CASCADE;
    std::vector<const NsSpinesClass*> lookup;
};

using NsSpinesClassPos = std::list<NsSpinesClass>::const_iterator;

NsError ns_spines_classifier_new(NsSpinesClassifier** out, const char* name);
NsError ns_spines_classifier_new_from_classes(NsSpinesClassifier** out, const char* name, const char* classes);
NsError ns_spines_classifier_new_from_file(NsSpinesClassifier** out, const char* file_name);
// Writes a classifier that has a file back to it first; the write's result is returned (0
// without a file), and the classifier is freed either way.
NsError ns_spines_classifier_delete(NsSpinesClassifier** classifier);
void ns_spines_classifier_clear(NsSpinesClassifier* classifier);
void ns_spines_classifier_destruct(NsSpinesClassifier* classifier);
NsSpinesClassifier* ns_spines_classifier_current();
void ns_spines_classifier_set_current(NsSpinesClassifier* classifier);
NsError ns_spines_classifier_delete_current();

const char* ns_spines_classifier_name(const NsSpinesClassifier* classifier);
NsError ns_spines_classifier_set_name(NsSpinesClassifier* classifier, const char* name);
NsError ns_spines_classifier_set_file(NsSpinesClassifier* classifier, const char* path);

NsError ns_spines_classifier_add_class(NsSpinesClassifier* classifier, const char* name, int32_t value);
NsError ns_spines_classifier_parse_classes(NsSpinesClassifier* classifier, const char* text);
int ns_spines_classifier_check_classes_text(const char* text);
NsError ns_spines_classifier_classes_text(const NsSpinesClassifier* classifier, std::string* out);
uint64_t ns_spines_classifier_num_classes(const NsSpinesClassifier* classifier);
NsSpinesClassPos ns_spines_classifier_find_class_by_name(const NsSpinesClassifier* classifier, const char* name);
NsSpinesClassPos ns_spines_classifier_find_class_by_value(const NsSpinesClassifier* classifier, int32_t value);
uint64_t ns_spines_classifier_longest_class_name(const NsSpinesClassifier* classifier);
NsError ns_spines_classifier_create_lookup(NsSpinesClassifier* classifier);
const char* ns_spines_classifier_lookup_class_name(const NsSpinesClassifier* classifier, int32_t value);
void ns_spines_classifier_destroy_lookup(NsSpinesClassifier* classifier);

uint64_t ns_spines_classifier_num_samples(const NsSpinesClassifier* classifier);
// The number of outputs every sample holds (0 without samples): a file from elsewhere may give
// its samples more or fewer outputs than it has classes, and a caller's output buffer must hold
// what get_sample writes.
uint64_t ns_spines_classifier_num_sample_outputs(const NsSpinesClassifier* classifier);
// A sample whose lengths differ from those of the samples held is refused (28, 2).
NsError ns_spines_classifier_add_sample(NsSpinesClassifier* classifier, const float* input, uint64_t n_in,
                                        const float* output, uint64_t n_out);
NsError ns_spines_classifier_get_sample(NsSpinesClassifier* classifier, uint64_t at, float* input, uint64_t n_in,
                                        float* output);
NsError ns_spines_classifier_set_sample(NsSpinesClassifier* classifier, uint64_t at, const float* input, uint64_t n_in,
                                        const float* output);
NsError ns_spines_classifier_remove_sample(NsSpinesClassifier* classifier, uint64_t at);
NsError ns_spines_classifier_class_output(NsSpinesClassifier* classifier, NsSpinesClassPos cls, float* output,
                                          uint64_t n_out);
uint64_t ns_spines_classifier_best_class(const float* outputs, uint64_t n);

// Trains when there is no network; valid 0 without samples. Input and output lengths that differ
// from the training data's are refused (28, 2): the network would read or write past them.
NsError ns_spines_classifier_run(NsSpinesClassifier* classifier, const float* input, uint64_t n_in, float* output,
                                 uint64_t n_out, int32_t* valid, NsProgress* progress);
NsError ns_spines_classifier_train_cascade(NsSpinesClassifier* classifier, NsProgress* progress);

NsError ns_spines_classifier_read(NsSpinesClassifier* classifier, const char* file_name);
// The classifier's name in a file's group "name", key "value", as text whatever the file's text
// made of it (a name made only of digits reads back as a number).
struct NsConfigDb;
std::string ns_spines_classifier_file_name_value(const NsConfigDb* db);
NsError ns_spines_classifier_write(NsSpinesClassifier* classifier, const char* file_name);
