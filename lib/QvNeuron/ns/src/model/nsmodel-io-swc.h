#pragma once
// SWC files: one text line per vertex, "number type x y z radius parent", optionally followed by
// the section number and order of the edge to the parent; "#" lines are comments, some of them
// header fields.
//
// Reading rules: lines end at LF, CR or CR LF (the last line needs none) and are at most 1023
// characters (the rest of a longer line is read as a further line). Leading white space and empty
// lines are skipped. Vertex numbers must run 1, 2, 3 ... in line order, and a parent must be -1
// (the vertex starts a tree: an origin) or an earlier number. A line that breaks these rules, or
// has fewer than seven fields, stops reading with "Invalid argument." (code 28, level 2); what was
// read before stays in the model. SWC types 1-4 give the function types soma, axon, basal and
// apical dendrite; other types leave the vertex's function as it is (unknown, or soma for an
// origin). Numbers are read with "." as the decimal point whatever the locale.

#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include <cstddef>
#include <cstdint>

enum { NS_SWC_HEADER_NUM_FIELDS = 14, NS_SWC_HEADER_FIELD_SIZE = 256 };

// The fourteen header texts, each at most 255 characters and a terminator.
struct NsSwcHeader {
    char fields[NS_SWC_HEADER_NUM_FIELDS][NS_SWC_HEADER_FIELD_SIZE] = {};
};

// The key written in front of header field i ("ORIGINAL_SOURCE" ... "SCALE"); null out of range.
const char* ns_swc_header_key(int i);

// Reads the SWC file into the model (adding to what it holds). The header (may be null) gets the
// fields whose key a comment line starts with; other fields stay as they were. `line_num` (may be
// null) is set to 0 first and counts the lines read, so that it names the line of a failure.
// `flags` is 0. Results: 0; code 45 when the file cannot be opened, 55 when it cannot be read,
// 28 for a bad line or unknown parent, 49 when memory runs out.
NsError ns_model_read_swc(NsModel* model, NsSwcHeader* header, const char* file_name, uint64_t flags,
                          int64_t* line_num);
// The same from bytes in memory.
NsError ns_model_read_swc_buffer(NsModel* model, NsSwcHeader* header, const char* bytes, size_t size,
                                 uint64_t flags, int64_t* line_num);
