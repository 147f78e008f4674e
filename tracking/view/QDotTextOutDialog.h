#pragma once
// The trajectory report sheet ("DialogQdotTextOut"): what to report (seven contents) and where
// (clipboard, Log, text file, new spreadsheet), or the trajectory file instead; the choices are
// kept in the preferences "DialogQdotTextOut_content", "_destination" and "_isTraj".

#include "core/qvStatus.h"
#include "tracking/QDotTextReport.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;
class SeqImageOnDisk;

// Runs the sheet for the trajectories `order` (positions in the tracker's list, as the list shows
// them) of the image's tracker; `drawer` for the 2-D drawer's list, whose runs are reported and
// which alone offers the two drawer contents; `sorts` the columns the list is sorted by, which the
// chunks of each trajectory follow. 257 on Cancel, else the report's status.
statusT runQDotTextOutDialog(SeqImageOnDisk* image, const std::vector<int32_t>& order, bool drawer, QWidget* parent,
                             const std::vector<QDotReportSort>& sorts = {});
// Where a text or trajectory file goes: a save panel proposing `proposed` unless a test sets
// it; empty when cancelled.
std::function<QString(const QString& proposed, const QString& filter, QWidget* parent)>& qdotTextOutSavePath();
