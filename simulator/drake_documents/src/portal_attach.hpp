#pragma once
// The attach side of the simulated Drake Portals panel, internal to the model. For every selection of
// a client without a portal account the panel builds a not-found panel with its Search button
// "btnSelectClient"; the panels of earlier selections stay in the tree behind it, their buttons
// without a clickable point, as do those of a client that is attached. The Search button opens the
// account grid panel "panelClientList": the filter box "textBox1" (every column, case-blind,
// substring), the grid "dgvClientList" answering the grid keys, and Change Client "SelectBTN", which
// raises the "Create SFP Client" confirmation for the highlighted row. Yes attaches the client.
//
// Threading: handlers run under the desktop's lock.
#include <map>
#include <memory>
#include <string>

#include "simulator/desktop.hpp"
#include "simulator/drake_documents/drake_documents.hpp"

namespace lumenook::simulator::drake_documents::detail {

class PortalAttach : public std::enable_shared_from_this<PortalAttach> {
public:
    // `settings` is the program's own, kept by its owner for as long as this lives.
    PortalAttach(std::shared_ptr<Desktop> desktop, Settings& settings, std::uint32_t pid);

    // A fresh window: nothing of the panel exists yet.
    void launched(const NodePtr& window);
    // The preparer selected `client` (an item's text or an archive path).
    void client_selected(const std::string& client);
    // Which account each client was attached to in this session, by username.
    const std::map<std::string, std::string>& attached() const { return attached_; }

private:
    NodePtr add(const NodePtr& parent, Node shape);
    void open_grid();
    void refilter(const std::string& term);
    void change_client();
    void answer(bool yes);
    void close_confirmation();

    std::shared_ptr<Desktop> desktop_;
    Settings& settings_;
    std::uint32_t pid_;
    NodePtr window_;
    std::string client_;
    NodePtr search_button_;  // the current selection's, when it built one
    NodePtr grid_panel_;
    NodePtr grid_;
    NodePtr confirmation_;
    std::string offered_username_;
    std::map<std::string, std::string> attached_;
};

}  // namespace lumenook::simulator::drake_documents::detail
