#include "drake_documents/walk.hpp"

#include <utility>

#include <fmt/format.h>

namespace lumenook_desktop_lib::drake_documents {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::FsErrorKind;

std::string drake_io_error_reason(const platform::FsError& error) {
    switch (error.kind) {
        case FsErrorKind::NotFound: return "Not found";
        case FsErrorKind::PermissionDenied: return "Permission denied";
        case FsErrorKind::Other:
        case FsErrorKind::NoSpace: break;
    }
    return fmt::format("Could not be read ({})", error.description);
}

DrakeDocumentError document_error(const fs::path& path, const platform::FsError& error) {
    return {platform::path_text(path), drake_io_error_reason(error)};
}

bool is_folder_following_links(platform::FileSystem& fs, const fs::path& folder, const platform::FolderEntry& entry) {
    if (!entry.reparse_point && entry.kind != EntryKind::Link) return entry.kind == EntryKind::Folder;
    auto target = fs.metadata(folder / entry.name, platform::Links::Follow);
    return target && target->kind == platform::FileKind::Folder;
}

WalkOutcome walk_folder_tree(platform::FileSystem& fs, const fs::path& listed, const fs::path& reported,
                             const std::function<WalkStep(const WalkEntry&)>& visit) {
    struct Pending {
        fs::path relative;
        int depth;
    };
    WalkOutcome out;
    std::vector<Pending> stack{{fs::path(), 0}};
    while (!stack.empty()) {
        Pending folder = std::move(stack.back());
        stack.pop_back();
        const fs::path reported_folder = folder.relative.empty() ? reported : reported / folder.relative;
        auto listing = fs.list_folder(folder.relative.empty() ? listed : listed / folder.relative);
        if (!listing) {
            out.errors.push_back(document_error(reported_folder, listing.error()));
            continue;
        }
        while (auto next = (*listing)->next()) {
            if (!*next) {
                out.errors.push_back(document_error(reported_folder, next->error()));
                continue;
            }
            const platform::FolderEntry& entry = **next;
            if (++out.entries_visited > kMaxWalkEntries) {
                out.truncated = true;
                return out;
            }
            if (entry.reparse_point) continue;
            const int depth = folder.depth + 1;
            if (entry.kind == EntryKind::Folder && depth > kMaxWalkDepth) {
                out.truncated = true;
                continue;
            }
            WalkEntry step{entry, folder.relative / entry.name, depth};
            switch (visit(step)) {
                case WalkStep::Stop: return out;
                case WalkStep::Enter:
                    if (entry.kind == EntryKind::Folder) stack.push_back({std::move(step.relative), depth});
                    break;
                case WalkStep::Next: break;
            }
        }
    }
    return out;
}

}  // namespace lumenook_desktop_lib::drake_documents
