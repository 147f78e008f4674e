#pragma once
// The kernel adjustment dialog of the correlation-coefficient plot: the milliseconds before
// (field 4) and after (field 5) the kernel's time 0 that count, the kernel drawn with the parts
// outside that window shaded (view tag 6), every change recomputing the plot at once; Cancel
// puts back the window the kernel had. The work is KernelAdjustModel's.

#include "sequence/plots/SeqPlotKernelAdjust.h"
#include "ui/dialogT.h"

#include <functional>

class DialogSeqPlotCorrelationCoef : public dialogT {
 public:
  static constexpr const char* kNib = "DialogSeqPlotCorrelationCoef";
  static void registerNibs();

  // The kernel is edited in place and not owned; `recompute` recomputes and redraws the plot.
  DialogSeqPlotCorrelationCoef(CorrelationKernel* kernel, std::function<void()> recompute);
  ~DialogSeqPlotCorrelationCoef() override;

  // Runs the dialog: 0 after OK, 257 after Cancel, 256 when it cannot be made.
  static int64_t run(CorrelationKernel* kernel, std::function<void()> recompute);

  // Fields 4 and 5 from the kernel.
  void fill();
  // A field changed: the kernel takes it, the view and the plot follow.
  bool action(int64_t tag) override;
  // One item that ended the modal loop: -1 to go on, else 0 (OK) or 257 (Cancel).
  int64_t handleItem(int64_t item);

  const CorrelationKernel& kernel() const { return *kernel_; }

 private:
  CorrelationKernel* kernel_;
  KernelAdjustModel model_;
};
