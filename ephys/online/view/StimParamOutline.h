#pragma once
// The stimulus protocol list of the on-line window shown as an outline: groups at the top level,
// their stored units inside. Choosing a unit applies it to the window; the buttons store the
// window's settings as a new unit, overwrite the chosen unit, add a group or delete; titles are
// edited in place; units and groups are rearranged by dragging (only the first dragged item
// moves, dragging never copies).

#include <QAbstractItemModel>

#include <functional>

class AdOnline;
class ParamBunch;
class QTreeView;
class StimParam;
class StimParamUnit;

class StimParamOutline : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr const char* kMimeType = "application/x-qorvane-stimparam";

    StimParamOutline(StimParam* list, AdOnline* window, QObject* parent = nullptr);

    // The view the outline drives; its selection chooses units and its expansion follows the
    // groups' open flags.
    void attachView(QTreeView* view);

    // ---- the buttons ----
    void newGroup();
    // A new unit from the window's settings, in the chosen unit's group (or the chosen group;
    // a new group when nothing is chosen); it becomes the chosen item.
    StimParamUnit* newUnit();
    // The chosen unit takes the window's current settings; its title stays.
    void update();
    void deleteItem();

    // The chosen item (unit or group), null when none.
    void* selectedItem() const;
    StimParamUnit* curUnit() const;
    ParamBunch* curBunch() const;
    QModelIndex indexOfItem(const void* item) const;
    void reload();
    // The whole list replaced (a preference file opened as a document): the view lets go of
    // the items it shows and chooses before `change` deletes them, then shows the new list with
    // nothing chosen.
    void replaceList(const std::function<void()>& change);
    // Whether delete and update may be pressed now.
    bool canDelete() const { return selectedItem() != nullptr; }
    bool canUpdate() const { return curUnit() != nullptr; }

    // ---- QAbstractItemModel ----
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    StimParam* list_;
    AdOnline* window_;
    QTreeView* view_ = nullptr;
    void* dragged_ = nullptr;   // the first item of the last drag

    ParamBunch* bunchOf(const void* item) const;   // the item itself when it is a group
    void selectionChanged();
    void restoreExpansion();
};
