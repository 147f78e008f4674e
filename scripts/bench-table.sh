#!/bin/bash
# Runs the benchmark rows of what a user waits on (each road beside its peer or floor in the same
# binary, or beside its time a wave ago) on one core, in one run, and prints one table: ours,
# the peer, their ratio and, where the benchmark counts it, how far the two results lie apart, row
# by row.
#
#   scripts/bench-table.sh [BUILD] [BEFORE]
#
# BUILD is a Release build folder with the benchmarks built (default build/); BEFORE, when given,
# is another build's folder whose benchmarks run in the same run, row by row before BUILD's, so
# the table shows both. QV_BENCH_CORE picks the core (default 12); QV_BENCH_ROWS, a regular
# expression, keeps only the rows whose names it finds. A row whose benchmark is not built, or
# gives no value, shows "-". The JSON and the output of every binary are left in BUILD/bench-table/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
before=""
if [ $# -ge 2 ]; then
    before=$(cd "$2" && pwd)
fi
exec /usr/bin/python3 - "$build" "$before" "${QV_BENCH_CORE:-12}" "${QV_BENCH_ROWS:-}" <<'PY'
import json, os, re, subprocess, sys

build, before, core, only = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]

# (group, row, binary under bench/, ours, peer, the peer's name). ours and peer are
# (benchmark name, value): "time" is the benchmark's real time, any other value a counter of
# it (in ms, or MB where the name says so); a peer given as a number is a time a wave ago.
T = "time"
ROWS = [
    ("1 AFM fit", "256^2", "analysis/analysis_afm_fit_bench", ("BM_AfmFitVsNumpy/256/iterations:15/real_time", "ours_ms"), ("BM_AfmFitVsNumpy/256/iterations:15/real_time", "numpy_fit_ms"), "numpy lstsq fit, whole, in turn, median of 15"),
    ("1 AFM fit", "512^2", "analysis/analysis_afm_fit_bench", ("BM_AfmFitVsNumpy/512/iterations:15/real_time", "ours_ms"), ("BM_AfmFitVsNumpy/512/iterations:15/real_time", "numpy_fit_ms"), "numpy lstsq fit, whole, in turn, median of 15"),
    ("1 AFM fit", "1024^2", "analysis/analysis_afm_fit_bench", ("BM_AfmFitVsNumpy/1024/iterations:15/real_time", "ours_ms"), ("BM_AfmFitVsNumpy/1024/iterations:15/real_time", "numpy_fit_ms"), "numpy lstsq fit, whole, in turn, median of 15"),
    ("2 correlogram", "2 x 10^6 spikes, +-100 ms: peak MB", "events/events_spike_timing_bench", ("BM_CorrelogramMemoryVsTwoPointer/1000000/iterations:3", "peak_MB"), ("BM_CorrelogramMemoryVsTwoPointer/1000000/iterations:3", "two_pointer_peak_MB"), "two-pointer"),
    ("2 correlogram", "2 x 10^6 spikes in 10 h, +-100 ms: peak MB", "events/events_spike_timing_bench", ("BM_CorrelogramMemoryTenHours/1000000/iterations:3", "peak_MB"), ("BM_CorrelogramMemoryTenHours/1000000/iterations:3", "two_pointer_peak_MB"), "two-pointer"),
    ("2 correlogram", "2 x 10^6 spikes, +-100 ms: ms", "events/events_spike_timing_bench", ("BM_CorrelogramVsNumpy/1000000/iterations:3", "ours_ms"), ("BM_CorrelogramVsNumpy/1000000/iterations:3", "peer_ms"), "numpy, chunks of 50,000, best of 3"),
    ("3 TIFF 2,000 frames", "open, first frame in", "image/formats/image_formats_tiff_sequence_bench", ("BM_TiffSequenceOpen/2000/iterations:11", "first_ms"), ("BM_LibtiffSequenceRead/2000/iterations:11", "first_ms"), "libtiff first page"),
    ("3 TIFF 2,000 frames", "open, every frame in", "image/formats/image_formats_tiff_sequence_bench", ("BM_TiffSequenceOpen/2000/iterations:11", "all_ms"), ("BM_LibtiffSequenceRead/2000/iterations:11", "all_ms"), "libtiff every page, own benchmark"),
    ("3 TIFF 2,000 frames", "read options' OK -> window with frame", "app/main/app_startup_bench", ("BM_TiffOkToFirstFrameBesideLibtiff/iterations:21/manual_time", "ours_ms"), ("BM_TiffOkToFirstFrameBesideLibtiff/iterations:21/manual_time", "libtiff_ms"), "libtiff first page, in turn, medians"),
    ("4 start-up", "start -> first window", "app/main/app_startup_bench", ("BM_FirstWindowBesideFloor/iterations:21/manual_time", "ours_ms"), ("BM_FirstWindowBesideFloor/iterations:21/manual_time", "floor_ms"), "bare Qt window, in turn, medians"),
    ("4 start-up", "start -> first frame of the 1 GB TIFF", "app/main/app_startup_bench", ("BM_TiffFirstFrameBesideFloor/iterations:21/manual_time", "ours_ms"), ("BM_TiffFirstFrameBesideFloor/iterations:21/manual_time", "floor_ms"), "bare Qt window + page, in turn, medians"),
    ("5 a wave ago", "FCS estimator mode 1, one block", "fcs/fcs_bench", ("estimators/1/1/iterations:9/real_time", "median_ms"), 840.0, "a wave ago (median of 9)"),
    ("5 a wave ago", "FCS estimator mode 1, one block", "fcs/fcs_bench", ("estimatorMode1InTurnWithNumpy/iterations:9/real_time", "ours_ms"), ("estimatorMode1InTurnWithNumpy/iterations:9/real_time", "numpy_ms"), "numpy, the same curves and lags, in turn, median of 9"),
    ("5 a wave ago", "native open, coded plane blocks", "image/formats/native_image_bench", ("BM_NativeOpenBesideFloors/2/iterations:9/real_time", "open_ms"), 613.0, "a wave ago (median of 9)"),
    ("5 a wave ago", "neuron orthogonal max projection", "lib/QvNeuron/ns/src/image/ns_image_bench", ("BM_NsOrthoMax", T), 69.0, "a wave ago"),
    ("5 a wave ago", "neuron orthogonal max projection", "lib/QvNeuron/ns/src/image/ns_image_bench", ("BM_NsOrthoMaxInTurnWithNumpy/iterations:15/real_time", "ours_ms"), ("BM_NsOrthoMaxInTurnWithNumpy/iterations:15/real_time", "numpy_ms"), "numpy, in turn, median of 15"),
    ("6 above the peer", "flat-field correction", "acquisition/acquisition_analysis_bench", ("BM_FlatFieldInTurnWithOpenCV/iterations:1001/real_time", "ours_ms"), ("BM_FlatFieldInTurnWithOpenCV/iterations:1001/real_time", "opencv_ms"), "one cv::divide, in turn, median of 1001"),
    ("6 above the peer", "raw u16 render", "image/core/image_core_bench", ("BM_RenderRawU16", T), ("BM_OpenCvScaleU16ToU8", T), "convertTo + minMaxLoc (the data range)"),
    ("6 above the peer", "ROI time courses, 1 ROI", "sequence/measure/sequence_measure_bench", ("BM_RoiTimeCoursesInTurnWithNumpy/1/iterations:31/real_time", "ours_ms"), ("BM_RoiTimeCoursesInTurnWithNumpy/1/iterations:31/real_time", "peer_ms"), "numpy slice mean, in turn, median of 31"),
    ("6 above the peer", "ROI time courses, 50 ROIs", "sequence/measure/sequence_measure_bench", ("BM_RoiTimeCoursesInTurnWithNumpy/50/iterations:31/real_time", "ours_ms"), ("BM_RoiTimeCoursesInTurnWithNumpy/50/iterations:31/real_time", "peer_ms"), "numpy slice mean, in turn, median of 31"),
    ("6 above the peer", "ratio correction, 200 frames of 512^2", "ratio/ratio_bench", ("BM_SequenceCorrectionVsNumpy/iterations:11/real_time", "ours_ms"), ("BM_SequenceCorrectionVsNumpy/iterations:11/real_time", "peer_ms"), "numpy in place, in turn, median of 11"),
    ("6 above the peer", "TIFF write + fsync", "image/formats/image_formats_bench", ("BM_TiffWriteInTurnWithLibtiff/iterations:15/real_time", "ours_ms"), ("BM_TiffWriteInTurnWithLibtiff/iterations:15/real_time", "libtiff_ms"), "libtiff + fsync, in turn, median of 15"),
    ("6 above the peer", "codec decode, loud 64 Ki sweep", "ephys/data/ephys_data_bench", ("BM_NewFormatDecodeInTurnWithZstd/0/65536/iterations:2001/real_time", "ours_ms"), ("BM_NewFormatDecodeInTurnWithZstd/0/65536/iterations:2001/real_time", "peer_ms"), "zstd, in turn, median of 2001"),
    ("6 above the peer", "SWC import into a display window", "lib/QvNeuron/ns/src/gui/view/ns_swc_files_bench", ("BM_ImportSwcInTurnWithNumpy/iterations:11", "ours_ms"), ("BM_ImportSwcInTurnWithNumpy/iterations:11", "numpy_ms"), "numpy.loadtxt of the file, in turn, median of 11"),
    ("6 above the peer", "SWC import into a display window", "lib/QvNeuron/ns/src/gui/view/ns_swc_files_bench", ("BM_ImportSwcInTurnWithReader/iterations:11", "ours_ms"), ("BM_ImportSwcInTurnWithReader/iterations:11", "reader_ms"), "floor: the library's parse alone, in turn, median of 11"),
    ("6 above the peer", "neuron TIFF read", "lib/QvNeuron/ns/src/image/ns_image_bench", ("BM_NsTiffReadInTurnWithLibtiff/iterations:15/real_time", "ours_ms"), ("BM_NsTiffReadInTurnWithLibtiff/iterations:15/real_time", "libtiff_ms"), "libtiff strips into the buffer, in turn, median of 15"),
    ("6 far above the floor", "line plot fed point by point", "ephys/windows/ephys_windows_bench", ("BM_LinePlotColumnsAgainstCopy/iterations:4/real_time", "ours_ms"), ("BM_LinePlotColumnsAgainstCopy/iterations:4/real_time", "copy_ms"), "a copy of each sweep, in turn"),
    ("6 far above the floor", "new frame drawn to RGB32, 1024^2", "image/core/image_frame_draw_bench", ("BM_MovieDrawAgainstCopy/1024/iterations:8/real_time", "ours_ms"), ("BM_MovieDrawAgainstCopy/1024/iterations:8/real_time", "copy_ms"), "a copy of each new frame, in turn"),
    ("6 far above the floor", "frame drawn to RGB32, 1024^2", "image/core/image_frame_draw_bench", ("BM_RenderFrameThroughLutToRgb32/1024/real_time", T), ("BM_OpenCvScaleAndLutToRgb32/1024/real_time", T), "OpenCV, the data range included"),
    ("6 far above the floor", "native coded open", "image/formats/native_image_bench", ("BM_NativeOpenBesideFloors/2/iterations:9/real_time", "open_ms"), ("BM_NativeOpenBesideFloors/2/iterations:9/real_time", "read_ms"), "its read, in turn, medians"),
    ("6 far above the floor", "native coded open", "image/formats/native_image_bench", ("BM_NativeOpenBesideFloors/2/iterations:9/real_time", "open_ms"), ("BM_NativeOpenBesideFloors/2/iterations:9/real_time", "codec_ms"), "its codec alone, in turn, medians"),
    ("6 far above the floor", "native coded open", "image/formats/native_image_bench", ("BM_NativeOpenBesideFloors/2/iterations:9/real_time", "open_ms"), ("BM_NativeOpenBesideFloors/2/iterations:9/real_time", "copy_ms"), "a copy into memory made once, in turn, medians"),
    ("6 far above the floor", "record browser scan", "ephys/windows/ephys_windows_scan_bench", ("BM_BrowserScanWarmInTurnWithPread/iterations:9/real_time", "ours_ms"), ("BM_BrowserScanWarmInTurnWithPread/iterations:9/real_time", "pread_ms"), "pread walk, in turn, median of 9"),
    ("7 new benches", "ROI time-course plot first draw, 10^3", "sequence/plots/sequence_plots_view_bench", ("BM_SeqPlotFirstDraw/1000/real_time", "ours_ms"), ("BM_SeqPlotFirstDraw/1000/real_time", "same_curve_ms"), "the plot's pixels and columns, one polyline, the same frame as four bands"),
    ("7 new benches", "ROI time-course plot first draw, 10^5", "sequence/plots/sequence_plots_view_bench", ("BM_SeqPlotFirstDraw/100000/real_time", "ours_ms"), ("BM_SeqPlotFirstDraw/100000/real_time", "same_curve_ms"), "the plot's pixels and columns, one polyline, the same frame as four bands"),
    ("7 new benches", "ROI time-course plot first draw, 10^6", "sequence/plots/sequence_plots_view_bench", ("BM_SeqPlotFirstDraw/1000000/real_time", "ours_ms"), ("BM_SeqPlotFirstDraw/1000000/real_time", "same_curve_ms"), "the plot's pixels and columns, one polyline, the same frame as four bands"),
    ("7 new benches", "event ensemble 10^3 x 201", "events/events_ensemble_bench", ("BM_EnsembleWaveforms/1000/200/iterations:1001/real_time", "ours_ms"), ("BM_EnsembleWaveforms/1000/200/iterations:1001/real_time", "copy_ms"), "strided copy, in turn, median"),
    ("7 new benches", "event ensemble 10^4 x 201", "events/events_ensemble_bench", ("BM_EnsembleWaveforms/10000/200/iterations:101/real_time", "ours_ms"), ("BM_EnsembleWaveforms/10000/200/iterations:101/real_time", "copy_ms"), "strided copy, in turn, median"),
    ("7 new benches", "event ensemble 10^3 x 5001", "events/events_ensemble_bench", ("BM_EnsembleWaveforms/1000/5000/iterations:101/real_time", "ours_ms"), ("BM_EnsembleWaveforms/1000/5000/iterations:101/real_time", "copy_ms"), "strided copy, in turn, median"),
    ("7 new benches", "channel correlation", "sequence/measure/sequence_correlation_cluster_bench", ("BM_ChannelCorrelation/real_time", "ours_ms"), ("BM_ChannelCorrelation/real_time", "same_work_ms"), "Pearson and Spearman loops (the same work)"),
    ("7 new benches", "cluster analysis 10^4", "sequence/measure/sequence_correlation_cluster_bench", ("BM_ClusterGmm/10000/1/real_time", "ours_ms"), ("BM_ClusterGmm/10000/1/real_time", "plain_em_ms"), "plain k-means, then diagonal EM"),
    ("7 new benches", "cluster analysis 10^5 diagonal", "sequence/measure/sequence_correlation_cluster_bench", ("BM_ClusterGmm/100000/1/real_time", "ours_ms"), ("BM_ClusterGmm/100000/1/real_time", "plain_em_ms"), "plain k-means, then diagonal EM"),
    ("7 new benches", "cluster analysis 10^5 full", "sequence/measure/sequence_correlation_cluster_bench", ("BM_ClusterGmm/100000/0/real_time", "ours_ms"), ("BM_ClusterGmm/100000/0/real_time", "plain_em_ms"), "plain k-means, then full-covariance EM"),
    ("7 new benches", "tomography section", "sequence/core/sequence_tomography_bench", ("BM_TomographySection/real_time", "ours_ms"), ("BM_TomographySection/real_time", "bilinear_ms"), "bilinear sampling"),
    ("7 new benches", "automatic ROI placement", "sequence/core/sequence_autoplace_roi_bench", ("BM_AutoPlaceRoiInTurnWithSkimage/iterations:11/real_time", "ours_ms"), ("BM_AutoPlaceRoiInTurnWithSkimage/iterations:11/real_time", "skimage_ms"), "scikit-image watershed, same rule, in turn, median of 11"),
    ("7 new benches", "Nihon Kohden open", "ephys/formats/ephys_formats_nihonkohden_bench", ("BM_NihonKohdenOpen/0/real_time", "ours_ms"), ("BM_NihonKohdenOpen/0/real_time", "read_ms"), "fread of the files, in turn, medians"),
    ("7 new benches", "Nihon Kohden open + all channels", "ephys/formats/ephys_formats_nihonkohden_bench", ("BM_NihonKohdenOpen/1/real_time", "ours_ms"), ("BM_NihonKohdenOpen/1/real_time", "read_ms"), "fread and every channel decoded, in turn, medians"),
    ("7 new benches", "EEG viewer's video still", "ephys/formats/ephys_formats_video_bench", ("BM_EEGVideoStill/real_time", "ours_ms"), ("BM_EEGVideoStill/real_time", "libav_ms"), "libav"),
    ("7 new benches", "EEG viewer's video, half a second", "ephys/formats/ephys_formats_video_bench", ("BM_EEGVideoWalk/real_time", "ours_ms"), ("BM_EEGVideoWalk/real_time", "libav_ms"), "libav"),
]
# How a row shows that ours and its peer agree: (benchmark, counter, what the counter is), the
# counter read from the benchmark of ours unless the benchmark named is another; more (counter,
# what) pairs after the first are shown after it. A row is found
# by its name, or by its name and its peer's where rows of one name have peers that agree apart.
AGREE = {
    "2 x 10^6 spikes, +-100 ms: peak MB": ("BM_CorrelogramMemoryVsTwoPointer/1000000/iterations:3", "in_range_minus_two_pointer", "pairs in range, ours less the two-pointer's"),
    "2 x 10^6 spikes in 10 h, +-100 ms: peak MB": ("BM_CorrelogramMemoryTenHours/1000000/iterations:3", "in_range_minus_two_pointer", "pairs in range, ours less the two-pointer's"),
    "codec decode, loud 64 Ki sweep": ("BM_NewFormatDecodeInTurnWithZstd/0/65536/iterations:2001/real_time", "samples_differing", "samples differing from the block (both decodes)"),
    ("FCS estimator mode 1, one block", "numpy, the same curves and lags, in turn, median of 9"): ("estimatorMode1InTurnWithNumpy/iterations:9/real_time", "max_g_diff_vs_numpy", "largest G difference (both autocorrelations and the cross-correlation, every lag)"),
    "2 x 10^6 spikes, +-100 ms: ms": ("BM_CorrelogramVsNumpy/1000000/iterations:3", "max_bin_diff_vs_numpy", "largest bin difference"),
    "open, first frame in": ("BM_LibtiffSequenceRead/2000/iterations:11", "frames_differing", "frames differing (libtiff)"),
    "open, every frame in": ("BM_TiffSequenceOpen/2000/iterations:11", "frames_differing", "frames differing (ours)"),
    "flat-field correction": ("BM_FlatFieldInTurnWithOpenCV/iterations:1001/real_time", "max_diff_vs_ours", "grey levels apart (rounded vs truncated)"),
    "ROI time courses, 1 ROI": ("BM_RoiTimeCoursesInTurnWithNumpy/1/iterations:31/real_time", "max_abs_diff_vs_numpy", "largest mean difference"),
    "ratio correction, 200 frames of 512^2": ("BM_SequenceCorrectionVsNumpy/iterations:11/real_time", "max_rel_diff_vs_numpy", "largest relative difference"),
    "new frame drawn to RGB32, 1024^2": ("BM_MovieDrawAgainstCopy/1024/iterations:8/real_time", "draws_differing", "draws differing from the first"),
    "line plot fed point by point": ("BM_LinePlotColumnsAgainstCopy/iterations:4/real_time", "plots_differing", "plots differing from the first"),
    "event ensemble 10^3 x 201": ("BM_EnsembleWaveforms/1000/200/iterations:1001/real_time", "waveforms_differing", "waveforms differing from the copy"),
    "event ensemble 10^4 x 201": ("BM_EnsembleWaveforms/10000/200/iterations:101/real_time", "waveforms_differing", "waveforms differing from the copy"),
    "event ensemble 10^3 x 5001": ("BM_EnsembleWaveforms/1000/5000/iterations:101/real_time", "waveforms_differing", "waveforms differing from the copy"),
    "read options' OK -> window with frame": ("BM_TiffOkToFirstFrameBesideLibtiff/iterations:21/manual_time", "pages_equal", "libtiff's page as written (1 yes)"),
    "start -> first window": ("BM_FirstWindowBesideFloor/iterations:21/manual_time", "starts_seen", "starts of both drawn"),
    "start -> first frame of the 1 GB TIFF": ("BM_TiffFirstFrameBesideFloor/iterations:21/manual_time", "starts_seen", "starts of both showing the page's ramp"),
    "native open, coded plane blocks": ("BM_NativeOpenBesideFloors/2/iterations:9/real_time", "pixels_differing", "bytes differing from the saved image"),
    "native coded open": ("BM_NativeOpenBesideFloors/2/iterations:9/real_time", "pixels_differing", "bytes differing from the saved image"),
    "SWC import into a display window": ("BM_ImportSwcInTurnWithNumpy/iterations:11", "vertices_differing_vs_numpy", "vertices not in numpy's table (type, x, y, z, radius)"),
    ("SWC import into a display window", "floor: the library's parse alone, in turn, median of 11"): ("BM_ImportSwcInTurnWithReader/iterations:11", "vertices_differing", "vertices more on one side than the parse's"),
    "neuron orthogonal max projection": ("BM_NsOrthoMaxInTurnWithNumpy/iterations:15/real_time", "projection_sum_diff", "projection sums apart"),
    "TIFF write + fsync": ("BM_TiffWriteInTurnWithLibtiff/iterations:15/real_time", "pages_differing", "pages differing (ours read by libtiff)"),
    "record browser scan": ("BM_BrowserScanWarmInTurnWithPread/iterations:9/real_time", "packets_differing", "packets seen by one side only"),
    "ROI time courses, 50 ROIs": ("BM_RoiTimeCoursesInTurnWithNumpy/50/iterations:31/real_time", "max_abs_diff_vs_numpy", "largest mean difference"),
    "raw u16 render": ("BM_RenderRawU16", "pixels_differing_vs_opencv", "display indices differing from OpenCV's"),
    "neuron TIFF read": ("BM_NsTiffReadInTurnWithLibtiff/iterations:15/real_time", "samples_differing", "samples differing from libtiff's (both its reads)"),
    "frame drawn to RGB32, 1024^2": ("BM_RenderFrameThroughLutToRgb32/1024/real_time", "pixels_differing_vs_opencv", "colours differing from OpenCV's"),
    "channel correlation": ("BM_ChannelCorrelation/real_time", "max_coefficient_diff_vs_same_work", "largest Pearson or Spearman difference (4 ROIs)"),
    "cluster analysis 10^4": ("BM_ClusterGmm/10000/1/real_time", "samples_assigned_differently", "samples clustered otherwise than by the plain EM", "max_centre_distance", "largest distance of the means (samples' sd 2)"),
    "cluster analysis 10^5 diagonal": ("BM_ClusterGmm/100000/1/real_time", "samples_assigned_differently", "samples clustered otherwise than by the plain EM", "max_centre_distance", "largest distance of the means (samples' sd 2)"),
    "cluster analysis 10^5 full": ("BM_ClusterGmm/100000/0/real_time", "samples_assigned_differently", "samples clustered otherwise than by the plain EM", "max_centre_distance", "largest distance of the means (samples' sd 2)"),
    "tomography section": ("BM_TomographySection/real_time", "samples_differing_vs_bilinear", "samples differing from the bilinear loop's"),
    "256^2": ("BM_AfmFitVsNumpy/256/iterations:15/real_time", "max_background_diff_vs_numpy", "largest background difference (heights' units)"),
    "512^2": ("BM_AfmFitVsNumpy/512/iterations:15/real_time", "max_background_diff_vs_numpy", "largest background difference (heights' units)"),
    "1024^2": ("BM_AfmFitVsNumpy/1024/iterations:15/real_time", "max_background_diff_vs_numpy", "largest background difference (heights' units)"),
    "ROI time-course plot first draw, 10^3": ("BM_SeqPlotFirstDraw/1000/real_time", "picture_pixels_differing_vs_same_curve", "pixels differing, the whole picture"),
    "ROI time-course plot first draw, 10^5": ("BM_SeqPlotFirstDraw/100000/real_time", "picture_pixels_differing_vs_same_curve", "pixels differing, the whole picture"),
    "ROI time-course plot first draw, 10^6": ("BM_SeqPlotFirstDraw/1000000/real_time", "picture_pixels_differing_vs_same_curve", "pixels differing, the whole picture"),
    "automatic ROI placement": ("BM_AutoPlaceRoiInTurnWithSkimage/iterations:11/real_time", "one_side_other_cause", "ROIs in one placement only besides those the floods' lines explain (ours wide, scikit-image's one pixel; the bench's counters)"),
    "Nihon Kohden open": ("BM_NihonKohdenOpen/0/real_time", "samples_differing_vs_fread", "samples differing from fread's words"),
    "Nihon Kohden open + all channels": ("BM_NihonKohdenOpen/1/real_time", "samples_differing_vs_fread", "samples differing from fread's words"),
    "EEG viewer's video still": ("BM_EEGVideoStill/real_time", "pixels_differing_vs_libav", "pixels differing from libav's frame"),
    "EEG viewer's video, half a second": ("BM_EEGVideoWalk/real_time", "frames_differing_vs_libav", "frames differing from libav's"),
}
if only:
    ROWS = [r for r in ROWS if re.search(only, r[0] + " " + r[1])]

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def run(folder, binary, names):
    """Runs the named benchmarks of one binary on the core; {name: result} of its JSON."""
    exe = os.path.join(folder, "bench", binary)
    if not os.access(exe, os.X_OK):
        return {}
    out_dir = os.path.join(build, "bench-table")
    os.makedirs(out_dir, exist_ok=True)
    tag = "before-" if folder == before else ""
    out = os.path.join(out_dir, tag + os.path.basename(binary) + ".json")
    pattern = "^(" + "|".join(re.escape(n) for n in sorted(names)) + ")$"
    env = dict(os.environ)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    print(f"# {tag}{binary}", file=sys.stderr, flush=True)
    with open(out[:-5] + ".log", "w") as log:
        subprocess.run(["taskset", "-c", core, exe, "--benchmark_filter=" + pattern,
                        "--benchmark_out=" + out, "--benchmark_out_format=json"],
                       stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=env, check=False)
    try:
        with open(out) as f:
            data = json.load(f)
    except (OSError, ValueError):
        return {}
    return {b["name"]: b for b in data.get("benchmarks", []) if b.get("run_type", "iteration") == "iteration"}


