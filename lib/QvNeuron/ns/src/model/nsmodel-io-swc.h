#pragma once
// SWC files: one text line per vertex, "number type x y z radius parent", optionally followed by
// the section number and order of the edge to the parent; "#" lines are comments, some of them
// header fields.
//
// Writing: the fourteen header lines "# KEY text" and an empty line, then each origin's tree in
// depth-first pre-order (edges in list order), numbered 1, 2, 3 ...; a tree's root has parent -1.
// Positions and radii are printed with six decimals and "." whatever the locale. The walks are
// iterative with visit marks (the vertices' colour words), so long neurites and cycles are safe.
//
// Reading rules: lines end at LF, CR or CR LF (the last line needs none) and are at most 1023
// characters (the rest of a longer line is read as a further line, except that the rest of a
// comment stays part of the comment). Leading white space and empty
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

// Writer flags; other bits are ignored.
enum : uint64_t {
    NS_SWC_FILE_PER_ORIGIN = 1,   // one file per origin: base name + file number + ".swc"
    NS_SWC_NUMBER_FROM_ONE = 2,   // with several files the numbers start at 1, not 0
    NS_SWC_ZERO_PAD = 4,          // with several files the number has four digits ("%04llu")
    NS_SWC_EDGE_COLUMNS = 16,     // two more columns: section and order of the edge from the parent
};

// The fourteen header texts, each at most 255 characters and a terminator.
struct NsSwcHeader {
    char fields[NS_SWC_HEADER_NUM_FIELDS][NS_SWC_HEADER_FIELD_SIZE] = {};
};

// The key written in front of header field i ("ORIGINAL_SOURCE" ... "SCALE"); null out of range.
const char* ns_swc_header_key(int i);

// Reads the SWC file into the model (adding to what it holds). The header (may be null) gets the
// fields whose key a comment line starts with; other fields stay as they were. `line_num` (may be
// null) is set to 0 first and counts the lines read, so that it names the line of a failure.
// `flags` is 0. Results: 0; the file layer's error when the file cannot be opened or read (45
// for no such file), 28 for a bad line or unknown parent, 49 when memory runs out.
NsError ns_model_read_swc(NsModel* model, NsSwcHeader* header, const char* file_name, uint64_t flags,
                          int64_t* line_num);
// The same from bytes in memory.
NsError ns_model_read_swc_buffer(NsModel* model, NsSwcHeader* header, const char* bytes, size_t size,
                                 uint64_t flags, int64_t* line_num);

// Writes the fourteen header lines and the empty line (a null header writes empty fields); the
// first failed write's error.
NsError ns_swc_header_write(NsFile* file, const NsSwcHeader* header);
// Writes the vertex's line and those of its subtree, numbering from *counter (advanced past the
// last line). `edge` leads from `parent` to the vertex (both null for a root, parent number -1).
// Vertices must be coloured white (1) beforehand; they end black (3).
NsError ns_swc_write_vertex(NsFile* file, uint64_t flags, const NsModelEdgeLink* edge, const NsModelVertex* parent,
                            NsModelVertex* vertex, int64_t parent_num, int64_t* counter);
// Writes the model as one file under the name, or with NS_SWC_FILE_PER_ORIGIN one file per origin
// (none without origins). Results: 0; the file layer's error; 37 ("Filename too long.") when a
// per-origin name would reach 1024 characters, before anything is written.
NsError ns_model_write_swc(NsModel* model, const NsSwcHeader* header, const char* file_name, uint64_t flags);
// Stores in every vertex reachable from an origin the number the writer gives its line: counting
// through all trees, or from 1 in each tree with `restart` (as one file per origin does).
void ns_model_set_swc_numbers(NsModel* model, bool restart);
