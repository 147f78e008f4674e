#pragma once
// The colours a channel of an image is shown in: the 256 entries of the colour table that the
// channel's display record names, for the 3-D windows.

#include <QList>
#include <QRgb>

class SeqImageOnDisk;

// Grey (entry i = (i, i, i)) when the image has no table of that number.
QList<QRgb> channelColourTable(SeqImageOnDisk* image, int channel);
