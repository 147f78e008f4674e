// The neuron tracer's own readers: its TIFF reader (alone and as its workspace opens LSM files,
// buffers and series), the spine classifier file, NeuronJ tracings and the settings files whose
// keys it checks.

#include "fuzz/harnesses/qvFuzz.h"

#include "lib/QvNeuron/ns/src/gui/bonfire.h"
#include "lib/QvNeuron/ns/src/gui/nsneuronj.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspacefiles.h"
#include "lib/QvNeuron/ns/src/image/nsimagedir.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/tiff.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-detect.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-edit.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-io.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-thresholds.h"
#include "lib/QvNeuron/ns/src/model/nssettings.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier-db.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"

#include "core/taggedBlock.h"
#include "sequence/core/SeqImageQvNeuron.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <functional>

#include <string>
#include <vector>

namespace qvfuzz {

void startNeuronLibrary()
{
    static const bool started = ns_library_init() == 0;
    (void)started;
}

} // namespace qvfuzz

// A TIFF as the tracer's workspace reads one: the pixels of every page into one block.
int qvFuzzNsTiff(const uint8_t* data, size_t size)
{
    qvfuzz::startNeuronLibrary();
    const std::string path = qvfuzz::writeTemporary("fuzz-ns.tif", data, size);
    TiffFile file;
    tiff_file_construct(&file, nullptr);
    const int st = tiff_file_read(&file, path.c_str(), nullptr, nullptr, nullptr);
    if (st == TIFF_NO_ERROR && file.pixels) {
        // Every byte the reader says it holds must be there.
        const uint64_t bytes = file.width * file.height * file.length * (file.pixel_info.bits_per_pixel / 8);
        uint64_t sum = 0;
        for (uint64_t i = 0; i < bytes; ++i)
            sum += static_cast<const uint8_t*>(file.pixels)[i];
        volatile uint64_t keep = sum;
        (void)keep;
    }
    tiff_file_destruct(&file, nullptr);
    return st;
}

// A spine classifier file, read into a classifier that has no file of its own (so nothing is
// written back when it goes).
int qvFuzzNsClassifier(const uint8_t* data, size_t size)
{
    qvfuzz::startNeuronLibrary();
    const std::string path = qvfuzz::writeTemporary("fuzz.nssc", data, size);
    NsSpinesClassifier* sc = nullptr;
    if (ns_error_is_failure(ns_spines_classifier_new(&sc, "fuzz")))
        return 256;
    const NsError e = ns_spines_classifier_read(sc, path.c_str());
    if (!ns_error_is_failure(e)) {
        std::string classes;
        ns_spines_classifier_classes_text(sc, &classes);
        ns_spines_classifier_create_lookup(sc);
        ns_spines_classifier_destroy_lookup(sc);
    }
    ns_spines_classifier_delete(&sc);
    return ns_error_is_failure(e) ? 256 : 0;
}

// NeuronJ tracings turned into SWC vertices and their text, as the import does.
int qvFuzzNeuronJ(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(data ? size : 0));
    std::vector<bonfire::SWCunitBonfire> vertices;
    const statusT st = neuronJVertices(parseNeuronJ(text), 1.5f, &vertices);
    if (st == 0) {
        volatile qsizetype keep = neuronJSwcText(vertices).size();
        (void)keep;
    }
    return st;
}

// The tracer's settings file: the group "fuzz" read into a record, as opening an image does.
int qvFuzzNsSettings(const uint8_t* data, size_t size)
{
    qvfuzz::startNeuronLibrary();
    const std::string path = qvfuzz::writeTemporary("fuzz.ini", data, size);
    NsSettings settings;
    ns_settings_init(&settings);
    int32_t found = 0;
    const NsError e = ns_settings_read(path.c_str(), "fuzz", &settings, &found);
    return ns_error_is_failure(e) ? 256 : found ? 0 : 1;
}

