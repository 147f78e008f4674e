#pragma once
// ExpsetT: one experiment parameter set of a camera panel: a snapshot of the panel record and of
// the camera / A-D link record, a title and the mask of the setting groups that a recall applies.
// A panel's list lives in the preferences under "BioImageDialog_<index>_expset" as an array of
// archived sets; older preference files kept the list as a raw record (2225), which is read once
// and turned into such a list.

#include "acquisition/BioImageDialogParam.h"

#include <QString>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <vector>

class ExpsetT {
public:
    uint32_t paramMask = 0;
    QString title;
    std::array<uint8_t, bdp::kSize> prm{};
    std::array<uint8_t, lcp::kSize> linkad{};

    // The set as an archived object ("title", "paramMask", "bioImageDialogParam",
    // "linkCCDADparam").
    QVariantMap encodeWithCoder() const;
    // A set from an archived object; a record value shorter than its record leaves the whole
    // record as a new set has it.
    static ExpsetT initWithCoder(const QVariantMap& object);
};

// The preference key of a panel's list.
QString expsetKey(int panelIndex);
// The stored list of a panel; a missing key reads as an empty list, which is then stored.
std::vector<ExpsetT> loadExpsets(int panelIndex);
void storeExpsets(int panelIndex, const std::vector<ExpsetT>& sets);

// Turns the legacy record into the panel's list, unless the panel's key already exists.
// A record of 40 bytes or more sets *expsetMask from its first word; whole entries of
// 3,716 bytes after the 40-byte header become sets, a shorter remainder is ignored. The list is
// stored also when it is empty. Never reads past `length`.
void importLegacyExpsets(int panelIndex, const uint8_t* data, size_t length, uint32_t* expsetMask);
