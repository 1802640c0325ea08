#pragma once
// A client's documents in the cabinet: which files count as documents, the listing of the documents
// below requested client folders, and the reading of one document, opened once and checked by the
// file it really opened.
//
// Plain functions over the FileSystem; nothing is kept between calls. The listing is blocking work for
// the runtime's blocking pool.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "drake_documents/walk.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::drake_documents {

inline constexpr std::uint64_t kMaxDocumentBytes = 31'457'280;  // 30 MiB

// False for names beginning with ".", "thumbs.db" and "desktop.ini" in any ASCII letter case, and the
// extensions "di5", "li5", "ei5", "dat" and "ddmpsp" (any letter case): Drake's and the system's own
// files. A name or extension that is not valid Unicode is not tested by the rules that need its text.
bool is_drake_document(const std::filesystem::path& file);

// The last component of `path` as text, when it has one and it is valid Unicode.
std::optional<std::string> last_component_text(const std::filesystem::path& path);

struct DrakeDocumentEntry {
    std::string path;           // the file's full path, built from the requested folder
    std::string relative_path;  // the folder's label, "/", the path below it with "/" separators
};

struct DrakeDocumentsListing {
    std::vector<DrakeDocumentEntry> files;  // sorted by relative path, without repeats
    std::vector<DrakeDocumentError> errors;
    bool truncated = false;
    std::uint64_t entries_visited = 0;
};

struct RequestedFolder {
    std::filesystem::path requested;  // as the page named it: entry and error paths are built on it
    std::filesystem::path listed;     // what is read (its canonical form)
};

// Lists every requested folder in order (each walk bounded on its own), then sorts the entries by
// relative path (byte order, stable) and keeps the first of equal relative paths.
DrakeDocumentsListing list_drake_documents(platform::FileSystem& fs, const std::vector<RequestedFolder>& folders);

enum class DocumentReadFailure : std::uint8_t { Outside, TooLarge, PermissionDenied, Unreadable, NotADocument };

// "That file is outside the configured Drake roots." and the other four sentences.
std::string_view document_read_message(DocumentReadFailure failure);

struct DrakeDocumentContent {
    std::string name;  // the last component of the path, or "document"
    std::string relative_path;
    std::vector<std::uint8_t> bytes;
};

// The canonical form of `path` when it begins, component by component, with one of `roots`; none
// when it does not or has no canonical form.
std::optional<std::filesystem::path> canonical_inside_drake_roots(platform::FileSystem& fs, const std::filesystem::path& path,
                                                                  const std::vector<std::filesystem::path>& roots);
inline bool is_inside_drake_roots(platform::FileSystem& fs, const std::filesystem::path& path,
                                  const std::vector<std::filesystem::path>& roots) {
    return canonical_inside_drake_roots(fs, path, roots).has_value();
}

// Opens `path` once and reads it from that handle only: the opened file must be a regular file whose
// final path lies inside `roots` (a link swapped in after an earlier check is caught here) and, by the
// names it is asked by and opened as, a document (is_drake_document: Drake's own files are not read),
// and at most kMaxDocumentBytes + 1 bytes are read, so a file that grows meanwhile is still refused as
// too large.
tl::expected<DrakeDocumentContent, DocumentReadFailure> read_drake_document(
    platform::FileSystem& fs, const std::filesystem::path& path, std::string relative_path,
    const std::vector<std::filesystem::path>& roots);

}  // namespace lumenook_desktop_lib::drake_documents
