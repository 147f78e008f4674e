#pragma once
// "Image Info...": the modal "IMAGE_INFO" dialog describing the volume of a workspace: its size,
// pixel layout, memory, intensity, region of interest, the filters applied so far with their
// parameters and the lines gathered when the image was opened. The texts are computed by
// imageInfoFields and the two history functions (no window needed); the dialog shows them in
// fields whose object names are "<box>/<tag>" ("boxSizes/1072" ...), the two text views
// "1075" and "1101". Main thread only.

#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include <QDialog>

#include <map>
#include <string>
#include <utility>

inline constexpr int kCmdImageInfo = 40153;

// The field texts by (box name, tag).
using ImageInfoFields = std::map<std::pair<std::string, int>, std::string>;
ImageInfoFields imageInfoFields(_WorkspaceResource* ws);
// The filter history text ("None\r\n" without filters) and the additional information text.
std::string imageInfoFilterText(_WorkspaceResource* ws);
std::string imageInfoAdditionalText(_WorkspaceResource* ws);

class QvNeuronInfoDialog : public QDialog {
    Q_OBJECT
public:
    QvNeuronInfoDialog(QWidget* parent, _WorkspaceResource* ws);
    // The field of a box by tag, or the text view 1075 / 1101 (box ""); its text.
    QString fieldText(const char* box, int tag) const;
};

// The command: the dialog over the owner, until OK.
void showImageInfo(QWidget* owner, _WorkspaceResource* ws);
