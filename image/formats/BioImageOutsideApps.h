#pragma once
// Opening a TIFF copy of an image in an outside application: ImageJ, Fiji or Photoshop. The
// copy is written beside the image's file; the application gets the file's absolute path as its
// only argument, started directly (never through a shell).
//
// On this platform Fiji is the launcher that imagej::findFiji() finds (its setting, else the
// PATH), else Debian's "imagej"; ImageJ is "imagej". Photoshop does not exist here: its copy is written and the command answers 266
// "Photoshop is not available (file written to …)".
//
// Status codes: 0; 256 when no TIFF file was written (the writer's own status is lost, as the
// writer reports it by returning no file); 266 when no application could be started (the text
// names the files written).

#include "core/qvStatus.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class SeqImageOnDisk;

namespace BioImageOutsideApps {

enum Target : int { kImageJ = 4001, kFiji = 4002, kPhotoshop = 4003 };

// Starts a program with arguments, detached; false when it could not be started. Tests install
// their own; the default looks the program up on the PATH and starts it with QProcess.
using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
void setLauncher(Launcher launcher);

// The name of the TIFF copy for a target: "<file name>.tif" (extension included, so cell.dts
// gives cell.dts.tif); for Photoshop with two or more frames "<name field>(<frame from 1>).tif".
QString copyFileName(SeqImageOnDisk* image, int target);

// The first and last data frame of the image (`Fura2Exp::dataFrameN` frames after its leading
// extra frames); last < first when it has none.
std::pair<long, long> dataFrameSpan(const SeqImageOnDisk& image);

// Writes the copy (the data frames; the current frame only for Photoshop) and opens it.
statusT openInOutsideApplication(SeqImageOnDisk* image, int target);

} // namespace BioImageOutsideApps
