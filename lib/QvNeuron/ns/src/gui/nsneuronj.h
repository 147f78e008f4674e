#pragma once
// NeuronJ tracings to SWC. NeuronJ (in ImageJ) keeps the neurites traced by hand on an image in a
// text file next to it, "<image name>.ndf": tracings of a type each, made of segments of x, y
// pixel pairs, one value a line. The conversion builds one soma from the first cell-body tracing
// (type 6 and above) and one tree of points per process tracing (types 0 to 5), joins the pieces
// where tracings meet and writes the result as SWC lines with tab-separated columns. The
// coordinates are two-dimensional (z = 0).

#include "lib/QvNeuron/ns/src/gui/bonfire.h"
#include "core/qvStatus.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <vector>

// One tracing of the file: its type and its points in order.
struct NeuronJTracing {
    int32_t type = 0;
    std::vector<int32_t> x, y;
};

// The tracings of a NeuronJ text, cell bodies (type 6 and above) and processes apart, each in
// file order. A point that repeats the point before it at the start of a segment is kept once.
struct NeuronJTracings {
    std::vector<NeuronJTracing> cellBodies, processes;
};
NeuronJTracings parseNeuronJ(const QByteArray& text);

// The SWC vertices of the tracings, every coordinate and radius divided by `scale`. 0; 266 with
// "No cell body found." or "No process found." (errorMessage); 256 when no vertex results.
statusT neuronJVertices(const NeuronJTracings& tracings, float scale, std::vector<bonfire::SWCunitBonfire>* out);

// The text of the vertices: "%d\t%d\t%f\t%f\t%f\t%f\t%d\n" of id, type, x, y, z, radius, parent.
QByteArray neuronJSwcText(const std::vector<bonfire::SWCunitBonfire>& vertices);

// Converts the NeuronJ file of an image (in the image's folder, the image's name without its
// extension plus ".ndf") into the SWC file `swcURL` (created or replaced). A NeuronJ file that
// cannot be read counts as one without tracings. 0; neuronJVertices' statuses (no file written);
// 266 with "The SWC file %@ could not be written." when the output cannot be made or written.
statusT neuronJToSwc(const QUrl& imageURL, const QUrl& swcURL, float scale);
