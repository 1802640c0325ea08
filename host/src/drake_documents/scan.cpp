#include "drake_documents/scan.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <common/assign_or_return.hpp>
#include <common/text.hpp>

#include "drake_documents/folder_numbers.hpp"
#include "drake_documents/parallel.hpp"
#include "drake_documents/roster.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::drake_documents::scan {

namespace fs = std::filesystem;
namespace text = lumenook::common::text;

namespace {

const logging::Logger log{kLogTarget};

template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

bool is_four_ascii_digits(const std::string& s) {
    return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string entity_type_text(const std::optional<char32_t>& type) {
    std::string out;
    if (type) text::append_utf8(out, *type);
    return out;
}

void add_client(MergeState& state, DrakeDocumentsClient client, std::string normalized) {
    if (client.name) state.name_index[normalized].push_back(state.clients.size());
    else normalized.clear();
    state.clients.push_back(std::move(client));
    state.normalized.push_back(std::move(normalized));
}

void merge_archive_client(MergeState& state, ArchiveClientScan&& result) {
    std::string normalized = normalize_client_name(result.name);
    if (auto target = find_merge_target(state, normalized, result.identifier)) {
        auto& client = state.clients[*target];
        append(client.locations, std::move(result.locations));
        client.match_key = normalized + "|" + result.identifier;
        client.identifier = std::move(result.identifier);
        return;
    }
    DrakeDocumentsClient client;
    client.match_key = normalized + "|" + result.identifier;
    client.name = std::move(result.name);
    client.identifier = std::move(result.identifier);
    client.locations = std::move(result.locations);
    add_client(state, std::move(client), std::move(normalized));
}

// False when the result was dropped for a blank roster name.
bool merge_working_client(MergeState& state, WorkingClientScan&& result) {
    if (result.blank_name) return false;
    if (!result.name) {
        DrakeDocumentsClient client;
        client.match_key = "path|" + platform::path_text(result.folder);
        client.identifier = std::move(result.identifier);
        client.locations.push_back(std::move(result.location));
        client.portal_only = result.not_in_roster;
        client.temporary_identifier = result.temporary_identifier;
        add_client(state, std::move(client), {});
        return true;
    }
    std::string normalized = normalize_client_name(*result.name);
    if (auto target = find_merge_target(state, normalized, result.identifier)) {
        auto& client = state.clients[*target];
        client.locations.push_back(std::move(result.location));
        if (!client.email) {
            client.email = std::move(result.email);
            client.entity_type = result.entity_type ? std::optional(entity_type_text(result.entity_type)) : std::nullopt;
        }
        client.temporary_identifier = client.temporary_identifier || result.temporary_identifier;
        return true;
    }
    DrakeDocumentsClient client;
    client.match_key = normalized + "|" + result.identifier.value_or("");
    client.name = std::move(result.name);
    client.identifier = std::move(result.identifier);
    client.email = std::move(result.email);
    if (result.entity_type) client.entity_type = entity_type_text(result.entity_type);
    client.locations.push_back(std::move(result.location));
    client.temporary_identifier = result.temporary_identifier;
    add_client(state, std::move(client), std::move(normalized));
    return true;
}

std::int64_t elapsed_ms(const lumenook::common::Clock& clock, lumenook::common::SteadyTime since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - since).count();
}

// What one root added to the scan.
struct RootTally {
    std::size_t merged = 0;
    std::uint64_t entries_visited = 0;
};

tl::expected<RootTally, std::string> scan_archive_root(const ScanContext& context, const DrakeRoot& root, MergeState& state,
                                                       DrakeDocumentsScan& scan) {
    auto& fs = context.drives.fs;
    ArchiveClientFolders found = find_archive_client_folders(fs, root.path);
    RootTally tally{0, found.entries_visited};
    LUMENOOK_ASSIGN_OR_RETURN(auto results, parallel::parallel_map_ordered(std::move(found.candidates),
                                                                           [&fs](ArchiveClientFolder candidate) {
                                                                               return scan_archive_client_folder(fs, candidate);
                                                                           },
                                                                           context.workers));
    append(scan.errors, std::move(found.errors));
    bool truncated = found.truncated;
    for (auto& result : results) {
        append(scan.errors, std::move(result.errors));
        tally.entries_visited += result.entries_visited;
        truncated = truncated || result.truncated;
        merge_archive_client(state, std::move(result));
        ++tally.merged;
    }
    scan.truncated = scan.truncated || truncated;
    return tally;
}

tl::expected<RootTally, std::string> scan_working_root(const ScanContext& context, DrakeRoot& root, std::int32_t tax_year,
                                                       MergeState& state, DrakeDocumentsScan& scan, DrakeRoster& roster) {
    auto& fs = context.drives.fs;
    std::vector<DrakeDocumentError> errors;
    std::vector<WorkingCabinetFolder> folders = list_working_cabinet_folders(fs, root.path, errors);
    const fs::path roster_file = roster_path(root.path);
    if (auto content = read_roster_file(fs, roster_file)) {
        roster = read_drake_roster(*content);
    } else {
        errors.push_back(document_error(roster_file, content.error()));
    }
    std::vector<std::uint32_t> numbers;
    for (const auto& folder : folders) {
        if (folder.numbered) numbers.push_back(folder.number);
    }
    const auto offset = derive_folder_offset(numbers, roster);
    const WorkingRootContext root_context{offset_is_trusted(offset), offset, &roster, tax_year};
    WorkingCabinetDecode decode{offset ? std::optional(offset->offset) : std::nullopt,
                                offset_match_rate(offset),
                                folders.size(),
                                roster.size(),
                                root_context.trusted,
                                0};
    LUMENOOK_ASSIGN_OR_RETURN(auto results, parallel::parallel_map_ordered(std::move(folders),
                                                                           [&fs, &root_context](WorkingCabinetFolder folder) {
                                                                               return scan_working_client_folder(fs, folder, root_context);
                                                                           },
                                                                           context.workers));
    append(scan.errors, std::move(errors));
    RootTally tally;
    bool truncated = false;
    for (auto& result : results) {
        append(scan.errors, std::move(result.errors));
        tally.entries_visited += result.entries_visited;
        truncated = truncated || result.truncated;
        if (merge_working_client(state, std::move(result))) ++tally.merged;
        else ++decode.nameless;
    }
    root.decode = decode;
    scan.truncated = scan.truncated || truncated;
    return tally;
}

// The folder a root lies in (C:\ for C:\DRAKE25); none for a root of its own.
std::optional<fs::path> parent_folder(fs::path path) {
    while (!path.empty() && path.has_relative_path() && !path.has_filename()) path = path.parent_path();
    if (!path.has_relative_path()) return std::nullopt;
    fs::path parent = path.parent_path();
    if (parent.empty()) return std::nullopt;
    return parent;
}

void add_roster_names(NameNumbers& names, const DrakeRoster& roster) {
    for (const auto& [number, entry] : roster) {
        std::string normalized = normalize_client_name(entry.name);
        if (!normalized.empty() && !is_temporary_identifier(number)) names.add(std::move(normalized), number);
    }
}

}  // namespace

