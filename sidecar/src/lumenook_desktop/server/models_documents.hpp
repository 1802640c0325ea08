#pragma once
// Bodies and replies of the four Drake Documents routes. Requests are read as strictly as the other
// models; results always carry every field.
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/contracts/documents.hpp"
#include "lumenook_desktop/server/models.hpp"

namespace lumenook_desktop::server::models {

// DocumentsCabinet: "working", "archive" or "unknown".

using contracts::DocumentsSyncRequest;
Parsed<DocumentsSyncRequest> parse_documents_sync_request(const Json& body);

// The three requests that name only a platform.
struct DocumentsPlatformRequest {
    std::string platform = "drake_documents";
};
Parsed<DocumentsPlatformRequest> parse_documents_platform_request(const Json& body);

using contracts::PortalAccount;
OrderedJson to_json(const PortalAccount& account);

using contracts::PortalAccountsResult;
OrderedJson to_json(const PortalAccountsResult& result);

using contracts::DocumentsCloseResult;
OrderedJson to_json(const DocumentsCloseResult& result);

using contracts::PortalsSignInResult;
OrderedJson to_json(const PortalsSignInResult& result);

using contracts::FolderCopy;

using contracts::DocumentsSyncResult;
OrderedJson to_json(const DocumentsSyncResult& result);

}  // namespace lumenook_desktop::server::models
