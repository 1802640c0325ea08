#include "lumenook_desktop/server/models_documents.hpp"

namespace lumenook_desktop::server::models {

Parsed<DocumentsSyncRequest> parse_documents_sync_request(const Json& body) {
    FieldErrors errors;
    FieldReader r(body, Json::array({"body"}), errors);
    DocumentsSyncRequest out;
    out.platform = r.text_or({"platform"}, "drake_documents");
    out.match_key = r.text({"match_key"});
    out.portal_name = r.text_or_null({"portal_name"});
    out.portal_last_four = r.text_or_null({"portal_last_four"});
    out.restart_documents = r.boolean_or({"restart_documents"}, false);
    out.tax_year = r.integer_or_null({"tax_year"});
    out.extra_folder_paths = r.text_list_list_or_empty({"extra_folder_paths"});
    out.archive_path = r.text_list_or_empty({"archive_path"});
    return finish(std::move(out), errors);
}

Parsed<DocumentsPlatformRequest> parse_documents_platform_request(const Json& body) {
    FieldErrors errors;
    FieldReader r(body, Json::array({"body"}), errors);
    DocumentsPlatformRequest out;
    out.platform = r.text_or({"platform"}, "drake_documents");
    return finish(std::move(out), errors);
}

OrderedJson to_json(const PortalAccount& v) {
    OrderedJson j;
    j["name"] = v.name;
    j["username"] = v.username;
    j["folder_size_kb"] = v.folder_size_kb;
    j["email"] = v.email;
    j["accessed"] = v.accessed;
    return j;
}

OrderedJson to_json(const PortalAccountsResult& v) {
    OrderedJson j;
    j["success"] = v.success;
    j["accounts"] = OrderedJson::array();
    for (const auto& a : v.accounts) j["accounts"].push_back(to_json(a));
    j["portals_signed_out"] = v.portals_signed_out;
    j["cabinet"] = v.cabinet;
    j["archive_root"] = v.archive_root ? OrderedJson(*v.archive_root) : OrderedJson(nullptr);
    j["cabinet_mismatch"] = v.cabinet_mismatch;
    j["message"] = v.message;
    return j;
}

OrderedJson to_json(const DocumentsCloseResult& v) {
    OrderedJson j;
    j["success"] = v.success;
    j["was_open"] = v.was_open;
    j["message"] = v.message;
    return j;
}

OrderedJson to_json(const PortalsSignInResult& v) {
    OrderedJson j;
    j["success"] = v.success;
    j["sign_in_visible"] = v.sign_in_visible;
    j["message"] = v.message;
    return j;
}

OrderedJson to_json(const DocumentsSyncResult& v) {
    OrderedJson j;
    j["success"] = v.success;
    j["file_paths"] = v.file_paths;
    j["attached_account"] = v.attached_account ? to_json(*v.attached_account) : OrderedJson(nullptr);
    j["requires_manual_attach"] = v.requires_manual_attach;
    j["portals_signed_out"] = v.portals_signed_out;
    j["skipped_already_present"] = v.skipped_already_present;
    j["remaining"] = v.remaining;
    j["folders_visited"] = OrderedJson::array();
    for (const auto& f : v.folders_visited) {
        OrderedJson fj;
        fj["path"] = f.path;
        fj["reason"] = f.reason;
        fj["in_scope"] = f.in_scope;
        fj["copied"] = f.copied;
        fj["skipped_already_present"] = f.skipped_already_present;
        fj["error"] = f.error;
        j["folders_visited"].push_back(std::move(fj));
    }
    j["collisions"] = v.collisions;
    j["cabinet"] = v.cabinet;
    j["cabinet_mismatch"] = v.cabinet_mismatch;
    j["message"] = v.message;
    return j;
}

}  // namespace lumenook_desktop::server::models
