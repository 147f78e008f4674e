#include "lib/QvNeuron/ns/src/model/nsmodel-spines-io.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"
#include "lib/QvNeuron/ns/src/model/nsnumericlocale.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "lib/QvNeuron/ns/src/model/nsfileprinter.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <strings.h>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-spines-io"

namespace {

// A number of the file as an integer field: truncated and held to the field's range (a number
// beyond it, which the file may hold, would not fit), 0 for one that is not a number.
template <typename I>
I saturated(double v)
{
    if (std::isnan(v))
        return 0;
    if (v <= double(std::numeric_limits<I>::min()))
        return std::numeric_limits<I>::min();
    if (v >= double(std::numeric_limits<I>::max()))
        return std::numeric_limits<I>::max();
    return I(v);
}

enum class Kind { Int, Unsigned, Signed64, Decimal, Type, Auto };

// How one column is written and read. `na` says when a value is written as "N/A"; `naValue` is
// what "N/A" reads as.
struct Column {
    const char* header;
    uint64_t bit;
    Kind kind;
};

const Column kColumns[32] = {
    {"ID", 0x1, Kind::Int},
    {"SECTION-NUMBER", 0x2, Kind::Unsigned},
    {"SECTION-LENGTH", 0x4, Kind::Decimal},
    {"BRANCH-ORDER", 0x8, Kind::Unsigned},
    {"RAYBURST-VOLUME", 0x10, Kind::Decimal},
    {"VOXEL-VOLUME", 0x20, Kind::Decimal},
    {"LAYERS-VOLUME", 0x40, Kind::Decimal},
    {"NON-ATTACH-SA", 0x80, Kind::Decimal},
    {"ATTACH-SA", 0x100, Kind::Decimal},
    {"LAYERS-SA", 0x200, Kind::Decimal},
    {"X", 0x400, Kind::Decimal},
    {"Y", 0x800, Kind::Decimal},
    {"Z", 0x1000, Kind::Decimal},
    {"HEAD-DIAMETER", 0x20000, Kind::Decimal},
    {"NECK-DIAMETER", 0x40000, Kind::Decimal},
    {"MIN-DTS", 0x2000, Kind::Decimal},
    {"MAX-DTS", 0x4000, Kind::Decimal},
    {"TYPE", 0x8000, Kind::Type},
    {"AUTO", 0x10000, Kind::Auto},
    {"XYPLANE-ANGLE", 0x80000, Kind::Decimal},
    {"SWC-NODE-ID", 0x100000, Kind::Signed64},
    {"SWC-NODE-OFFSET", 0x200000, Kind::Decimal},
    {"ATTACH-X", 0x400000, Kind::Decimal},
    {"ATTACH-Y", 0x800000, Kind::Decimal},
    {"ATTACH-Z", 0x1000000, Kind::Decimal},
    {"SOMA-DISTANCE", 0x2000000, Kind::Decimal},
    {"HEAD-CENTER-X", 0x4000000, Kind::Decimal},
    {"HEAD-CENTER-Y", 0x8000000, Kind::Decimal},
    {"HEAD-CENTER-Z", 0x10000000, Kind::Decimal},
    {"NECK-CENTER-X", 0x20000000, Kind::Decimal},
    {"NECK-CENTER-Y", 0x40000000, Kind::Decimal},
    {"NECK-CENTER-Z", 0x80000000, Kind::Decimal},
};

enum Col {
    cID, cSectionNumber, cSectionLength, cBranchOrder, cVolume, cVoxelVolume, cLayersVolume, cNonAttachSa, cAttachSa,
    cLayersSa, cX, cY, cZ, cHead, cNeck, cMinDts, cMaxDts, cType, cAuto, cAngle, cSwcId, cSwcOffset, cAttachX, cAttachY,
    cAttachZ, cSoma, cHeadX, cHeadY, cHeadZ, cNeckX, cNeckY, cNeckZ,
};

std::string& unknownTypes()
{
    static std::string text;
    return text;
}

// The value of column c of a spine as a double, or nothing for "N/A".
bool valueOf(const NsSpine& s, int c, double* v)
{
    switch (c) {
    case cID: *v = int32_t(s.id); return true;
    case cSectionNumber: *v = double(s.section_number) - 1; return s.section_number != 0;
    case cSectionLength: *v = s.section_length; return true;
    case cBranchOrder: *v = double(s.branch_order); return s.branch_order != 0;
    case cVolume: *v = s.volume; return true;
    case cVoxelVolume: *v = s.voxel_volume; return true;
    case cLayersVolume: *v = s.layers_volume; return true;
    case cNonAttachSa: *v = s.non_attach_sa; return true;
    case cAttachSa: *v = s.attach_sa; return true;
    case cLayersSa: *v = s.layers_sa; return true;
    case cX: *v = s.position.x; return true;
    case cY: *v = s.position.y; return true;
    case cZ: *v = s.position.z; return true;
    case cHead: *v = s.head_diameter; return true;
    case cNeck: *v = s.neck_diameter; return s.has_neck != 0;
    case cMinDts: *v = s.min_dts; return s.min_dts >= 0;
    case cMaxDts: *v = s.max_dts; return s.max_dts >= 0;
    case cAngle: *v = s.xyplane_angle; return s.xyplane_angle >= -90 && s.xyplane_angle <= 90;
    case cSwcId: *v = double(s.swc_node_id); return true;
    case cSwcOffset: *v = s.swc_node_offset; return true;
    case cAttachX: *v = s.attach_point.x; return true;
    case cAttachY: *v = s.attach_point.y; return true;
    case cAttachZ: *v = s.attach_point.z; return true;
    case cSoma: *v = s.soma_distance; return true;
    case cHeadX: *v = s.head_center.x; return s.has_head_center != 0;
    case cHeadY: *v = s.head_center.y; return s.has_head_center != 0;
    case cHeadZ: *v = s.head_center.z; return s.has_head_center != 0;
    case cNeckX: *v = s.neck_center.x; return s.has_neck_center != 0;
    case cNeckY: *v = s.neck_center.y; return s.has_neck_center != 0;
    case cNeckZ: *v = s.neck_center.z; return s.has_neck_center != 0;
    default: return false;
    }
}

// What "N/A" reads as.
double notAvailable(int c)
{
    switch (c) {
    case cSectionNumber: case cHead: case cNeck: case cMinDts: case cMaxDts: case cSwcId: case cSwcOffset:
    case cHeadX: case cHeadY: case cHeadZ: case cNeckX: case cNeckY: case cNeckZ:
        return -1;
    case cAngle: return 1000;
    default: return 0;
    }
}

bool isNotAvailable(const char* token) { return strncasecmp(token, "N/A", 3) == 0; }

struct LineRecord {
    double v[32] = {};
    bool present[32] = {};
};

} // namespace

