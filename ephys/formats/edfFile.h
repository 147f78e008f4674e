#pragma once
// Reading EDF, EDF+, BDF and BDF+ recordings: a small procedural module with a process-wide
// table of at most 64 open files, each addressed by its handle (0..63). The header is checked
// strictly at open, EDF+/BDF+ annotations are read once, and the digital samples of one signal
// are read at a time (never converted to physical units). Nothing is ever written.
//
// One caller at a time per handle: the readers above serialise their seek-and-read pairs.

#include <cstdint>

constexpr int EDF_MAXFILES = 64;
constexpr int EDF_MAXSIGNALS = 640;

// File types of edf_hdr_struct::filetype.
constexpr int EDF_FILETYPE_EDF = 0;
constexpr int EDF_FILETYPE_EDFPLUS = 1;
constexpr int EDF_FILETYPE_BDF = 2;
constexpr int EDF_FILETYPE_BDFPLUS = 3;

// Error codes of edf_open_read (left in edf_hdr_struct::filetype).
constexpr int EDF_ERR_MALLOC = -1;           // memory exhausted while checking the header
constexpr int EDF_ERR_NO_SUCH_FILE = -2;     // the file cannot be opened
constexpr int EDF_ERR_FORMAT = -3;           // header/annotations break the format, wrong size
constexpr int EDF_ERR_TOO_MANY_FILES = -4;   // 64 files are open
constexpr int EDF_ERR_READ = -5;             // the header could not be read whole
constexpr int EDF_ERR_ALREADY_OPEN = -6;     // a file with the same path is open
constexpr int EDF_ERR_DISCONTINUOUS = -10;   // EDF+D or BDF+D

// One ordinary signal. Texts keep their trailing spaces.
struct edf_param_struct {
    char label[17];
    int64_t smp_in_file;       // samples of this signal in the whole file
    double phys_max;
    double phys_min;
    int32_t dig_max;
    int32_t dig_min;
    int32_t smp_in_datarecord;
    char physdimension[9];
    char prefilter[81];
    char transducer[81];
};

// The header as the open fills it; the caller owns it.
struct edf_hdr_struct {
    int32_t handle;             // -1 after a failed open
    int32_t filetype;           // EDF_FILETYPE_*, or the negative error code after a failed open
    int32_t edfsignals;         // ordinary signals (annotation signals not counted)
    int64_t file_duration;      // 100-ns units
    int32_t startdate_day;
    int32_t startdate_month;
    int32_t startdate_year;     // with its century
    int64_t starttime_subsecond;  // 100-ns units, below 10,000,000; 0 for plain EDF/BDF
    int32_t starttime_second;
    int32_t starttime_minute;
    int32_t starttime_hour;
    char patient[81];           // raw fields of plain EDF/BDF; empty for EDF+/BDF+
    char recording[81];
    char patientcode[81];       // EDF+/BDF+ subfields from here to recording_additional
    char sex[16];               // "Male", "Female" or ""
    char gender[16];
    char birthdate[16];         // "dd mmm yyyy" or ""
    int32_t birthdate_day;      // 0 when unknown
    int32_t birthdate_month;    // 1..12
    int32_t birthdate_year;
    char patient_name[81];
    char patient_additional[81];
    char admincode[81];
    char technician[81];
    char equipment[81];
    char recording_additional[81];
    int64_t datarecord_duration;  // 100-ns units
    int64_t datarecords_in_file;
    int64_t annotations_in_file;
    // After a failed open with EDF_ERR_FORMAT: the rule the file breaks, in words ("signal 3
    // (\"Fp1\"): its physical minimum must differ from its maximum"); else empty.
    char format_rule[320];
    // After an open: the departures from EDF+ the file was read in spite of (fields of its
    // annotation signal that EDF+ asks to be blank), "; " between them; empty for none.
    char departures[640];
    edf_param_struct signalparam[EDF_MAXSIGNALS];
};

struct edf_annotation_entry {
    int64_t onset;              // 100-ns units from the start time including its fraction
    int64_t duration;           // 100-ns units; -10,000,000 when the annotation has none
    char duration_text[20];     // at most 19 characters
    char annotation[513];       // at most 512 bytes of UTF-8
};

// Opens, checks and takes a slot; fills hdr. 0, or -1 with the error code in hdr->filetype.
int edf_open_read(const char* path, edf_hdr_struct* hdr);
// 0, or -1 for a handle outside 0..63 or an empty slot.
int edf_close(int handle);
// Sets the read position of an ordinary signal, clamped into 0..smp_in_file. The new position,
// or -1 for a bad handle or signal.
int64_t edf_seek_sample(int handle, int signal, int64_t position);
// Reads up to n digital samples (each clamped to the signal's digital range) from the read
// position and advances it. The count read (0 at the end or for n = 0), or -1 for a bad handle,
// signal, negative n, or a stream that ends early.
int edf_read_digital(int handle, int signal, int n, int32_t* buffer);
// Reads n digital samples (each clamped to the signal's digital range) from sample `start` on,
// reading only their bytes (one positional read per data record they cross) and leaving the
// read position and the stream alone, so that any number of threads may call it at once for
// one file. The count read (0 for n = 0), or -1 for a bad handle or signal, a negative n, a
// range outside the signal or a file that ends early. Made for short reads: a long one is
// better done by edf_read_digital, which reads whole records in large blocks.
int edf_read_digital_at(int handle, int signal, int64_t start, int n, int32_t* buffer);
// One run of samples of an ordinary signal for edf_read_digital_runs.
struct edf_digital_run {
    int signal;
    int64_t start;
    int n;
    int32_t* buffer;   // n values
};
// Reads several runs, of any signals, as edf_read_digital_at reads one, but with one positional
// read per data record for all the runs' bytes in it (from the first of them to the last), so
// that the short runs of many signals at one time cost one read instead of one per signal.
// Every run is checked first: count, or -1 (nothing trusted in any buffer) for a bad handle, a
// bad run (signal, negative n, outside the signal) or a file that ends early.
int edf_read_digital_runs(int handle, const edf_digital_run* runs, int count);
// The smallest and largest digital value (clamped, as the reads give them) of each block of
// edf_block_samples samples of a signal (the last block may be shorter), taken when the file was
// opened: an EDF+ or BDF+ file reads every data record then for its annotations. The number of
// blocks, with *lo and *hi pointing at their values (valid while the file is open), or -1 for a
// bad handle or signal, or a file whose records were not read at opening.
constexpr int64_t edf_block_samples = 64;
int64_t edf_block_extents(int handle, int signal, const int32_t** lo, const int32_t** hi);
// Copies annotation `index` into a zeroed entry. 0, or -1 for a bad handle or index.
int edf_get_annotations(int handle, int index, edf_annotation_entry* entry);
