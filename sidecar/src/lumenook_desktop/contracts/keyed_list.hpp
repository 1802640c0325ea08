#pragma once
// An object's members in the order they arrived, looked up by name: the screens, groups and value maps
// of the back end's payloads keep their wire order, which decides the order Drake is filled in.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumenook_desktop::contracts {

template <class T>
struct KeyedList {
    std::vector<std::pair<std::string, T>> items;

    const T* find(std::string_view key) const {
        for (const auto& [k, v] : items) {
            if (k == key) return &v;
        }
        return nullptr;
    }
    bool empty() const { return items.empty(); }
    std::size_t size() const { return items.size(); }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }
};

}  // namespace lumenook_desktop::contracts
