#pragma once
// QvNeuronDialog: the controller of the tracer's modal dialogs. A dialog loop runs modal event
// steps until quitFlag is set; quit (through guiEndDialog from the tracing code) sets it and the
// code the loop then answers. Main thread only.

#include "ui/wincNS.h"

#include <cstdint>

class QvNeuronDialog : public dialogNS {
    Q_OBJECT
public:
    QvNeuronDialog();

    void quit(int32_t code);
    bool quitFlag() const { return quitFlag_; }
    void setQuitFlag(bool on) { quitFlag_ = on; }
    int32_t returnValue() const { return returnValue_; }
    void setReturnValue(int32_t value) { returnValue_ = value; }

private:
    bool quitFlag_ = false;
    int32_t returnValue_ = 0;
};