const char* ns_model_spines_unknown_types() { return unknownTypes().c_str(); }

NsSpineIntensityHooks& ns_spine_intensity_hooks()
{
    static NsSpineIntensityHooks hooks;
    return hooks;
}

NsError ns_model_write_spines(NsModel* model, const char* file_name, uint64_t mask, NsSpinesConfirmFunc confirm, void* user,
                              bool comma, float intensity_radius)
{
    const NsSpineIntensityHooks& hooks = ns_spine_intensity_hooks();
    const int32_t channels = intensity_radius > 0 && hooks.channels && hooks.intensity ? std::max(0, hooks.channels(user)) : 0;
    const char* intensitySep = comma ? "," : "";
    const int width = comma ? 0 : 16;
    NsSpinesClassifier* sc = ns_spines_classifier_current();
    int typeWidth = width;
    if (sc) {
        const int longest = int(ns_spines_classifier_longest_class_name(sc));
        typeWidth = width > longest ? width : longest + 1;
        const NsError e = ns_spines_classifier_create_lookup(sc);
        if (ns_error_is_failure(e))
            return e;
    }
    struct Cleanup {
        NsSpinesClassifier* sc;
        ~Cleanup()
        {
            if (sc)
                ns_spines_classifier_destroy_lookup(sc);
        }
    } cleanup{sc};
    if (mask & (0x80 | 0x100)) {
        for (auto s = ns_model_begin_spines(model); s != ns_model_end_spines(model); ++s) {
            if ((*s)->attach_sa > (*s)->non_attach_sa) {
                const char* message = "One or more spines has a surface area that\nis less than its attachment area.\n\n"
                                      "Would you like to save this file?";
                ns_println("%s", message);
                if (confirm && !confirm(message, user))
                    return 0;
                break;
            }
        }
    }
    NsFile file;
    NsError e = ns_file_open_for_writing(&file, file_name);
    if (ns_error_is_failure(e))
        return e;
    NsCNumericScope numeric;
    int last = -1;
    for (int c = 0; c < 32; ++c)
        if (mask & kColumns[c].bit)
            last = c;
    NsFilePrinter print(&file);
    for (int c = 0; c < 32; ++c) {
        if (!(mask & kColumns[c].bit))
            continue;
        const int w = c == cType ? (comma ? 0 : typeWidth) : width;
        print("%*s%s", w, kColumns[c].header, comma && c != last ? "," : "");
    }
    for (int32_t c = 1; c <= channels; ++c)
        print("%sintensity(r[%.2fum] ch[%d]", intensitySep, double(intensity_radius), int(c));
    print("\n");
    for (auto s = ns_model_begin_spines(model); s != ns_model_end_spines(model) && !ns_error_is_failure(print.error()); ++s) {
        const NsSpine& sp = **s;
        for (int c = 0; c < 32; ++c) {
            if (!(mask & kColumns[c].bit))
                continue;
            const char* sep = comma && c != last ? "," : "";
            double v = 0;
            if (c == cType) {
                const char* name = sc ? ns_spines_classifier_lookup_class_name(sc, int32_t(sp.type)) : ns_spine_type_to_string(sp.type);
                print("%*s%s", sc ? (comma ? 0 : typeWidth) : width, name ? name : "N/A", sep);
            } else if (c == cAuto) {
                print("%*s%s", width, sp.is_auto ? "yes" : "no", sep);
            } else if (!valueOf(sp, c, &v)) {
                print("%*s%s", width, "N/A", sep);
            } else if (c == cID) {
                print("%*d%s", width, int32_t(sp.id), sep);
            } else if (c == cSectionNumber) {
                print("%*llu%s", width, (unsigned long long)(sp.section_number - 1), sep);
            } else if (c == cBranchOrder) {
                print("%*llu%s", width, (unsigned long long)sp.branch_order, sep);
            } else if (c == cSwcId) {
                print("%*lld%s", width, (long long)sp.swc_node_id, sep);
            } else {
                print("%*.*f%s", width, 6, v, sep);
            }
        }
        for (int32_t c = 0; c < channels; ++c)
            print("%s%f", intensitySep, hooks.intensity(user, sp.position, intensity_radius, c));
        print("\n");
    }
    e = print.error();
    const NsError closed = ns_file_close(&file);
    return ns_error_is_failure(e) ? e : closed;
}

