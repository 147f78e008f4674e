#!/bin/sh
# Writes the tracer's default spine classifier, app/resources/QvNeuron/classifiers/
# Orientation_Classifier.nssc, again: its classes follow the ratio rule of the threshold
# classification and its samples are synthetic spines labelled by that rule (see
# lib/QvNeuron/ns/src/model/nsspines-default-classifier.h). The tracer trains its FANN network
# from them. Run from the checkout with a configured build folder (default: build).
set -e
build=${1:-build}
nice ninja -C "$build" -j3 ns_model_tests
QV_WRITE_DEFAULT_CLASSIFIER="$PWD/app/resources/QvNeuron/classifiers/Orientation_Classifier.nssc" \
  "$build/tests/lib/QvNeuron/ns/src/model/ns_model_tests" \
  --gtest_filter='DefaultSpineClassifier.theShippedFileIsWhatTheBuilderWrites:DefaultSpineClassifier.itClassifies*'
