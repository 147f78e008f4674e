#pragma once
// Fuzz harnesses: one function per file reader. Each feeds the bytes through the reader's own
// entry point (from memory where the reader takes a buffer, else through a private temporary
// file), frees everything and answers the reader's status (0 when the bytes were read).
//
// The same functions run under libFuzzer (fuzz/fuzzMain.cpp, built by scripts/fuzz.sh) and in
// the regression tests, which feed every stored case.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QUrl;

using QvFuzzFunction = int (*)(const uint8_t* data, size_t size);

struct QvFuzzHarness {
    const char* name;       // also the folder of its stored cases under fuzz/regressions/
    QvFuzzFunction run;
    // Small valid inputs made by the program's own writers (the first corpus of a run).
    std::vector<std::vector<uint8_t>> (*seeds)();
    // Suffixes of sample files that suit the harness as they are ("" when none do).
    const char* sampleSuffixes;
};

const std::vector<QvFuzzHarness>& qvFuzzHarnesses();
// Null for an unknown name.
const QvFuzzHarness* qvFuzzHarness(const std::string& name);

// The readers. A selector byte first (image_misc) picks the reader; the rest is the file.
int qvFuzzAdConv(const uint8_t* data, size_t size);
int qvFuzzAdCodec(const uint8_t* data, size_t size);
int qvFuzzEdf(const uint8_t* data, size_t size);
int qvFuzzIgor(const uint8_t* data, size_t size);
int qvFuzzNihonKohden(const uint8_t* data, size_t size);
int qvFuzzNihonKohdenM00(const uint8_t* data, size_t size);
int qvFuzzTiff(const uint8_t* data, size_t size);
int qvFuzzNativeImage(const uint8_t* data, size_t size);
int qvFuzzIPLab(const uint8_t* data, size_t size);
// The stored drift correction entry: a first byte gives frames (low nibble + 1), z slices (bits
// 4-5, + 1) and the byte order (bit 6); the rest is the entry's records.
int qvFuzzDeformEntry(const uint8_t* data, size_t size);
int qvFuzzMaskEntry(const uint8_t* data, size_t size);
// The sequence's ROI and colour entries of a parameter file (a selector byte, then the payload).
int qvFuzzSeqEntry(const uint8_t* data, size_t size);
// An image parameter file (".qvprm") applied to an image entry by entry.
int qvFuzzImageParams(const uint8_t* data, size_t size);
// A lab-format image file.
int qvFuzzDovek(const uint8_t* data, size_t size);
int qvFuzzPcx(const uint8_t* data, size_t size);
int qvFuzzTim(const uint8_t* data, size_t size);
int qvFuzzArgus(const uint8_t* data, size_t size);
// An Olympus FV3000 ".oir" file: its blocks, metadata and every plane.
int qvFuzzOir(const uint8_t* data, size_t size);
int qvFuzzImageMisc(const uint8_t* data, size_t size);
int qvFuzzOffice(const uint8_t* data, size_t size);
int qvFuzzLayout(const uint8_t* data, size_t size);
int qvFuzzKeyedArchive(const uint8_t* data, size_t size);
int qvFuzzWebArchive(const uint8_t* data, size_t size);
int qvFuzzAppleDouble(const uint8_t* data, size_t size);
int qvFuzzResourceMap(const uint8_t* data, size_t size);
int qvFuzzExternalPref(const uint8_t* data, size_t size);
int qvFuzzRtf(const uint8_t* data, size_t size);
int qvFuzzSwc(const uint8_t* data, size_t size);
int qvFuzzSpike(const uint8_t* data, size_t size);
int qvFuzzEventEnsemble(const uint8_t* data, size_t size);
int qvFuzzEventDetectFile(const uint8_t* data, size_t size);
int qvFuzzCorrelation(const uint8_t* data, size_t size);
// The correlation entry of an A/D window's parameter file.
int qvFuzzAdCorrelationEntry(const uint8_t* data, size_t size);
int qvFuzzEventCounter(const uint8_t* data, size_t size);
int qvFuzzConfiguredImage(const uint8_t* data, size_t size);
// Items and files dropped onto the configured image's outline.
int qvFuzzConfiguredDrop(const uint8_t* data, size_t size);
// A time-course plot's stored state element (block header and record).
int qvFuzzPlotState(const uint8_t* data, size_t size);
// The element data a raw plot with both filters and two detectors stores.
std::vector<uint8_t> qvFuzzPlotStateSeed();
// The 178-byte analysis settings of the preference file (270 when shorter).
int qvFuzzAnalyzeParam(const uint8_t* data, size_t size);
std::vector<uint8_t> qvFuzzAnalyzeParamSeed();
// The camera panel's stored settings: a first byte selects the panel record (bit 0 clear) or the
// legacy parameter-set record (bit 0 set); the rest is the record.
int qvFuzzCameraPanel(const uint8_t* data, size_t size);
int qvFuzzCorrelationKernel(const uint8_t* data, size_t size);
// The kernels of a sparse plot's correlation-coefficient plot kept in the plot state.
int qvFuzzCorrelationPlotState(const uint8_t* data, size_t size);
std::vector<uint8_t> qvFuzzCorrelationPlotStateSeed();
int qvFuzzStimValues(const uint8_t* data, size_t size);
// Cellpose's outline text (the first byte picks the binning).
int qvFuzzCellposeOutlines(const uint8_t* data, size_t size);
int qvFuzzOnlineParam(const uint8_t* data, size_t size);
// A Bio-Rad ".pic" file and its time points.
int qvFuzzBioRad(const uint8_t* data, size_t size);
// The same with its ".lse.xml" side file: two length bytes, the side file, then the ".pic" file.
int qvFuzzBioRadSide(const uint8_t* data, size_t size);
// A ".txt" file through the opener (a line-compress text image, else refused without a window).
int qvFuzzLineCompressText(const uint8_t* data, size_t size);
// The "image data as text" import.
int qvFuzzTextImages(const uint8_t* data, size_t size);
// The neuron tracer's TIFF reader, spine classifier file and NeuronJ tracings.
int qvFuzzNsTiff(const uint8_t* data, size_t size);
int qvFuzzNsClassifier(const uint8_t* data, size_t size);
int qvFuzzNeuronJ(const uint8_t* data, size_t size);
// The tracer's settings file (group "fuzz"), its spine list and one file of the Sholl batch.
int qvFuzzNsSettings(const uint8_t* data, size_t size);
std::vector<uint8_t> qvFuzzNsSettingsSeed();
int qvFuzzNsSpines(const uint8_t* data, size_t size);
int qvFuzzSholl(const uint8_t* data, size_t size);
// The view settings block of a stored tracer record, into the tracer window and its workspace.
int qvFuzzTracerView(const uint8_t* data, size_t size);
std::vector<uint8_t> qvFuzzTracerViewSeed();
// The TIFF family opening (a first byte picks a single or a numbered name), a Prairie scan file,
// and the Olympus FV1000 header or colour table (a first byte picks which).
int qvFuzzTiffFamily(const uint8_t* data, size_t size);
int qvFuzzPrairie(const uint8_t* data, size_t size);
int qvFuzzOif(const uint8_t* data, size_t size);
// A whole FV1000 set: two length bytes, the ".oif" header, then the packed entries (see
// qvfuzz::writeFolder) of its ".oif.files" folder.
int qvFuzzFv1000Folder(const uint8_t* data, size_t size);
// A numbered TIFF series with its "-condition.txt": the packed entries of the series' folder.
int qvFuzzTiffSeries(const uint8_t* data, size_t size);
// The Dovek lab set's header, ".elc" file and settings record (a first byte picks which), the
// sweep element of a ratio image's parameter file and the ratio settings archive.
int qvFuzzDovekSet(const uint8_t* data, size_t size);
int qvFuzzSweepElement(const uint8_t* data, size_t size);
// A whole Dovek set: the packed entries of a folder with "run001.pic", its ".elc", companions
// and further runs.
int qvFuzzDovekFolder(const uint8_t* data, size_t size);
int qvFuzzRatioArchive(const uint8_t* data, size_t size);
// The quantum-dot tracker's results element (a first byte's bit 0: not this machine's order).
int qvFuzzQDotResults(const uint8_t* data, size_t size);
std::vector<uint8_t> qvFuzzQDotResultsSeed();
// The 3-D views' records: a first byte's bit 0 picks the shining-dot archive over the 232-byte
// record of the OpenGL view (bit 1: that record not in this machine's order).
int qvFuzzView3DRecord(const uint8_t* data, size_t size);
// The tracer's grafting parameter file.
int qvFuzzNsGrafting(const uint8_t* data, size_t size);
std::vector<uint8_t> qvFuzzNsGraftingSeed();
// The file lists later starts send over the single-instance socket, in pieces.
int qvFuzzLaterStart(const uint8_t* data, size_t size);
// A layout's picture bytes (PDF or image file) decoded, drawn and written as the layout does.
int qvFuzzLayoutPicture(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> qvFuzzLayoutPictureSeeds();
// The tracer workspace's image opening: an LSM file, a TIFF into a buffer, or a numbered series.
int qvFuzzNsImageFiles(const uint8_t* data, size_t size);
// The camera and surface-analysis fields of that record as the OpenGL window reads and uses them.
int qvFuzzView3DCamera(const uint8_t* data, size_t size);
// The A/D window's meta index file, a movie, and an alias or bookmark record (a first byte's
// bit 0 picks a bookmark).
int qvFuzzAdMetaIndex(const uint8_t* data, size_t size);
std::vector<uint8_t> qvFuzzAdMetaIndexSeed();
int qvFuzzMovie(const uint8_t* data, size_t size);
int qvFuzzAlias(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> qvFuzzAliasSeeds();
// The preference file with its companion (two length bytes, the companion, the data fork), and
// one of the fixed-size records the preference owners decode (a first byte picks which).
int qvFuzzPrefFile(const uint8_t* data, size_t size);
std::vector<uint8_t> qvFuzzPrefFileSeed();
int qvFuzzPrefRecord(const uint8_t* data, size_t size);
// The file plot's packet walk of an image file, or (a first byte's bit 0) the A/D packet browser.
int qvFuzzPacketWalk(const uint8_t* data, size_t size);

// What the rig's serial devices send back (a first byte picks the device: the microscope body,
// the XY stage, the AOM driver, the stage controller, the mouse board), and the photon-counting
// server's replies on its channel (a first byte's bit 0 picks the detector modules' start alone).
int qvFuzzSerialReplies(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> qvFuzzSerialRepliesSeeds();
int qvFuzzSocketReplies(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> qvFuzzSocketRepliesSeeds();
// A captured camera buffer: a flags byte (bit 0: YUYV, else BGRA), the width, height and bytes a
// line (two bytes each), the bytes used (three), then the buffer.
int qvFuzzV4l2Frame(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> qvFuzzV4l2FrameSeeds();
// A picture file through the platform's image readers (a first byte picks the name's suffix),
// and a clipboard's contents (entries of a flavour byte, two length bytes and the data).
int qvFuzzPicture(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> qvFuzzPictureSeeds();
int qvFuzzClipboard(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> qvFuzzClipboardSeeds();
// A script's request over the bus: its path and method (a line each), then its arguments, each
// a kind byte (string, integer, boolean, real, dictionary, string list) and its value.
int qvFuzzScriptRequest(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> qvFuzzScriptRequestSeeds();

// The device servers' answers to discovery's request (a first byte picks the name asked for;
// then the answers, each two length bytes and its bytes), through a socket that answers.
int qvFuzzDiscoveryAnswers(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> qvFuzzDiscoveryAnswersSeeds();
// The record browser's summary of the packets of an A/D data file (two bytes of summary items
// and a kinetics byte first).
int qvFuzzAdSummary(const uint8_t* data, size_t size);
// The tracer's settings files whose keys it checks: the spine detection settings, the merge
// constants and a classifier's name (a first byte picks which).
int qvFuzzNsIniKeys(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> qvFuzzNsIniKeysSeeds();
// What a paste into a layout reads from the pasteboard's items (entries of a type byte, two
// length bytes and the data).
int qvFuzzLayoutPaste(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> qvFuzzLayoutPasteSeeds();

namespace qvfuzz {

// Writes the bytes to `name` in the process's private temporary folder (replacing what was
// there) and answers its path; that folder goes when the process ends.
std::string writeTemporary(const std::string& name, const uint8_t* data, size_t size);
std::string temporaryPath(const std::string& name);
// The same as a file URL, as most readers take their file.
QUrl temporaryUrl(const std::string& name, const uint8_t* data, size_t size);
// Removes a file of that folder again (a reader's companions must not stay for the next input).
void removeTemporary(const std::string& name);
// The neuron library's start-up, as the program runs it (its value types, file hooks, tables);
// once per process.
void startNeuronLibrary();
// A TIFF of `pages` pages of w x h pixels (TIFF_PIXEL_LUM_U8 or _U16) as the tracer writes one.
std::vector<uint8_t> smallTiff(uint32_t code, uint64_t w, uint64_t h, uint64_t pages);
// Fills the folder `name` of the temporary folder (emptied first) from packed entries, each a
// name length byte, the name (characters other than letters, digits, '.', '-' and '_' become
// '_'; "." and ".." are skipped), two length bytes (little-endian) and the contents; at most 16
// entries, a short last entry cut to what is left. Answers the folder's path.
std::string writeFolder(const std::string& name, const uint8_t* data, size_t size);
// The packed form of one entry of such a folder.
void appendFolderEntry(std::vector<uint8_t>* packed, const std::string& name, const std::vector<uint8_t>& contents);
// The bytes of a file (empty when it cannot be read).
std::vector<uint8_t> readFileBytes(const std::string& path);
// Whether the devices the harnesses play wait only milliseconds for their answers: the fuzzers
// set it, since every input whose replies run out waits out those times and they would run few
// inputs a second; the regression tests leave the waits long enough for a loaded machine, where
// a seed's every answer must arrive.
extern bool quickAnswers;

} // namespace qvfuzz
