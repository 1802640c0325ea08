#include "drake_documents/documents.hpp"

#include <algorithm>
#include <array>
#include <span>

#include <common/assign_or_return.hpp>
#include <common/text.hpp>

namespace lumenook_desktop_lib::drake_documents {

namespace fs = std::filesystem;
namespace text = lumenook::common::text;
using platform::FsErrorKind;

namespace {

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

DocumentReadFailure read_failure(const platform::FsError& error) {
    return error.kind == FsErrorKind::PermissionDenied ? DocumentReadFailure::PermissionDenied
                                                       : DocumentReadFailure::Unreadable;
}

// A file gone since the check, or never reachable, leaves nothing inside the roots to read.
DocumentReadFailure open_failure(const platform::FsError& error) {
    return error.kind == FsErrorKind::NotFound ? DocumentReadFailure::Outside : read_failure(error);
}

}  // namespace

bool is_drake_document(const fs::path& file) {
    const fs::path name = file.filename();
    if (!name.native().empty() && name.native().front() == '.') return false;
    const auto name_text = platform::unicode_text(name);
    if (!name_text) return true;
    if (equals_ascii_case_insensitive(*name_text, "thumbs.db") || equals_ascii_case_insensitive(*name_text, "desktop.ini"))
        return false;
    const auto dot = name_text->rfind('.');
    if (dot == std::string::npos || dot == 0) return true;
    const std::string extension = text::to_lowercase(std::string_view(*name_text).substr(dot + 1));
    for (std::string_view refused : {"di5", "li5", "ei5", "dat", "ddmpsp"}) {
        if (extension == refused) return false;
    }
    return true;
}

std::optional<std::string> last_component_text(const fs::path& path) {
    // As a path's "file name": trailing separators and "." components do not count; ".." and a root
    // have none.
    std::optional<fs::path> last;
    for (const auto& component : path.relative_path()) {
        if (component.empty() || component == ".") continue;
        last = component;
    }
    if (!last || *last == "..") return std::nullopt;
    return platform::unicode_text(*last);
}

DrakeDocumentsListing list_drake_documents(platform::FileSystem& fs, const std::vector<RequestedFolder>& folders) {
    DrakeDocumentsListing out;
    for (const auto& folder : folders) {
        const std::string label = last_component_text(folder.requested).value_or("documents");
        std::vector<DrakeDocumentEntry> files;
        auto walk = walk_folder_tree(fs, folder.listed, folder.requested, [&](const WalkEntry& step) {
            if (step.entry.kind == platform::EntryKind::Folder) return WalkStep::Enter;
            if (is_drake_document(step.entry.name)) {
                std::string relative = platform::path_text(step.relative);
                std::replace(relative.begin(), relative.end(), '\\', '/');
                files.push_back({platform::path_text(folder.requested / step.relative), label + "/" + relative});
            }
            return WalkStep::Next;
        });
        out.errors.insert(out.errors.end(), std::make_move_iterator(walk.errors.begin()),
                          std::make_move_iterator(walk.errors.end()));
        out.files.insert(out.files.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
        out.truncated = out.truncated || walk.truncated;
        out.entries_visited += walk.entries_visited;
    }
    std::stable_sort(out.files.begin(), out.files.end(),
                     [](const DrakeDocumentEntry& a, const DrakeDocumentEntry& b) { return a.relative_path < b.relative_path; });
    out.files.erase(std::unique(out.files.begin(), out.files.end(),
                                [](const DrakeDocumentEntry& a, const DrakeDocumentEntry& b) {
                                    return a.relative_path == b.relative_path;
                                }),
                    out.files.end());
    return out;
}

std::string_view document_read_message(DocumentReadFailure failure) {
    switch (failure) {
        case DocumentReadFailure::Outside: return "That file is outside the configured Drake roots.";
        case DocumentReadFailure::TooLarge: return "That file is too large to import.";
        case DocumentReadFailure::PermissionDenied: return "Lumenook does not have permission to read that file.";
        case DocumentReadFailure::NotADocument:
            return "That file is one of Drake's own, not a client document, so it was not read.";
        case DocumentReadFailure::Unreadable: break;
    }
    return "That file could not be read.";
}

namespace {

bool starts_with_a_root(const fs::path& canonical, const std::vector<fs::path>& roots) {
    return std::any_of(roots.begin(), roots.end(),
                       [&](const fs::path& root) { return platform::path_starts_with(canonical, root); });
}

}  // namespace

std::optional<fs::path> canonical_inside_drake_roots(platform::FileSystem& fs, const fs::path& path,
                                                    const std::vector<fs::path>& roots) {
    auto canonical = fs.canonical(path);
    if (!canonical || !starts_with_a_root(*canonical, roots)) return std::nullopt;
    return std::move(*canonical);
}

tl::expected<DrakeDocumentContent, DocumentReadFailure> read_drake_document(platform::FileSystem& fs,
                                                                            const fs::path& path,
                                                                            std::string relative_path,
                                                                            const std::vector<fs::path>& roots) {
    if (!is_drake_document(path)) return tl::unexpected(DocumentReadFailure::NotADocument);
    LUMENOOK_ASSIGN_OR_RETURN(const auto file, fs.open_read(path), open_failure);
    const auto opened = file->final_path();
    if (!opened || !starts_with_a_root(*opened, roots)) return tl::unexpected(DocumentReadFailure::Outside);
    if (!is_drake_document(*opened)) return tl::unexpected(DocumentReadFailure::NotADocument);
    LUMENOOK_ASSIGN_OR_RETURN(const auto metadata, file->metadata(), read_failure);
    if (metadata.kind != platform::FileKind::File) return tl::unexpected(DocumentReadFailure::Unreadable);
    if (metadata.size > kMaxDocumentBytes) return tl::unexpected(DocumentReadFailure::TooLarge);

    DrakeDocumentContent out;
    out.name = last_component_text(path).value_or("document");
    out.relative_path = std::move(relative_path);
    // The size is only a hint: the file may change while it is read, and the bound holds regardless.
    out.bytes.resize(static_cast<std::size_t>(metadata.size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == out.bytes.size()) {
            if (filled > kMaxDocumentBytes) return tl::unexpected(DocumentReadFailure::TooLarge);
            out.bytes.resize(std::min<std::size_t>(filled * 2 + 4096, kMaxDocumentBytes + 1));
        }
        LUMENOOK_ASSIGN_OR_RETURN(const std::size_t n, file->read(std::as_writable_bytes(std::span(out.bytes)).subspan(filled)),
                                  read_failure);
        if (n == 0) break;
        filled += n;
    }
    if (filled > kMaxDocumentBytes) return tl::unexpected(DocumentReadFailure::TooLarge);
    out.bytes.resize(filled);
    return out;
}

}  // namespace lumenook_desktop_lib::drake_documents
