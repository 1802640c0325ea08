#pragma once
// The cabinet scan: every client folder of every root of a tax year, read in parallel, named through
// the working cabinets' rosters and folder offsets, merged across roots into one client per person or
// business, marked where names collide, and matched to an SSN or EIN in this year's or last year's
// roster. Also answers the new client identifier index (match key to number), which the caller swaps
// into the application state.
//
// Blocking work: run it on the runtime's blocking pool. Each call starts from nothing and keeps
// nothing; the per-folder reads fan out over the parallel runner's threads, the merge runs on the
// calling thread alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <common/clock.hpp>
#include <tl/expected.hpp>

#include "drake_documents/client_folders.hpp"
#include "drake_documents/roots.hpp"
#include "drake_documents/ssn_index.hpp"
#include "drake_documents/walk.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::drake_documents::scan {

inline constexpr std::string_view kLogTarget = "lumenook_desktop_lib::drake_documents::scan";

enum class SsnSource : std::uint8_t { CurrentIndex = 0, PriorIndex = 1, Missing = 2 };
// "current_index", "prior_index", "missing".
std::string_view ssn_source_word(SsnSource source);

struct DrakeDocumentsClient {
    std::optional<std::string> name;
    std::optional<std::string> identifier;
    std::optional<std::string> email;
    std::optional<std::string> entity_type;  // one character
    std::string match_key;
    std::vector<DrakeDocumentsLocation> locations;
    bool portal_only = false;
    bool collision = false;
    bool temporary_identifier = false;
    SsnSource ssn_source = SsnSource::Missing;
};

struct DrakeDocumentsScan {
    std::vector<DrakeDocumentsClient> clients;
    std::vector<DrakeRoot> scanned_roots;
    std::vector<DrakeDocumentError> errors;
    bool truncated = false;
};

struct ScanOutcome {
    DrakeDocumentsScan scan;
    SsnIndex index;
};

struct ScanContext {
    DriveSource drives;
    lumenook::common::Clock& clock;
    std::size_t workers;  // threads per parallel run (parallel::scan_worker_count())
};

// Resolves the roots, scans them and builds the identifier index. Fails only when the parallel runner
// does (a worker that could not start, a routine that failed abnormally), with that failure's text.
tl::expected<ScanOutcome, std::string> scan_drake_clients_task(const ScanContext& context, std::int32_t tax_year,
                                                               const std::vector<std::string>& manual_roots);

// A working root's roster as the scan read it (empty when it could not be read).
struct ScannedRoster {
    std::filesystem::path root;
    DrakeRoster roster;
};

struct CabinetScan {
    DrakeDocumentsScan scan;
    std::vector<ScannedRoster> working_rosters;  // in root order, for every working root scanned
};

tl::expected<CabinetScan, std::string> scan_drake_cabinets(const ScanContext& context, std::vector<DrakeRoot> roots,
                                                           std::int32_t tax_year);

// Letters and digits lower-cased (full mapping), every run of other characters one blank between
// them: "DOE, JANE  A." gives "doe jane a", "O'Brien-Smith" gives "o brien smith".
std::string normalize_client_name(std::string_view name);

// The clients merged so far, and where each normalized name sits among them.
struct MergeState {
    std::vector<DrakeDocumentsClient> clients;
    std::vector<std::string> normalized;  // per client; empty for a client without name
    std::unordered_map<std::string, std::vector<std::size_t>> name_index;
};

// The client to merge into: one with exactly this identifier, else the only compatible one (two
// different identifiers of four ASCII digits each are incompatible).
std::optional<std::size_t> find_merge_target(const MergeState& state, const std::string& normalized,
                                             const std::optional<std::string>& identifier);

// (normalized name, roster number) pairs of a year's rosters, indexed by name.
class NameNumbers {
public:
    void add(std::string normalized, std::uint32_t number);
    // The number when exactly one distinct number has this name (and, with `last_four`, those four
    // last digits); none for no match or an ambiguous one.
    std::optional<std::uint32_t> lookup_unique_number(const std::string& normalized,
                                                      const std::optional<std::string>& last_four) const;

private:
    std::unordered_map<std::string, std::vector<std::uint32_t>> numbers_;
};

}  // namespace lumenook_desktop_lib::drake_documents::scan
