#pragma once
// Options A and B of the layout options dialog: two flags of the program's image-sequence
// settings, kept for the run and saved with the preference file in bits 13 and 14 of the second
// flags word (the 16-bit word at offset 2, native byte order) of record 2203. Records written
// before bit 6 held the keep-background switch have them in bits 6 and 7; they read as before
// and are written in today's layout.
//
// Record 2203 belongs to the image window settings, whose owner (the image glue) lets the record
// keeper below go first: it keeps the stored record as it is, puts the two flags into it when
// the file is written and takes them from it when the file is read; the image window options
// then read and write their own fields. Without the image glue the keeper owns the record.

#include "app/prefs/prefRecords.h"
#include "sequence/core/ImageOptionsRecord.h"

#include <cstdint>
#include <optional>
#include <vector>

struct LayoutOptionFlags {
    bool optionA = false;
    bool optionB = false;
    static LayoutOptionFlags& shared();
};

class LayoutOptionRecordKeeper : public PrefRecordOwner {
public:
    static constexpr int16_t kRecordId = 2203;
    static constexpr size_t kFlagsOffset = 2;
    static constexpr uint16_t kOptionABit = imageoptionswitch::kLayoutA;
    static constexpr uint16_t kOptionBBit = imageoptionswitch::kLayoutB;

    static LayoutOptionRecordKeeper& shared();
    // Makes this keeper the owner of record 2203 unless another owner has registered for it.
    static void registerForRecord();

    // The record as stored, with the two bits set from the flags. False (nothing to store) when
    // no record was read and both flags are off, so that no zero-filled record replaces the
    // defaults of the image window settings.
    bool fillPrefRecord(uint32_t type, int16_t id, std::vector<uint8_t>& block) override;
    // Forgets the record read (tests; a fresh start).
    void forgetRecord() { held_.reset(); }
    // Keeps the record and sets the two flags from its bits.
    void takePrefRecord(uint32_t type, int16_t id, const std::vector<uint8_t>& block) override;

private:
    std::optional<std::vector<uint8_t>> held_;
};
