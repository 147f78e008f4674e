#include "ephys/data/ElOpDataBrowser.h"

#include "core/sprintfNS.h"

#include <ctime>

const std::vector<ElOpDataBrowser::Column>& ElOpDataBrowser::columns() {
  static const std::vector<Column> c = {
      {kDataID, "data ID", 30, 200, 80},
      {kTime, "time", 30, 90, 50},
      {kComment, "comment", 20, 1000, 60},
      {kInfo, "info", 20, 1000, 100},
  };
  return c;
}

statusT ElOpDataBrowser::setElOp(ElOp* eo) {
  eo_ = eo;
  rows_ = 0;
  if (!eo) return 0;
  if (!eo->isSeglistComplete) eo->makeSeglist();
  if (!eo->isSeglistComplete) return 0;
  rows_ = eo->seglist()->count();
  return 0;
}

const ElOp::SeglistRec* ElOpDataBrowser::entry(int64_t id) const {
  if (!eo_) return nullptr;
  const int64_t i = rowIDToIndex(id);
  if (i < 0 || i >= rows_ || i >= eo_->seglist()->count()) return nullptr;
  return eo_->seglist()->elementAt(i);
}

statusT ElOpDataBrowser::itemData(int64_t id, uint32_t property, QString* text, bool setValue) const {
  const ElOp::SeglistRec* e = setValue ? nullptr : entry(id);
  if (!e) return kPropertyNotHandled;
  switch (property) {
    case kDataID:
      *text = QString::fromUtf8(e->dataID.text());
      return 0;
    case kComment:
      *text = QString::fromUtf8(e->comment.text());
      return 0;
    case kInfo:
      *text = QString::fromUtf8(e->info.text());
      return 0;
    case kTime: {
      const time_t t = time_t(e->expTime);
      std::tm lt{};
      localtime_r(&t, &lt);
      *text = sprintfNS("%02d%s%02d%s%02d%@", lt.tm_hour, ":", lt.tm_min, ":", lt.tm_sec, QString(""));
      return 0;
    }
    default:
      return kPropertyNotHandled;
  }
}

int64_t ElOpDataBrowser::selectCurrentPacket() const {
  if (!eo_ || !eo_->isSeglistComplete) return 0;
  for (int64_t i = 0; i < rows_ && i < eo_->seglist()->count(); ++i)
    if (eo_->seglist()->elementAt(i)->location.fpos == eo_->fpos) return indexToRowID(i);
  return 0;
}

bool ElOpDataBrowser::writeItemsToPasteboard(const std::vector<int64_t>& ids, DragItems* out) const {
  if (ids.empty() || !eo_) return false;
  for (int64_t id : ids) {
    const ElOp::SeglistRec* e = entry(id);
    out->text = e ? QString::fromUtf8(e->dataID.text()) : QString("");
    fileT f(e ? e->location.file : eo_->datafile);
    f.setupURL();
    out->elopBrowserPath = f.url.toLocalFile();
  }
  return true;
}
