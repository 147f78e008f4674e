#pragma once
// A group binds elements so that they are selected, moved, scaled, stored and copied as one.
// Its members leave the layout's element list; the group alone stands there. Groups nest.

#include "layout/LayoutElement.h"

#include <vector>

class LayoutElementGroup : public LayoutElement {
 public:
  static constexpr float kClassVersion = 2.0f;

  explicit LayoutElementGroup(LayoutController* layout);
  ~LayoutElementGroup() override;

  const std::vector<LayoutElementRef>& member() const { return member_; }
  void setMember(const std::vector<LayoutElementRef>& m) { member_ = m; }

  // Adds the element, sets destRect to calcBounds directly and takes the element out of the
  // layout's element list when it stands there.
  void append(const LayoutElementRef& element);
  // Union of the members' rectangles; (0, 0, 1, 1) without members.
  rectT<double> calcBounds() const;

  // Selects or deselects every member, then the group.
  void setSelected(bool selected) override;
  // Moves the group (the base rules apply) and maps every member from the old rectangle onto
  // the new one through the member's own setDestRect (so each member's lock applies).
  void setDestRect(const rectT<double>& r, bool avoidSetFrame) override;
  using LayoutElement::setDestRect;

  int flattenTag() const override { return kLayoutTagGroup; }
  // 2.0, the member count, then each member's whole record.
  void flattenRest(FlattenData& out) override;
  // Empties member; a class version below 1.95 answers 256; otherwise reads the members with
  // the lab-notebook check off (records that give none are skipped).
  statusT deflattenRest(LayoutRecordCursor& cursor, QString* textSink) override;
  void collectPackageFileNames(QStringList* names) const override;

 private:
  std::vector<LayoutElementRef> member_;
};
