#pragma once
// BioImageDialog: a camera panel (index 0 or 1), made at launch and deleted at quit. The
// acquisition itself is not part of the program yet; the panel has no window and never refuses
// to quit.

class BioImageDialog {
public:
    explicit BioImageDialog(int panelIndex);
    BioImageDialog(const BioImageDialog&) = delete;
    BioImageDialog& operator=(const BioImageDialog&) = delete;
    virtual ~BioImageDialog();

    int panelIndex() const { return index_; }
    // True while the panel records.
    virtual bool refuseQuit();
    // True when the panel is not busy.
    bool isControlAllowed(int tag) const;

private:
    int index_;
};
