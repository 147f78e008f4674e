#pragma once
// The window of the camera / A-D link: the link's switches (linked A/D auto save, A/D before the
// sequence with its auto save and stimulus train, interleaved exposures with their "on" and "off"
// counts and the running count). Every control acts on the program's link object; the window
// hears the A/D windows' notices and passes them to the link, and its close box turns the link
// off.

#include "acquisition/LinkCCDAD.h"
#include "ui/dialogT.h"

#include <memory>

class LinkCCDADWindow : public dialogT {
public:
    static constexpr const char* kNib = "LinkCCDAD";
    explicit LinkCCDADWindow(LinkCCDAD& link);
    ~LinkCCDADWindow() override;

    bool action(int64_t tag) override;
    int64_t doCommand(messageT* msg) override;
    void requestClose() override;
    bool hasOwnClose() override { return true; }
    bool activate(bool becameMain) override;

    LinkCCDAD& link() const { return link_; }

private:
    class Face;
    LinkCCDAD& link_;
    std::unique_ptr<Face> face_;
};

// The link's window maker (LinkCCDAD::windowMaker): the window is made once, the first time the
// camera panel's link box asks for it, and lives for the rest of the run.
void installLinkCCDADWindow();
// The window made by the maker; null until then.
LinkCCDADWindow* linkCCDADWindow();
