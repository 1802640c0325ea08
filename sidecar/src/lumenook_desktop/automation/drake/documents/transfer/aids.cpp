#include "lumenook_desktop/automation/drake/documents/transfer/aids.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

const char* reason_text(FolderReason reason) {
    switch (reason) {
        case FolderReason::documents_to_preparer: return "documents-to-preparer";
        case FolderReason::year_folder: return "year-folder";
        case FolderReason::nested_year_folder: return "nested-year-folder";
        case FolderReason::saved_path: return "saved-path";
        case FolderReason::descendant: return "descendant";
        case FolderReason::other_year_folder: return "other-year-folder";
        case FolderReason::no_rule_matched: return "no-rule-matched";
        case FolderReason::unreadable: return "unreadable";
        case FolderReason::depth_cap: return "depth-cap";
        case FolderReason::folder_cap: return "folder-cap";
    }
    return "unreadable";
}

bool in_scope(FolderReason reason) {
    switch (reason) {
        case FolderReason::documents_to_preparer:
        case FolderReason::year_folder:
        case FolderReason::nested_year_folder:
        case FolderReason::saved_path:
        case FolderReason::descendant: return true;
        default: return false;
    }
}

}  // namespace lumenook_desktop::automation::drake::documents::transfer
