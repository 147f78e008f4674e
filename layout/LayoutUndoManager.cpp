#include "layout/LayoutUndoManager.h"

#include <algorithm>

std::vector<LayoutUndoManager::Step>& LayoutUndoManager::targetStack() { return undoing_ ? redo_ : undo_; }

void LayoutUndoManager::registerUndo(const void* target, Action action, const QString& actionName) {
  if (!action) return;
  if (groupDepth_ > 0) {
    open_.entries.push_back({target, std::move(action)});
    if (!actionName.isEmpty()) open_.name = actionName;
    return;
  }
  // A new action outside undo and redo makes the redo stack meaningless.
  if (!undoing_ && !redoing_) redo_.clear();
  Step s;
  s.entries.push_back({target, std::move(action)});
  s.name = actionName;
  targetStack().push_back(std::move(s));
  if (changed_) changed_();
}

void LayoutUndoManager::setActionName(const QString& name) {
  if (groupDepth_ > 0) {
    open_.name = name;
    return;
  }
  auto& stack = targetStack();
  if (!stack.empty()) stack.back().name = name;
}

QString LayoutUndoManager::undoActionName() const { return undo_.empty() ? QString() : undo_.back().name; }

QString LayoutUndoManager::redoActionName() const { return redo_.empty() ? QString() : redo_.back().name; }

void LayoutUndoManager::beginGrouping() {
  if (groupDepth_++ == 0) open_ = Step();
}

void LayoutUndoManager::endGrouping() {
  if (groupDepth_ == 0) return;
  if (--groupDepth_ > 0) return;
  if (open_.entries.empty()) return;
  if (!undoing_ && !redoing_) redo_.clear();
  targetStack().push_back(std::move(open_));
  open_ = Step();
  if (changed_) changed_();
}

void LayoutUndoManager::run(std::vector<Step>& from, bool undoing) {
  if (from.empty()) return;
  Step step = std::move(from.back());
  from.pop_back();
  bool& flag = undoing ? undoing_ : redoing_;
  flag = true;
  // Everything the step's actions register forms the opposite step, under the same name.
  beginGrouping();
  for (auto it = step.entries.rbegin(); it != step.entries.rend(); ++it) it->action();
  open_.name = step.name;
  endGrouping();
  flag = false;
  if (changed_) changed_();
}

void LayoutUndoManager::undo() { run(undo_, true); }

void LayoutUndoManager::redo() { run(redo_, false); }

void LayoutUndoManager::removeAllActionsWithTarget(const void* target) {
  for (auto* stack : {&undo_, &redo_}) {
    for (auto& s : *stack)
      s.entries.erase(std::remove_if(s.entries.begin(), s.entries.end(),
                                     [target](const Entry& e) { return e.target == target; }),
                      s.entries.end());
    stack->erase(std::remove_if(stack->begin(), stack->end(), [](const Step& s) { return s.entries.empty(); }),
                 stack->end());
  }
  if (changed_) changed_();
}

void LayoutUndoManager::removeAllActions() {
  undo_.clear();
  redo_.clear();
  open_ = Step();
  if (changed_) changed_();
}
