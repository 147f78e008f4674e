#pragma once
// The packet browser of a record window: one row per packet of the record's file (its segment
// list), with the columns data ID, time, comment and info. This is the part without a display:
// rows, cell texts, the selected row and what a drag of rows carries. Row IDs are index + 1.

#include "ephys/data/ElOp.h"

#include <QString>

#include <cstdint>
#include <vector>

class ElOpDataBrowser {
 public:
  // Column property codes.
  static constexpr uint32_t kDataID = 0x64746964;   // 'dtid'
  static constexpr uint32_t kTime = 0x74696d65;     // 'time'
  static constexpr uint32_t kComment = 0x636d6e74;  // 'cmnt'
  static constexpr uint32_t kInfo = 0x6e6f7465;     // 'note'
  static constexpr statusT kPropertyNotHandled = -4979;

  struct Column {
    uint32_t property;
    const char* title;
    int minWidth, maxWidth, width;
  };
  // The four columns in their order, with their widths.
  static const std::vector<Column>& columns();

  virtual ~ElOpDataBrowser() = default;

  // Binds a record (not owned; null empties the browser) and makes one row per entry of its
  // segment list, building the list when it is incomplete (a list that cannot be built shows no
  // rows). 0.
  virtual statusT setElOp(ElOp* eo);
  ElOp* elOp() const { return eo_; }
  int64_t rowCount() const { return rows_; }
  static int64_t rowIDToIndex(int64_t id) { return id - 1; }
  static int64_t indexToRowID(int64_t index) { return index + 1; }

  // The text of one cell: 0, or -4979 without a record, for a value being set, a missing row or
  // another property.
  virtual statusT itemData(int64_t id, uint32_t property, QString* text, bool setValue) const;
  // The row of the record's current packet, or 0 when none (no record, incomplete list, no
  // entry at its position).
  int64_t selectCurrentPacket() const;
  // A drag of rows: the plain text and the "elopBrowser" item (the data file's path) of the
  // last row. False when there are no rows or no record.
  struct DragItems {
    QString text;
    QString elopBrowserPath;
  };
  virtual bool writeItemsToPasteboard(const std::vector<int64_t>& ids, DragItems* out) const;

 private:
  ElOp* eo_ = nullptr;
  int64_t rows_ = 0;
  const ElOp::SeglistRec* entry(int64_t id) const;
};
