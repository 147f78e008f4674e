#pragma once
// The open panel of a FluoView TIFF opened with the Option (Alt) key held: the files of the
// image's further channels, from the folder of its own file.

// Makes the panel the FluoView reader's chooser of further channel files
// (OlympusFluoviewTiff::extraChannelChooser).
void installFluoviewChannelsPanel();
