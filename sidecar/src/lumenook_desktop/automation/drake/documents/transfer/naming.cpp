#include "lumenook_desktop/automation/drake/documents/transfer/naming.hpp"

#include <cctype>

#include <common/text.hpp>

namespace lumenook_desktop::automation::drake::documents::transfer {

namespace {
// Where the extension starts: the last "." with no "." or backslash after it; the end when none.
std::size_t extension_at(std::string_view name) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || name.find('\\', dot) != std::string_view::npos) return name.size();
    return dot;
}

// The start of a "(digits)" group (with the blanks before it) ending just before `end`, or npos.
std::size_t number_group_before(std::string_view name, std::size_t end) {
    if (end < 3 || name[end - 1] != ')') return std::string_view::npos;
    std::size_t at = end - 1;
    std::size_t digits = 0;
    while (at > 0 && std::isdigit(static_cast<unsigned char>(name[at - 1]))) {
        --at;
        ++digits;
    }
    if (digits == 0 || at == 0 || name[at - 1] != '(') return std::string_view::npos;
    --at;
    while (at > 0 && name[at - 1] == ' ') --at;
    return at;
}
}  // namespace

std::string fold_name(std::string_view name) {
    return lumenook::common::case_fold(lumenook::common::text::trim_white_space(name));
}

std::string normalise_file_name(std::string_view name) {
    std::string out(name);
    for (;;) {
        const auto ext = extension_at(out);
        const auto group = number_group_before(out, ext);
        if (group == std::string_view::npos) break;
        out.erase(group, ext - group);
    }
    return fold_name(out);
}

bool is_drake_rename_of(std::string_view landed, std::string_view pasted) {
    if (fold_name(landed) == fold_name(pasted)) return true;
    const auto ext = extension_at(landed);
    const auto group = number_group_before(landed, ext);
    if (group == std::string_view::npos) return false;
    std::string stripped(landed.substr(0, group));
    stripped += landed.substr(ext);
    return fold_name(stripped) == fold_name(pasted);
}

std::string base_name(std::string_view path) {
    const auto cut = path.find_last_of('\\');
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace lumenook_desktop::automation::drake::documents::transfer
