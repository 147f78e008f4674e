#pragma once
// Connects the 3-D views to the shell: the document opener's 3-D view of an image (images
// reopened with a stored 3-D view record, 3-D parameter files), its shining-dot view (images
// reopened with stored shining-dot parameters) and preference record 2205, the process-wide
// default 3-D view record.

#include <QByteArray>
#include <QVariant>

#include "core/qvStatus.h"

class BioImageOpenGL;
class SeqImageOnDisk;
class ShiningDot3DController;

// Installs the opener's 3-D view and shining-dot hooks and the owner of record 2205. Runs after the image
// window layer has installed its hooks: the 3-D view of an image goes with the image.
void installView3dGlue();

// The 3-D view of an image, made on first use; null for no image.
BioImageOpenGL* view3dOfImage(SeqImageOnDisk* image);
// The one made so far, or null.
BioImageOpenGL* view3dOfImageIfMade(SeqImageOnDisk* image);
// Applies a stored record (when given) and opens the image's 3-D view. A record shorter than
// 232 bytes is not applied. 0, or 256 for no image or an image without planes to show.
statusT open3DViewOfImage(SeqImageOnDisk* image, const QByteArray* record);

// The image's shining-dot window controller; null when it has none open.
ShiningDot3DController* shiningDotOfImage(SeqImageOnDisk* image);
// Closes the image's shining-dot window, if any, and opens a new one with the parameters
// (archive bytes; an invalid value opens it with the window's own values). No image: nothing.
void openShiningDotOfImage(SeqImageOnDisk* image, const QVariant& parameters);
