#include "drake_documents/client_folders.hpp"

#include <algorithm>
#include <utility>

#include <common/text.hpp>

#include "drake_documents/documents.hpp"

namespace lumenook_desktop_lib::drake_documents {

namespace fs = std::filesystem;
using platform::EntryKind;

namespace {

template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// A folder entry that stands for itself: a folder, but not a link or junction to another place.
bool is_plain_folder(const platform::FolderEntry& entry) { return entry.kind == EntryKind::Folder && !entry.name_surrogate; }

// kMinYearFolder to kMaxYearFolder for a name of exactly four ASCII digits.
std::optional<std::int32_t> year_folder(const fs::path& name) {
    const auto text = platform::unicode_text(name);
    if (!text || text->size() != 4 || !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::int32_t year = std::stoi(*text);
    if (year < kMinYearFolder || year > kMaxYearFolder) return std::nullopt;
    return year;
}

DrakeDocumentsLocation counted_location(platform::FileSystem& fs, fs::path place, DrakeRootKind cabinet,
                                        std::optional<std::int32_t> tax_year, std::vector<DrakeDocumentError>& errors,
                                        std::uint64_t& entries_visited, bool& truncated) {
    LocationFiles files = count_location_files(fs, place);
    append(errors, std::move(files.errors));
    entries_visited += files.entries_visited;
    truncated = truncated || files.truncated;
    return DrakeDocumentsLocation{std::move(place), cabinet, tax_year, files.file_count, std::move(files.file_names)};
}

bool equals_documents(const fs::path& name) {
    const auto text = platform::unicode_text(name);
    if (!text || text->size() != 9) return false;
    return std::equal(text->begin(), text->end(), "documents", [](char c, char want) {
        return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == want;
    });
}

}  // namespace

ArchiveClientFolders find_archive_client_folders(platform::FileSystem& fs, const fs::path& root, bool first_only) {
    ArchiveClientFolders out;
    auto walk = walk_folder_tree(fs, root, root, [&](const WalkEntry& step) {
        if (step.entry.kind != EntryKind::Folder) return WalkStep::Next;
        const auto name = platform::unicode_text(step.entry.name);
        auto parsed = name ? parse_archive_folder_name(*name) : std::nullopt;
        if (!parsed) return WalkStep::Enter;
        out.candidates.push_back({std::move(parsed->first), std::move(parsed->second), root / step.relative});
        return first_only ? WalkStep::Stop : WalkStep::Next;
    });
    out.errors = std::move(walk.errors);
    out.entries_visited = walk.entries_visited;
    out.truncated = walk.truncated;
    return out;
}

ArchiveClientScan scan_archive_client_folder(platform::FileSystem& fs, const ArchiveClientFolder& candidate) {
    ArchiveClientScan out{candidate.name, candidate.identifier, {}, {}, 0, false};
    auto listing = fs.list_folder(candidate.path);
    if (!listing) {
        out.errors.push_back(document_error(candidate.path, listing.error()));
        return out;
    }
    while (auto next = (*listing)->next()) {
        if (!*next || !is_plain_folder(**next)) continue;
        const fs::path group = candidate.path / (*next)->name;
        auto inner = fs.list_folder(group);
        if (!inner) {
            out.errors.push_back(document_error(group, inner.error()));
            continue;
        }
        while (auto place = (*inner)->next()) {
            if (!*place || !is_plain_folder(**place)) continue;
            out.locations.push_back(counted_location(fs, group / (*place)->name, DrakeRootKind::Archive,
                                                     year_folder((*place)->name), out.errors, out.entries_visited,
                                                     out.truncated));
        }
    }
    std::sort(out.locations.begin(), out.locations.end(), [](const DrakeDocumentsLocation& a, const DrakeDocumentsLocation& b) {
        if (a.tax_year.has_value() != b.tax_year.has_value()) return a.tax_year.has_value();
        if (a.tax_year != b.tax_year) return *a.tax_year > *b.tax_year;
        return platform::path_text(a.path) < platform::path_text(b.path);
    });
    return out;
}

WorkingClientScan scan_working_client_folder(platform::FileSystem& fs, const WorkingCabinetFolder& folder,
                                             const WorkingRootContext& context) {
    WorkingClientScan out;
    out.folder = folder.path;
    if (context.trusted && context.offset && folder.numbered) {
        const std::uint32_t number = decoded_roster_number(folder.number, context.offset->offset);
        out.identifier = last_four(number);
        out.temporary_identifier = is_temporary_identifier(number);
        const auto record = context.roster ? context.roster->find(number) : DrakeRoster::const_iterator{};
        if (!context.roster || record == context.roster->end()) {
            out.not_in_roster = true;
        } else if (!lumenook::common::text::has_letter_or_digit(record->second.name)) {
            out.blank_name = true;
        } else {
            out.name = record->second.name;
            out.email = record->second.email;
            out.entity_type = record->second.entity_type;
        }
    }

    fs::path place = folder.path;
    if (auto listing = fs.list_folder(folder.path); !listing) {
        out.errors.push_back(document_error(folder.path, listing.error()));
    } else {
        while (auto next = (*listing)->next()) {
            if (!*next || !equals_documents((*next)->name)) continue;
            if (is_plain_folder(**next)) place = folder.path / (*next)->name;
            break;
        }
    }
    out.location = counted_location(fs, std::move(place), DrakeRootKind::Working, context.tax_year, out.errors,
                                    out.entries_visited, out.truncated);
    return out;
}

LocationFiles count_location_files(platform::FileSystem& fs, const fs::path& folder) {
    LocationFiles out;
    auto walk = walk_folder_tree(fs, folder, folder, [&](const WalkEntry& step) {
        if (step.entry.kind == EntryKind::Folder) return WalkStep::Enter;
        if (!is_drake_document(step.entry.name)) return WalkStep::Next;
        ++out.file_count;
        if (out.file_names.size() < kMaxPlaceNames) {
            if (auto name = platform::unicode_text(step.entry.name)) out.file_names.push_back(std::move(*name));
        }
        return WalkStep::Next;
    });
    std::sort(out.file_names.begin(), out.file_names.end());
    out.errors = std::move(walk.errors);
    out.entries_visited = walk.entries_visited;
    out.truncated = walk.truncated;
    return out;
}

}  // namespace lumenook_desktop_lib::drake_documents
