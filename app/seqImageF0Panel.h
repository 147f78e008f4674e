#pragma once
// The file panels of a file-backed sequence's companion images: choosing its external F0 image
// (only packets of the sequence's pixel layout are listed) and the packet read into its
// reference image. The filters are what decide; the panel is the program's open panel.

#include <cstdint>

class SeqImageOffline;
class SeqImageOnDisk;
class fileT;

// The F0 panel's files: folders, and files other than A/D data (type 'qvAd', or a name ending in
// ".dta") and the preference file (type 'qvPf').
bool seqF0PanelShowsFile(fileT* file, int isFile, uint32_t type, uint32_t creator);
// The F0 panel's packets: a packet whose record header and image parameters (1024 bytes as read
// at the packet start) describe an image of the pixel layout of the sequence the panel serves.
// False without a sequence, or for a packet that is not an image record.
bool seqF0PanelShowsPacket(const void* header);
// The sequence the F0 panel serves while it runs (null: none).
void seqF0PanelServe(SeqImageOffline* seq);

// The reference-image panel's files: folders, files of type 'qvBI' and names ending in ".dts" or
// ".dtf".
bool seqReferencePanelShowsFile(fileT* file, int isFile, uint32_t type, uint32_t creator);

// The sweep panel of the off-line ratio dialog: served an image and the geometry differences
// that leave a record out (none: nothing served), it lists only the image records of the
// file whose geometry differs from the image's in none of them.
void highImageSweepPanelServe(SeqImageOnDisk* image, int refused);
bool highImageSweepPanelShowsPacket(const void* header);

// Installs both panels as the sequences' choosers and the window visibility the F0 window needs.
void installSeqImageCompanionPanels();