def value(results, pick):
    if isinstance(pick, float):
        return pick
    name, what = pick
    b = results.get(name)
    if not b or b.get("error_occurred"):
        return None
    if what == T:
        return float(b["real_time"]) * UNIT_MS.get(b.get("time_unit", "ns"), 1e-6)
    v = b.get(what)
    return float(v) if isinstance(v, (int, float)) and v > 0 else None


def names_of(pick):
    return [] if isinstance(pick, float) else [pick[0]]


binaries = []
for r in ROWS:
    if r[2] not in binaries:
        binaries.append(r[2])
results = {}
for binary in binaries:
    wanted = set()
    for r in ROWS:
        if r[2] == binary:
            wanted.update(names_of(r[3]) + names_of(r[4]))
            for key in ((r[1], r[5]), r[1]):
                if key in AGREE:
                    wanted.add(AGREE[key][0])
    for folder in ([before] if before else []) + [build]:
        results[(folder, binary)] = run(folder, binary, wanted)


def fmt(v):
    if v is None:
        return "-"
    return f"{v:.3g}" if v < 100 else f"{v:.0f}"


def triple(folder, r):
    res = results.get((folder, r[2]), {})
    ours, peer = value(res, r[3]), value(res, r[4])
    ratio = ours / peer if ours is not None and peer else None
    return [fmt(ours), fmt(peer), fmt(ratio)]