std::vector<uint8_t> qvFuzzNsSettingsSeed()
{
    qvfuzz::startNeuronLibrary();
    const std::string path = qvfuzz::writeTemporary("seed.ini", nullptr, 0);
    NsSettings settings;
    ns_settings_init(&settings);
    ns_settings_get_defaults(&settings);
    std::vector<uint8_t> bytes;
    if (!ns_error_is_failure(ns_settings_write(path.c_str(), "fuzz", &settings)))
        bytes = qvfuzz::readFileBytes(path);
    qvfuzz::removeTemporary("seed.ini");
    return bytes;
}

// A spine list read into an empty model.
int qvFuzzNsSpines(const uint8_t* data, size_t size)
{
    qvfuzz::startNeuronLibrary();
    const std::string path = qvfuzz::writeTemporary("fuzz-spines.txt", data, size);
    NsModel model;
    int64_t line = 0;
    return ns_error_is_failure(ns_model_read_spines(&model, path.c_str(), &line)) ? 256 : 0;
}

// One file of the Sholl batch: read, validated and analysed.
int qvFuzzSholl(const uint8_t* data, size_t size)
{
    bonfire::Analysis a;
    return bonfire::bonfireAnalyseBytes(a, QByteArray(reinterpret_cast<const char*>(data), qsizetype(data ? size : 0)));
}

// The view settings block of a stored tracer record, read as the tracer window reads it: into
// the window's settings and into its workspace, then written from both and read back.
int qvFuzzTracerView(const uint8_t* data, size_t size)
{
    qvfuzz::startNeuronLibrary();
    static _WorkspaceResource* ws = workspaceCreate(nullptr);
    TracerViewSettings view;
    const statusT st = readTracerViewSettings(data, size, &view);
    if (st != 0)
        return st;
    taggedBlockT block(int64_t(size), false);
    if (block.count() != int64_t(size))
        return -108;
    std::memcpy(block.data(), data, size);
    if (ws && workspaceReadSettingsBlock(ws, block) == 0) {
        taggedBlockT again;
        if (workspaceWriteSettingsBlock(ws, again) == 0)
            readTracerViewSettings(again.data(), size_t(again.count()), &view);
    }
    heapT<unsigned char> stored;
    if (writeTracerViewSettings(view, stored) == 0)
        readTracerViewSettings(stored.data(), size_t(stored.count()), &view);
    return 0;
}

std::vector<uint8_t> qvFuzzTracerViewSeed()
{
    TracerViewSettings view;
    view.scrollX = -12;
    view.scrollY = 340;
    view.zoom = 2.5;
    view.rangeMax = 250;
    heapT<unsigned char> block;
    if (writeTracerViewSettings(view, block) != 0)
        return {};
    return std::vector<uint8_t>(block.data(), block.data() + block.count());
}

// An image as the tracer's workspace opens one, the first byte picking the way: 0 a ".lsm" file
// (the LSM reader and its information block), 1 a ".tif" read into a buffer of 64 KiB, 2 or 3 a
// numbered series: the packed entries of a folder (qvfuzz::writeFolder) whose files are found
// from "cell0001.tif" as the tracer's Open finds them, then read into one volume.
int qvFuzzNsImageFiles(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    qvfuzz::startNeuronLibrary();
    // Each run's information lines go with its own workspace.
    struct WorkspaceScope {
        _WorkspaceResource* ws = workspaceCreate(nullptr);
        ~WorkspaceScope()
        {
            if (ws)
                workspaceFree(ws);
        }
    } scope;
    const int mode = data[0] & 3;
    if (mode < 2) {
        const std::string path = qvfuzz::writeTemporary(mode == 0 ? "fuzz-ns.lsm" : "fuzz-ns.tif", data + 1, size - 1);
        GuiImageRead info;
        guiImageReadInit(&info);
        std::vector<uint8_t> buffer(mode == 1 ? size_t(64) << 10 : 0);
        uint64_t maxIntensity = 0;
        const uint32_t st = guiReadImageFile(scope.ws, &info, buffer.empty() ? nullptr : buffer.data(), buffer.size(),
                                             path.c_str(), nullptr, &maxIntensity);
        guiImageReadFree(&info);
        return int(st);
    }
    const std::string folder = qvfuzz::writeFolder("ns-series", data + 1, size - 1);
    NsImageDir dir;
    ns_image_dir_construct(&dir);
    bool ambiguous = false;
    NsError e = ns_image_dir_read(&dir, folder.c_str(), "cell0001.tif", false, true, &ambiguous);
    int st = ns_error_is_failure(e) ? 257 : 0;
    if (st == 0 && ns_image_dir_size(&dir) > 0) {
        NsImage volume;
        ns_image_construct(&volume);
        st = int(workspaceReadSequence(scope.ws, &volume, folder.c_str(), &dir, nullptr, 0, 0, nullptr));
        ns_image_destruct(&volume);
    }
    ns_image_dir_destruct(&dir);
    return st;
}

