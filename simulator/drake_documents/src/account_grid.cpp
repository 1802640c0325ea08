#include "account_grid.hpp"

#include <algorithm>

namespace lumenook::simulator::drake_documents::detail {

namespace w = platform::win32;

namespace {
std::vector<NodePtr> data_rows(const NodePtr& grid) {
    std::vector<NodePtr> rows;
    for (const auto& child : grid->children)
        if (child->name.starts_with("Row ")) rows.push_back(child);
    return rows;
}

// Rows [first, last] selected, every other row not; the row and its Name cell carry the same bit.
void select_span(const std::vector<NodePtr>& rows, int first, int last) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool on = static_cast<int>(i) >= first && static_cast<int>(i) <= last;
        rows[i]->selected = on;
        for (const auto& cell : rows[i]->children) cell->selected = on;
    }
}
}  // namespace

void fill_grid_rows(Desktop& desktop, const NodePtr& grid, const std::vector<std::string>& values, int extra_items) {
    std::lock_guard lock(desktop.mutex());
    for (const auto& child : std::vector<NodePtr>(grid->children)) desktop.remove(child);
    const int count = static_cast<int>(values.size());
    grid->grid_row_count = count + extra_items;
    const auto add = [&](const NodePtr& parent, Node shape) {
        shape.pid = grid->pid;
        return desktop.add(parent, std::move(shape));
    };
    add(grid, {.name = "Top Row", .control_type = "Custom"});
    for (int i = 0; i < count; ++i) {
        auto row = add(grid, {.name = "Row " + std::to_string(i), .control_type = "Custom",
                              .value = values[static_cast<std::size_t>(i)], .selected = i == 0});
        add(row, {.name = "Name Row " + std::to_string(i), .control_type = "Custom", .selected = i == 0});
    }
    add(grid, {.name = "Vertical Scroll Bar", .control_type = "ScrollBar"});
    add(grid, {.name = "Horizontal Scroll Bar", .control_type = "ScrollBar"});
}

std::vector<int> selected_rows(const NodePtr& grid) {
    std::vector<int> out;
    const auto rows = data_rows(grid);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->selected) out.push_back(static_cast<int>(i));
    return out;
}

void answer_grid_keys(const std::shared_ptr<Desktop>& desktop, const NodePtr& grid) {
    grid->on_key = [weak = std::weak_ptr<Desktop>(desktop)](Node& node, int vk) {
        auto d = weak.lock();
        if (!d) return;
        const bool ctrl = d->key_held(w::VK_CONTROL);
        const bool shift = d->key_held(w::VK_SHIFT);
        std::vector<NodePtr> rows;
        for (const auto& child : node.children)
            if (child->name.starts_with("Row ")) rows.push_back(child);
        if (rows.empty()) return;
        const int last = static_cast<int>(rows.size()) - 1;
        // The run built so far: from its anchor (first selected) to its cursor (last selected).
        int anchor = -1;
        int cursor = -1;
        for (int i = 0; i <= last; ++i) {
            if (!rows[static_cast<std::size_t>(i)]->selected) continue;
            if (anchor < 0) anchor = i;
            cursor = i;
        }
        if (vk == w::VK_HOME && ctrl) {
            select_span(rows, 0, 0);
        } else if (vk == 'A' && ctrl) {
            select_span(rows, 0, last);
        } else if (vk == w::VK_DOWN && shift) {
            if (anchor < 0) anchor = cursor = 0;
            select_span(rows, anchor, std::min(cursor + 1, last));
        } else if (vk == w::VK_DOWN) {
            const int next = std::min(cursor + 1, last);
            select_span(rows, next, next);
        }
    };
}

}  // namespace lumenook::simulator::drake_documents::detail