NsError ns_model_write_spines_text(NsModel* model, const char* file_name, uint64_t mask, NsSpinesConfirmFunc confirm, void* user)
{
    return ns_model_write_spines(model, file_name, mask, confirm, user, false, 0);
}

NsError ns_model_write_spines_csv(NsModel* model, const char* file_name, uint64_t mask, NsSpinesConfirmFunc confirm, void* user,
                                  float intensity_radius)
{
    return ns_model_write_spines(model, file_name, mask, confirm, user, true, intensity_radius);
}

NsError ns_model_read_spines(NsModel* model, const char* file_name, int64_t* line_num)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION, "lib/QvNeuron/ns/src/model/nsmodel-spines-io::ns_model_read_spines( model=%s, file_name=\"%s\", line_num=%p )",
                 model->name.c_str(), file_name, static_cast<void*>(line_num));
    NsFile file;
    ns_file_construct(&file);
    NsError e = ns_file_open(&file, file_name, NS_FILE_MODE_READ);
    if (ns_error_is_failure(e))
        return e;
    NsSpines* sp = model->spines;
    NsSpinesClassifier* sc = ns_spines_classifier_current();
    unknownTypes().clear();
    ns_spines_set_regenerate_colors(false);
    int64_t lines = 0;
    if (line_num)
        *line_num = 0;
    const bool hadSpines = ns_model_num_spines(model) > 0;
    if (hadSpines)
        sp->id_offset += 1000000;
    std::vector<int> header;
    int64_t largest = INT32_MIN;
    bool any = false;
    NsCNumericScope numeric;
    char buffer[1025];
    for (;;) {
        bool eof = false;
        e = ns_file_readline(&file, buffer, 1024, &eof);
        if (ns_error_is_failure(e) || (eof && buffer[0] == '\0'))
            break;
        ++lines;
        if (line_num)
            *line_num = lines;
        std::istringstream tokens(buffer);
        std::vector<std::string> fields;
        for (std::string t; tokens >> t;)
            fields.push_back(t);
        if (fields.empty()) {
            if (eof)
                break;
            continue;
        }
        if (header.empty()) {
            for (const std::string& t : fields) {
                int found = -1;
                for (int c = 0; c < 32; ++c)
                    if (t == kColumns[c].header)
                        found = c;
                if (found < 0 || std::count(header.begin(), header.end(), found)) {
                    e = ns_error_inval();
                    break;
                }
                header.push_back(found);
            }
            if (ns_error_is_failure(e))
                break;
            continue;
        }
        LineRecord rec;
        for (size_t i = 0; i < header.size() && i < fields.size() && !ns_error_is_failure(e); ++i) {
            const int c = header[i];
            const char* t = fields[i].c_str();
            if (c == cType) {
                uint32_t type = 0;
                bool known = false;
                // Under a classifier the writer names the classes, whose values are not those of
                // the built-in names a class name may begin with ("stubby" may be class 2): the
                // class names come first, the built-in names still read tables written without.
                // Of the class names a value begins with the longest is its own: "thin-neck" also
                // begins with a class "thin", which would take every thin-neck spine.
                if (sc) {
                    size_t matched = 0;
                    for (const NsSpinesClass& cls : sc->classes)
                        if ((!known || cls.name.size() > matched) && std::strncmp(t, cls.name.c_str(), cls.name.size()) == 0) {
                            type = uint32_t(cls.value);
                            known = true;
                            matched = cls.name.size();
                        }
                }
                for (uint32_t k = 0; k < 5 && !known; ++k)
                    if (std::strncmp(t, ns_spine_type_to_string(k), std::strlen(ns_spine_type_to_string(k))) == 0) {
                        type = k;
                        known = true;
                    }
                if (!known) {
                    const std::string token = fields[i].substr(0, 63);
                    std::string& u = unknownTypes();
                    const bool listed = (", " + u + ",").find(", " + token + ",") != std::string::npos;
                    if (!listed && u.size() + token.size() + 2 < 511)
                        u += (u.empty() ? "" : ", ") + token;
                }
                rec.v[c] = type;
                rec.present[c] = true;
            } else if (c == cAuto) {
                if (std::strncmp(t, "no", 2) == 0)
                    rec.v[c] = 0;
                else if (std::strncmp(t, "yes", 3) == 0)
                    rec.v[c] = 1;
                else
                    e = ns_error_inval();
                rec.present[c] = true;
            } else if (isNotAvailable(t)) {
                rec.v[c] = notAvailable(c);
            } else {
                char* end = nullptr;
                errno = 0;
                const bool integer = kColumns[c].kind != Kind::Decimal;
                // An integer beyond 2^53 has no exact double: it is held there, so that every
                // conversion of the column's value to a 64-bit integer below stays in range.
                constexpr long long exact = 1LL << 53;
                const double v = integer ? double(std::clamp(std::strtoll(t, &end, 10), -exact, exact)) : std::strtod(t, &end);
                if (end == t || *end != '\0' || errno == ERANGE)
                    e = ns_error_inval();
                rec.v[c] = v;
                rec.present[c] = true;
            }
        }
        if (ns_error_is_failure(e))
            break;
        NsSpinePos pos;
        if (ns_error_is_failure(e = ns_model_append_spine(model, &pos)))
            break;
        NsSpine& s = **pos;
        auto has = [&](int c) { return std::count(header.begin(), header.end(), c) > 0; };
        const double* v = rec.v;
        s.id = uint32_t(int64_t(v[cID]) + sp->id_offset);
        s.position = {float(v[cX]), float(v[cY]), float(v[cZ])};
        s.voxel_volume = v[cVoxelVolume];
        s.attach_sa = v[cAttachSa];
        s.non_attach_sa = v[cNonAttachSa];
        s.min_dts = float(has(cMinDts) ? v[cMinDts] : 0);
        s.max_dts = float(has(cMaxDts) ? v[cMaxDts] : 0);
        s.type = saturated<uint32_t>(v[cType]);
        s.is_auto = saturated<int32_t>(v[cAuto]);
        s.volume = v[cVolume];
        s.layers_volume = v[cLayersVolume];
        s.layers_sa = v[cLayersSa];
        s.section_length = float(v[cSectionLength]);
        s.branch_order = v[cBranchOrder] > 0 ? uint64_t(v[cBranchOrder]) : 0;
        s.swc_node_id = has(cSwcId) ? int64_t(v[cSwcId]) : -1;
        s.swc_node_offset = float(has(cSwcOffset) ? v[cSwcOffset] : -1);
        s.attach_point = {float(v[cAttachX]), float(v[cAttachY]), float(v[cAttachZ])};
        s.soma_distance = float(v[cSoma]);
        // A section number from a file is only taken when it can be one: -1 (none) or more.
        s.section_number = has(cSectionNumber) && v[cSectionNumber] >= -1 ? uint64_t(int64_t(v[cSectionNumber]) + 1) : 0;
        s.head_diameter = has(cHead) ? v[cHead] : -1;
        s.neck_diameter = has(cNeck) ? v[cNeck] : -1;
        s.has_neck = rec.present[cNeck];
        s.xyplane_angle = has(cAngle) ? v[cAngle] : 1000;
        s.has_head_center = rec.present[cHeadX] && rec.present[cHeadY] && rec.present[cHeadZ];
        if (s.has_head_center)
            s.head_center = {float(v[cHeadX]), float(v[cHeadY]), float(v[cHeadZ])};
        s.has_neck_center = rec.present[cNeckX] && rec.present[cNeckY] && rec.present[cNeckZ];
        if (s.has_neck_center)
            s.neck_center = {float(v[cNeckX]), float(v[cNeckY]), float(v[cNeckZ])};
        s.is_analyzed = 1;
        const NsPoint3d centre = {s.position.x, s.position.y, s.position.z};
        ns_model_cube_from_center(&centre, 0.15, &s.bounds);
        largest = std::max<int64_t>(largest, int64_t(v[cID]));
        any = true;
        if (eof)
            break;
    }
    ns_file_close(&file);
    // The spines read before a bad line stay in the model, so hand numbering goes on after them
    // as after a whole table: from 0 it would give a new spine the number of one read.
    if (!hadSpines && any)
        sp->next_id = uint32_t(largest + 1);
    ns_spines_set_regenerate_colors(true);
    if (!ns_error_is_failure(e))
        ns_spines_make_colors();
    return e;
}
