#pragma once
// Answers a modal dialog of the trackers once it shows: runs `steps` on it, then accepts or
// rejects it.

#include <QString>

#include <functional>

class QDialog;

void answerTrackerDialog(const QString& objectName, std::function<void(QDialog*)> steps, bool ok);
