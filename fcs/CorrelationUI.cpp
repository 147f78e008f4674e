#include "fcs/CorrelationUI.h"

namespace qv {

namespace {
CorrelationUI* gOnlineCorrelationUI = nullptr;
}

CorrelationUI::~CorrelationUI()
{
    if (gOnlineCorrelationUI == this)
        gOnlineCorrelationUI = nullptr;
}

CorrelationUI* CorrelationUI::online() { return gOnlineCorrelationUI; }

void CorrelationUI::setUpForRecord(double, double) {}

void CorrelationUI::setOnline(CorrelationUI* ui) { gOnlineCorrelationUI = ui; }

} // namespace qv