// The tracer's grafting parameter file (its "thresholding" group and the keys it checks), read
// afresh as the tracer reads it before grafting.
int qvFuzzNsGrafting(const uint8_t* data, size_t size)
{
    qvfuzz::startNeuronLibrary();
    const std::string path = qvfuzz::writeTemporary("fuzz-grafting.ini", data, size);
    ns_grafting_reset_params();
    bool use2d = false;
    float scalar = 0;
    int32_t window = 0;
    const NsError e = ns_grafting_read_params(path.c_str(), &use2d, &scalar, &window);
    ns_grafting_reset_params();
    return ns_error_is_failure(e) ? 256 : 0;
}

std::vector<uint8_t> qvFuzzNsGraftingSeed()
{
    qvfuzz::startNeuronLibrary();
    const std::string path = qvfuzz::writeTemporary("seed-grafting.ini", nullptr, 0);
    NsConfigDb db;
    std::vector<uint8_t> bytes;
    if (ns_error_is_failure(ns_config_db_construct(&db)))
        return bytes;
    ns_config_db_add_group(&db, "thresholding");
    ns_config_db_add_boolean(&db, "thresholding", "is_2d", false);
    ns_config_db_add_double(&db, "thresholding", "aabbox_scalar", 3.0);
    ns_config_db_add_int(&db, "thresholding", "min_window", 7);
    ns_config_db_add_double(&db, "thresholding", "size_ratio", 0.5);
    ns_config_db_add_boolean(&db, "thresholding", "do_filter", true);
    if (!ns_error_is_failure(ns_config_db_write(&db, path.c_str())))
        bytes = qvfuzz::readFileBytes(path);
    ns_config_db_destruct(&db);
    qvfuzz::removeTemporary("seed-grafting.ini");
    return bytes;
}

// The tracer's settings files whose keys it checks before it takes their values, a first byte
// picking the reader: 0 the spine detection settings (group "spines", every key required), 1
// the spine merge constants, 2 the names of the classifier files of the classifier folder (the
// rest is the one file "fuzz.nssc" there, at most 65535 bytes).
int qvFuzzNsIniKeys(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    qvfuzz::startNeuronLibrary();
    switch (data[0] % 3) {
    case 0: {
        const std::string path = qvfuzz::writeTemporary("fuzz-spines.ini", data + 1, size - 1);
        NsSpinesConfig config;
        return ns_error_is_failure(ns_spines_config_read(path.c_str(), &config)) ? 256 : 0;
    }
    case 1: {
        const std::string path = qvfuzz::writeTemporary("fuzz-merge.ini", data + 1, size - 1);
        NsSpines spines;
        return ns_model_spines_read_merge_constants(&spines, path.c_str()) ? 0 : 256;
    }
    default: {
        std::vector<uint8_t> packed;
        qvfuzz::appendFolderEntry(&packed, "fuzz.nssc",
                                  std::vector<uint8_t>(data + 1, data + 1 + std::min<size_t>(size - 1, 0xffff)));
        const std::string folder = qvfuzz::writeFolder("ns-classifiers", packed.data(), packed.size());
        NsSpinesClassifierDb db;
        ns_spines_classifier_db_construct(&db);
        const NsError e = ns_spines_classifier_db_read_folder(&db, folder.c_str());
        const uint64_t found = ns_spines_classifier_db_size(&db);
        ns_spines_classifier_db_destruct(&db);
        return ns_error_is_failure(e) ? 256 : found == 1 ? 0 : 1;
    }
    }
}

