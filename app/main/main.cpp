// Qorvane: the program's entry point.

#include "app/main/qorvaneMain.h"

int main(int argc, char** argv) { return runQorvane(argc, argv); }
