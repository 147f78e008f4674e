#pragma once
// The outline of an ensemble window: experiments at the top level, under each the channels of
// its first cell, under a channel its detection sets when it has two or more. Experiment rows
// show and edit the ends of their first three periods; channel and set rows show the number of
// events of their set in each period. Item IDs are the addresses of the model objects.

#include "ui/MyDataBrowser.h"

#include <QString>

#include <cstdint>
#include <map>

class EventEnsembleController;
class EventEnsembleExp;
class EventEnsembleChan;
class EventEnsembleDetectSet;

class EventEnsembleBrowser : public MyDataBrowser {
public:
    enum : uint32_t {
        kTitle = 0x7469746Cu,   // 'titl'
        kRoiN = 0x726F694Eu,    // 'roiN'
        kEnd1 = 0x656E6431u,    // 'end1'
        kEnd2 = 0x656E6432u,    // 'end2'
        kEnd3 = 0x656E6433u,    // 'end3'
        kAllEnd = 0x616C6C45u,  // 'allE'
    };
    // The column identifier of a property ("title", "roiN", "end1", "end2", "end3", "allEnd").
    static QString columnIdentifier(uint32_t property);

    explicit EventEnsembleBrowser(EventEnsembleController* controller) : controller_(controller) {}

    // Rebuilds the rows from the ensemble's experiments.
    void reloadEnsemble();
    // The text of a cell; null for none.
    QString cellText(uint64_t itemID, uint32_t property) const;
    uint64_t idOf(const void* object) const { return uint64_t(reinterpret_cast<uintptr_t>(object)); }
    // The experiment of a top-level row; null for other rows.
    EventEnsembleExp* expOfRow(uint64_t itemID) const;

    int64_t itemData(uint64_t itemID, uint32_t property, QVariant* value, bool set) override;
    void containerOpened(uint64_t itemID) override;
    bool deleteSelectedItems() override;
    // Experiment rows can be dragged (to another ensemble window).
    bool addDragItems(const listT<unsigned long>& itemIDs, PasteboardNS* pasteboard) override;
    // Drops go to the controller (A/D windows, plots, experiments).
    bool receiveDrag(PasteboardNS* pasteboard, uint64_t itemID, int64_t childIndex) override;
    void selectionChanged() override;

private:
    struct Row {
        EventEnsembleExp* exp = nullptr;
        EventEnsembleChan* chan = nullptr;
        EventEnsembleDetectSet* set = nullptr;
    };
    EventEnsembleController* controller_;
    std::map<uint64_t, Row> rows_;
    bool deselecting_ = false;
};
