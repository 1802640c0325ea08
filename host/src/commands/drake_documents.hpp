#pragma once
// The page's commands on Drake's cabinets on disk: the cabinet roots of a tax year
// (`resolve_drake_cabinet_roots`), the scan of every client folder into one client index
// (`scan_drake_documents_clients`, which also replaces the client identifier index), and the listing and
// reading of a client's documents (`read_drake_documents_files`, `read_drake_documents_file`), limited
// to the allowed roots cached in the application state; and the two that write: new clients in a
// working cabinet (`create_drake_documents_clients`: a roster record and a client folder each) and
// year folders in the archive cabinet (`ensure_drake_documents_archive_folders`). Failures are full
// sentences of kind Internal; no log line carries a name, a number or a file's content.
//
// The bodies run as their own tasks on the runtime; listing and scanning go to the blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "drake_documents/archive_folders.hpp"
#include "drake_documents/client_creation.hpp"
#include "drake_documents/documents.hpp"
#include "drake_documents/roots.hpp"
#include "drake_documents/scan.hpp"

namespace lumenook_desktop_lib::commands::drake_documents {

inline constexpr std::string_view kLogTarget = "lumenook_desktop_lib::commands::drake_documents";

inline constexpr std::string_view kScanFailedMessage = "The Drake folder scan could not be completed.";
inline constexpr std::string_view kFolderOutsideMessage = "A requested folder is outside the configured Drake roots.";
inline constexpr std::string_view kListingFailedMessage = "Your Drake documents could not be listed.";
inline constexpr std::string_view kNoBackupFolderMessage = "Drake's client roster could not be backed up, so nothing was created.";
inline constexpr std::string_view kCreationFailedMessage = "The clients could not be created.";
inline constexpr std::string_view kNoWorkingRootMessage =
    "No Drake {} installation was found on this machine, so there is nowhere to create a client.";
inline constexpr std::string_view kArchiveTaskFailedMessage = "The clients' archive folders could not be created.";
inline constexpr std::string_view kNoArchiveRootMessage =
    "The Drake Documents archive folder could not be found on this machine, so there is nowhere to file the clients' "
    "documents. Add it under Drake Documents' folders in settings, then try again.";
// Where roster backups go, below the local application-data folder and the application identifier:
// they hold names and SSNs, so they stay off the roaming profile that may be copied to servers.
inline constexpr std::string_view kRosterBackupFolder = "drake-roster-backups";

// The wire forms, keys in the order the page reads them.
Json drake_root_json(const lumenook_desktop_lib::drake_documents::DrakeRoot& root);
Json drake_roots_json(const std::vector<lumenook_desktop_lib::drake_documents::DrakeRoot>& roots);
Json scan_json(const lumenook_desktop_lib::drake_documents::scan::DrakeDocumentsScan& scan);
Json listing_json(const lumenook_desktop_lib::drake_documents::DrakeDocumentsListing& listing);
// "bytes" carries the content as one binary value, written out as byte numbers (json_wire_text).
Json content_json(lumenook_desktop_lib::drake_documents::DrakeDocumentContent content);
// A single-precision number as JSON writes it: its shortest text, with a fractional part ("0.8",
// "1.0", "0.0").
Json float_json(float value);

CommandResult resolve_drake_cabinet_roots(AppHandle& app, std::int32_t tax_year, const std::vector<std::string>& manual_roots);
CommandResult scan_drake_documents_clients(AppHandle& app, std::int32_t tax_year, const std::vector<std::string>& manual_roots);
CommandResult read_drake_documents_files(AppHandle& app, std::int32_t tax_year, const std::vector<std::string>& manual_roots,
                                         const std::vector<std::string>& paths);
// A cabinet file's content after the command's checks (inside the allowed roots), for the command's
// answer and the page's own fetch (commands/page_fetch.hpp).
AppResult<lumenook_desktop_lib::drake_documents::DrakeDocumentContent> read_drake_document_content(
    AppHandle& app, std::int32_t tax_year, const std::vector<std::string>& manual_roots, const std::string& path,
    std::string relative_path);
CommandResult read_drake_documents_file(AppHandle& app, std::int32_t tax_year, const std::vector<std::string>& manual_roots,
                                        const std::string& path, std::string relative_path);

CommandResult create_drake_documents_clients(AppHandle& app, std::int32_t tax_year, const std::vector<std::string>& manual_roots,
                                             std::vector<lumenook_desktop_lib::drake_documents::CreateDrakeClientRequest> clients);
CommandResult ensure_drake_documents_archive_folders(
    AppHandle& app, std::int32_t tax_year, const std::vector<std::string>& manual_roots,
    const std::optional<std::string>& archive_root,
    std::vector<lumenook_desktop_lib::drake_documents::ArchiveFolderRequest> clients);

// Registers the six commands above.
void register_drake_documents_commands(CommandTable& table);

}  // namespace lumenook_desktop_lib::commands::drake_documents
