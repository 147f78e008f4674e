#pragma once
// The plots of this process that a pasteboard or drag item may name. An item never carries an
// address: it carries the process id and a key handed out here, and a receiver gets the plot
// back only while it lives in this same process.

#include <QByteArray>

#include <cstdint>

class SeqPlotBase;

// A plot's entry: made on the first request for its key, taken out when the plot goes.
class SeqPlotRegistration {
 public:
  SeqPlotRegistration() = default;
  SeqPlotRegistration(const SeqPlotRegistration&) = delete;
  SeqPlotRegistration& operator=(const SeqPlotRegistration&) = delete;
  ~SeqPlotRegistration();

  // The key of `plot` (the plot that holds this entry); never 0.
  uint64_t key(SeqPlotBase* plot);

 private:
  uint64_t key_ = 0;
};

// The live plot of a key, or null when it is gone (or the key is 0).
SeqPlotBase* seqPlotOfKey(uint64_t key);
// The item data naming a key: "<process id> <key>" in ASCII.
QByteArray seqPlotItemData(uint64_t key);
// The plot an item names: null for data of another process, malformed data or a plot gone.
SeqPlotBase* seqPlotOfItemData(const QByteArray& data);
