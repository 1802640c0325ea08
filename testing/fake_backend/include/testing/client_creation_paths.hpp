#pragma once
// The paths of the client-creation page's imports: the integration accounts and their on/off
// sessions, the archive of Drake clients already imported, staging one file ("uploads", multipart)
// and the client-creation batches with their follow-up. Requests need a web user's token (WebPaths).
//
// Scripting: a staged file's outcome by its file name (stored, failed, or one stored and one failed
// member), a batch that never ends, match keys already in the archive. Tests that run the stand-in as
// a program script the same through POST "/testing/client-creation" (see the .cpp) and read what
// arrived through GET "/testing/client-creation".
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_backend.hpp"
#include "testing/web_paths.hpp"

namespace lumenook::testing {

enum class UploadOutcome { Stored, Failed, SomeFailed };

struct StagedUpload {
    std::string upload_id;
    std::string filename;
    std::string content_type;
    std::string body;
    bool with_password = false;
};

class ClientCreationPaths {
public:
    ClientCreationPaths(FakeBackend& backend, WebPaths& web);

    void set_upload_outcome(const std::string& filename, UploadOutcome outcome);
    // Batches submitted from now on answer "running" on every follow-up.
    void set_batches_never_end(bool never);
    void add_archived_import(const std::string& match_key);
    // Switches an integration source's session on or off as the settings page would ("drake-documents").
    void set_connected(const std::string& session_path, bool on);
    // Integration sources whose session is on, by session path ("drake-documents").
    std::set<std::string> connected_sources() const;

    std::vector<StagedUpload> uploads() const;
    std::vector<nlohmann::json> batches() const;  // the batch requests in arrival order

    // Staged files, batches, the import archive and the switched-on sources, as JSON, and back:
    // restore() replaces them (the scripted outcomes stay as set).
    nlohmann::json snapshot() const;
    void restore(const nlohmann::json& state);

private:
    FakeBackend& backend_;
    WebPaths& web_;
    std::map<std::string, UploadOutcome> outcomes_;
    bool never_end_ = false;
    std::vector<std::string> archive_;
    std::set<std::string> connected_;
    std::vector<StagedUpload> uploads_;
    int next_upload_ = 1;
    struct Batch {
        std::string id;
        nlohmann::json request;
        bool never_ends = false;
        int reads = 0;
    };
    std::vector<Batch> batches_;
};

}  // namespace lumenook::testing
