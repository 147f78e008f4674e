#pragma once
// The spine table: one line per spine, one column per attribute picked by a column mask, written
// fixed-width (".txt", 16 characters a column) or comma-separated (".csv"), with "N/A" for values
// not known; the fixed-width form is read back. Numbers use "." whatever the locale.

#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"

#include <functional>
#include <string>

enum : uint64_t {
    NS_SPINE_COLUMN_ID = 0x1,
    NS_SPINE_COLUMN_SECTION_NUMBER = 0x2,
    NS_SPINE_COLUMN_SECTION_LENGTH = 0x4,
    NS_SPINE_COLUMN_BRANCH_ORDER = 0x8,
    NS_SPINE_COLUMN_X = 0x400,
    NS_SPINE_COLUMN_TYPE = 0x8000,
    NS_SPINE_COLUMN_AUTO = 0x10000,
    NS_SPINE_COLUMN_ALL = 0xFFFFFFFF,
};

// Returns non-zero to go on writing after the message.
using NsSpinesConfirmFunc = int (*)(const char* message, void* user);

// The intensity columns of a comma-separated table are measured on the image of the window the
// writer's user data stands for: the application answers its channel count and the intensity
// around a point (micrometres) within a radius in one channel (0-based) of its current frame, the
// display settings the measurement depends on set and restored there. Without these answers, or
// with a radius of 0, no intensity column is written. Installed by the tracer's start-up.
struct NsSpineIntensityHooks {
    std::function<int32_t(void* user)> channels;
    std::function<double(void* user, const NsVector3f& position, float radius, int32_t channel)> intensity;
};
NsSpineIntensityHooks& ns_spine_intensity_hooks();

NsError ns_model_write_spines(NsModel* model, const char* file_name, uint64_t mask, NsSpinesConfirmFunc confirm,
                              void* user, bool comma_separated, float intensity_radius);
NsError ns_model_write_spines_text(NsModel* model, const char* file_name, uint64_t mask, NsSpinesConfirmFunc confirm,
                                   void* user);
NsError ns_model_write_spines_csv(NsModel* model, const char* file_name, uint64_t mask, NsSpinesConfirmFunc confirm,
                                  void* user, float intensity_radius);
NsError ns_model_read_spines(NsModel* model, const char* file_name, int64_t* line_num);
const char* ns_model_spines_unknown_types();
