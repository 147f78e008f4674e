#pragma once
// The spine tool of the display window, without the window: a spine placed by hand at the head
// the user pressed on (its centre refined by the sampler), measured by the spine layer from the
// release point and removed again when that measurement rejects it; and the tool's contextual
// commands (type, delete, add to the classifier) with their menu titles.

#include "lib/QvNeuron/ns/src/gui/nstools-trace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// The spine layer's manual measurement of a new spine from `base` (micrometres) with the head's
// threshold; sets `remove` when the spine is to go (a duplicate, implausible areas).
using SpineMeasurer = std::function<NsError(NsModel* model, NsSpinePos spine, const NsPoint3f& base, float threshold,
                                            bool* remove)>;

// The spine layer's measurement against the tracing settings and the volume, with the given
// ray-burst interpolation and kernel types.
SpineMeasurer spineLayerMeasurer(const NsSettings* settings, const NsImage* volume, uint32_t interpType,
                                 uint32_t kernelType);

// Creates the spine centred at `centre` (micrometres) as the tool does: 0 with `created` telling
// whether a spine stays; the error word when memory runs out ("not enough memory to create
// spine" is logged). No sample at the head creates nothing.
NsError spineCreate(NsModel* model, NsSampler* sampler, const MeasureInputs& in, const NsPoint3f& centre,
                    const NsPoint3f& base, const SpineMeasurer& measure, bool* created);

// The contextual menu of the spine tool: (tag, title) in menu order. With a current classifier
// its classes as 72840 + value, else "Stubby", "Thin", "Mushroom", "Other" as 72840 .. 72843;
// then "Delete" 72839 and "Add to Classifier" 72838.
std::vector<std::pair<int32_t, QString>> spineMenuItems();
// Runs a contextual command on the model's selected spines; true when the model changed (a
// redraw follows). "Add to Classifier" runs `addToClassifier` (may be empty).
bool spineCommand(NsModel* model, int32_t tag, const std::function<void()>& addToClassifier);