def agreement(folder, r):
    pick = AGREE.get((r[1], r[5])) or AGREE.get(r[1])
    if not pick:
        return ""
    name = pick[0]
    b = results.get((folder, r[2]), {}).get(name)
    shown = []
    for counter, what in zip(pick[1::2], pick[2::2]):
        v = b.get(counter) if b else None
        shown.append(f"{v:.3g} {what}" if isinstance(v, (int, float)) else "-")
    return "; ".join(shown)


unit = lambda r: "MB" if r[3][1].endswith("_MB") else "ms"
head = ["group", "row", "unit", "peer"]
if before:
    head += ["before", "peer", "ratio"]
head += ["ours", "peer", "ratio", "agreement"]
table = [head]
for r in ROWS:
    line = [r[0], r[1], unit(r), r[5]]
    if before:
        line += triple(before, r)
    line += triple(build, r) + [agreement(build, r)]
    table.append(line)
widths = [max(len(row[i]) for row in table) for i in range(len(head))]
print(f"one core ({core}), {'before: ' + before + ', ' if before else ''}after: {build}")
for k, row in enumerate(table):
    print("| " + " | ".join(c.ljust(w) if i < 4 or i == len(row) - 1 else c.rjust(w)
                            for i, (c, w) in enumerate(zip(row, widths))) + " |")
    if k == 0:
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
PY
