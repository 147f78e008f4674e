#include "BioImageDialog.h"

BioImageDialog::SeqImageT::SeqImageT() = default;

BioImageDialog::SeqImageT::~SeqImageT()
{
    retainedObject.reset();
}

BioImageDialog::BioImageDialog(int panelIndex) : index_(panelIndex) {}
BioImageDialog::~BioImageDialog() = default;
bool BioImageDialog::refuseQuit() { return false; }
bool BioImageDialog::isControlAllowed(int) const { return true; }