std::string_view ssn_source_word(SsnSource source) {
    switch (source) {
        case SsnSource::CurrentIndex: return "current_index";
        case SsnSource::PriorIndex: return "prior_index";
        case SsnSource::Missing: break;
    }
    return "missing";
}

std::string normalize_client_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    bool gap = false;
    for (std::size_t pos = 0; pos < name.size();) {
        const char32_t c = text::next_code_point(name, pos);
        if (!text::is_letter_or_digit(c)) {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out.push_back(' ');
        gap = false;
        text::append_lowercase(out, c);
    }
    return out;
}

std::optional<std::size_t> find_merge_target(const MergeState& state, const std::string& normalized,
                                             const std::optional<std::string>& identifier) {
    auto it = state.name_index.find(normalized);
    if (it == state.name_index.end()) return std::nullopt;
    const auto& positions = it->second;
    if (identifier) {
        for (std::size_t position : positions) {
            if (state.clients[position].identifier == identifier) return position;
        }
    }
    std::optional<std::size_t> only;
    for (std::size_t position : positions) {
        const auto& theirs = state.clients[position].identifier;
        const bool incompatible = theirs && identifier && *theirs != *identifier && is_four_ascii_digits(*theirs) &&
                                  is_four_ascii_digits(*identifier);
        if (incompatible) continue;
        if (only) return std::nullopt;
        only = position;
    }
    return only;
}

