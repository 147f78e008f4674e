#pragma once
// The program's scanning-FCS image: one image document at a time, shown in an image window,
// for the correlation windows whose line scans it pictures.

// Installs the image window the scanning feed shows its image in.
void installScanningFcsImageWindow();
