#pragma once
// The undo manager of a layout, in the shape the layout code expects of the platform's: actions
// registered with a target and an action name; an action registered while undoing goes to the
// redo stack (and while redoing back to the undo stack); a new action outside those clears the
// redo stack. Registrations between beginGrouping and endGrouping form one step. The editor
// view drives undo and redo from its Edit menu.

#include <QString>

#include <functional>
#include <vector>

class LayoutUndoManager {
 public:
  using Action = std::function<void()>;

  void registerUndo(const void* target, Action action, const QString& actionName);
  // Names the step being registered (the most recent step when none is open).
  void setActionName(const QString& name);

  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  QString undoActionName() const;
  QString redoActionName() const;
  void undo();
  void redo();
  bool isUndoing() const { return undoing_; }
  bool isRedoing() const { return redoing_; }

  void beginGrouping();
  void endGrouping();

  // Drops every action of the target from both stacks (steps left empty go too).
  void removeAllActionsWithTarget(const void* target);
  void removeAllActions();
  // Called after every change of the stacks (menu validation).
  void setChangeHook(std::function<void()> hook) { changed_ = std::move(hook); }

 private:
  struct Entry {
    const void* target;
    Action action;
  };
  struct Step {
    std::vector<Entry> entries;
    QString name;
  };
  void run(std::vector<Step>& from, bool undoing);
  std::vector<Step>& targetStack();

  std::vector<Step> undo_;
  std::vector<Step> redo_;
  Step open_;
  int groupDepth_ = 0;
  bool undoing_ = false;
  bool redoing_ = false;
  std::function<void()> changed_;
};