void NameNumbers::add(std::string normalized, std::uint32_t number) { numbers_[std::move(normalized)].push_back(number); }

std::optional<std::uint32_t> NameNumbers::lookup_unique_number(const std::string& normalized,
                                                               const std::optional<std::string>& four) const {
    auto it = numbers_.find(normalized);
    if (it == numbers_.end()) return std::nullopt;
    std::optional<std::uint32_t> found;
    for (std::uint32_t number : it->second) {
        if (four && last_four(number) != *four) continue;
        if (found && *found != number) return std::nullopt;
        found = number;
    }
    return found;
}

tl::expected<CabinetScan, std::string> scan_drake_cabinets(const ScanContext& context, std::vector<DrakeRoot> roots,
                                                           std::int32_t tax_year) {
    CabinetScan out;
    auto& scan = out.scan;
    scan.scanned_roots = std::move(roots);
    MergeState state;
    for (auto& root : scan.scanned_roots) {
        if (root.status != DrakeRootStatus::Found && root.status != DrakeRootStatus::Empty) continue;
        const auto started = context.clock.now();
        tl::expected<RootTally, std::string> tally;
        if (root.kind == DrakeRootKind::Working) {
            out.working_rosters.push_back({root.path, {}});
            tally = scan_working_root(context, root, tax_year, state, scan, out.working_rosters.back().roster);
        } else {
            tally = scan_archive_root(context, root, state, scan);
        }
        if (!tally) return tl::unexpected(tally.error());
        log.info({{"cabinet", root_kind_name(root.kind)},
                  {"elapsed_ms", elapsed_ms(context.clock, started)},
                  {"client_count", tally->merged},
                  {"entries_visited", tally->entries_visited}},
                 "Scanned a Drake cabinet root");
    }

    std::unordered_map<std::string, std::size_t> name_counts;
    for (std::size_t i = 0; i < state.clients.size(); ++i) {
        if (state.clients[i].name) ++name_counts[state.normalized[i]];
    }
    std::vector<std::size_t> order(state.clients.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (state.clients[i].name && name_counts[state.normalized[i]] >= 2) state.clients[i].collision = true;
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const bool named_a = state.clients[a].name.has_value();
        const bool named_b = state.clients[b].name.has_value();
        if (named_a != named_b) return named_a;
        if (named_a) return state.normalized[a] < state.normalized[b];
        return state.clients[a].match_key < state.clients[b].match_key;
    });
    scan.clients.reserve(order.size());
    for (std::size_t i : order) scan.clients.push_back(std::move(state.clients[i]));
    return out;
}

tl::expected<ScanOutcome, std::string> scan_drake_clients_task(const ScanContext& context, std::int32_t tax_year,
                                                               const std::vector<std::string>& manual_roots) {
    LUMENOOK_ASSIGN_OR_RETURN(auto cabinets,
                              scan_drake_cabinets(context, resolve_drake_roots(context.drives, tax_year, manual_roots), tax_year));
    ScanOutcome out{std::move(cabinets.scan), {}};

    // The roster read for each working root gives this year's names; the cabinet of the year before,
    // beside it, gives last year's.
    NameNumbers current;
    NameNumbers prior;
    const std::string prior_name = "DRAKE" + two_digit_year(tax_year - 1);
    for (const auto& scanned : cabinets.working_rosters) {
        add_roster_names(current, scanned.roster);
        const auto parent = parent_folder(scanned.root);
        if (!parent) continue;
        const fs::path prior_roster = roster_path(*parent / prior_name);
        if (auto content = read_roster_file(context.drives.fs, prior_roster)) add_roster_names(prior, read_drake_roster(*content));
    }

    for (auto& client : out.scan.clients) {
        if (!client.name) continue;
        const std::string normalized = normalize_client_name(*client.name);
        std::optional<std::string> four;
        if (client.identifier && is_four_ascii_digits(*client.identifier) && !client.temporary_identifier)
            four = client.identifier;
        auto number = current.lookup_unique_number(normalized, four);
        if (number) {
            client.ssn_source = SsnSource::CurrentIndex;
        } else if ((number = prior.lookup_unique_number(normalized, four))) {
            client.ssn_source = SsnSource::PriorIndex;
        }
        if (number) out.index.insert_or_assign(client.match_key, *number);
    }
    return out;
}

}  // namespace lumenook_desktop_lib::drake_documents::scan