// Each file as the tracer's own writer makes it: every key of the spine detection settings,
// the two merge constants, and a classifier's name.
std::vector<std::vector<uint8_t>> qvFuzzNsIniKeysSeeds()
{
    qvfuzz::startNeuronLibrary();
    struct Key {
        const char* name;
        uint32_t type;
    };
    static const Key kDetection[] = {
        {"invalid_ratio", NS_CONFIG_DB_DOUBLE}, {"remove_base_layers", NS_CONFIG_DB_BOOLEAN},
        {"enable_merging", NS_CONFIG_DB_BOOLEAN}, {"max_octree_recursion", NS_CONFIG_DB_INT},
        {"save_layers", NS_CONFIG_DB_BOOLEAN}, {"render_layer", NS_CONFIG_DB_INT}, {"cutoff_layer", NS_CONFIG_DB_INT},
        {"max_count_ratio", NS_CONFIG_DB_DOUBLE}, {"max_spread_ratio", NS_CONFIG_DB_DOUBLE},
        {"clump_dts_merge", NS_CONFIG_DB_DOUBLE}, {"merge_value", NS_CONFIG_DB_DOUBLE}, {"merge_power", NS_CONFIG_DB_DOUBLE},
        {"thresh_is_2d", NS_CONFIG_DB_BOOLEAN}, {"thresh_aabbox_scalar", NS_CONFIG_DB_DOUBLE},
        {"thresh_min_window", NS_CONFIG_DB_INT}, {"clump_intensity_merge", NS_CONFIG_DB_DOUBLE},
        {"max_declumping_spread", NS_CONFIG_DB_DOUBLE}, {"axis_smoothing", NS_CONFIG_DB_INT},
        {"clump_merge_by_intensity", NS_CONFIG_DB_BOOLEAN}, {"clump_merge_by_dts", NS_CONFIG_DB_BOOLEAN},
        {"min_clump_connectivity", NS_CONFIG_DB_DOUBLE}, {"max_clump_pinch", NS_CONFIG_DB_DOUBLE},
        {"max_clump_dts_range", NS_CONFIG_DB_DOUBLE}, {"max_clump_intensity_range", NS_CONFIG_DB_DOUBLE},
        {"do_file", NS_CONFIG_DB_BOOLEAN}, {"active_render", NS_CONFIG_DB_BOOLEAN},
    };
    std::vector<std::vector<uint8_t>> seeds;
    auto written = [&seeds](uint8_t pick, const std::function<void(NsConfigDb*)>& fill) {
        const std::string path = qvfuzz::writeTemporary("seed-keys.ini", nullptr, 0);
        NsConfigDb db;
        if (ns_error_is_failure(ns_config_db_construct(&db)))
            return;
        fill(&db);
        if (!ns_error_is_failure(ns_config_db_write(&db, path.c_str()))) {
            std::vector<uint8_t> s{pick};
            const std::vector<uint8_t> bytes = qvfuzz::readFileBytes(path);
            s.insert(s.end(), bytes.begin(), bytes.end());
            seeds.push_back(std::move(s));
        }
        ns_config_db_destruct(&db);
        qvfuzz::removeTemporary("seed-keys.ini");
    };
    written(0, [](NsConfigDb* db) {
        ns_config_db_add_group(db, "spines");
        int k = 0;
        for (const Key& key : kDetection) {
            ++k;
            switch (key.type) {
            case NS_CONFIG_DB_BOOLEAN: ns_config_db_add_boolean(db, "spines", key.name, k % 2 == 0); break;
            case NS_CONFIG_DB_INT: ns_config_db_add_int(db, "spines", key.name, k); break;
            default: ns_config_db_add_double(db, "spines", key.name, 0.25 * k); break;
            }
        }
    });
    written(1, [](NsConfigDb* db) {
        ns_config_db_add_group(db, "spines");
        ns_config_db_add_double(db, "spines", "merge_value", 0.5);
        ns_config_db_add_int(db, "spines", "merge_power", 2);
    });
    written(2, [](NsConfigDb* db) {
        ns_config_db_add_group(db, "name");
        ns_config_db_add_string(db, "name", "value", "dendrite spines");
        ns_config_db_add_group(db, "training");
        ns_config_db_add_int(db, "training", "method", 1);
    });
    return seeds;
}
