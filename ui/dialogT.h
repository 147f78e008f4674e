#pragma once
// dialogT: a dialog window on windowT with a modal item loop. Items follow the classic dialog
// convention: 1 OK, 2 Cancel, further positive tags for other controls; the loop ends when an
// item greater than 0 is chosen.
//
// OWNERSHIP NOTE for the controls and modal-dialog code: this header (the declaration) and
// dialogT's constructor, destructor and action (dialogT.cpp) belong to the window core. Every
// modal-loop member (windowT::runModalLoop, windowT::runModal, windowT::beginSheet,
// ModalDialogNS, GetTextDialog) and the controls-by-tag family of windowT are defined in the
// controls/modal files (e.g. windowControls.cpp, ModalDialogNS.cpp), which the controls code
// owns; put new dialog helpers there, in headers of their own, rather than here.
#include <cstdint>
#include <vector>

#include "ui/windowT.h"

class dialogT : public windowT {
public:
    bool modalRunning = false; // set while the modal item loop runs
    int64_t itemHit = 0;       // tag of the last control action during the loop
    bool helpHit = false;      // the help button was pressed during the loop
    // Windows whose input also passes while runModalLoop runs (a window the dialog works on).
    std::vector<QWidget*> alsoTakingInput;

    // Runs windowT(), then createController with the same arguments; whether the window
    // opened is seen with isOpen().
    dialogT(const char* nibName, wincNS* controller = nullptr, const char* helpAnchor = nullptr,
            int32_t helpPosition = 0);
    dialogT(const dialogT& other) = default;
    ~dialogT() override;

    // While modalRunning: the help button sets helpHit, any other control with a tag > 0
    // stores the tag in itemHit. Then windowT::action with the tag.
    bool action(int64_t tag) override;
};
