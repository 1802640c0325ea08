#include "document_drop/persistence/batch_snapshot.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <span>

#include <common/json.hpp>

#include <fmt/format.h>

namespace lumenook_desktop_lib::document_drop::persistence {

namespace {

std::span<const std::string_view> vocabulary(BatchLifecycleState) { return kBatchLifecycleWords; }
std::span<const std::string_view> vocabulary(FileState) { return kFileStateWords; }
std::span<const std::string_view> vocabulary(FolderState) { return kFolderStateWords; }
std::span<const std::string_view> vocabulary(RetentionPolicy) { return kRetentionPolicyWords; }
std::span<const std::string_view> vocabulary(DestinationMode) { return kDestinationModeWords; }
std::span<const std::string_view> vocabulary(SyncIssueCode) { return kSyncIssueCodeWords; }
std::span<const std::string_view> vocabulary(SyncIssueAction) { return kSyncIssueActionWords; }

template <class E>
concept Vocabulary = requires(E e) { vocabulary(e); };

// ---- writing ----

class Writer {
public:
    explicit Writer(JsonSink& sink) : sink_(sink) {}

    void value(const std::string& v) { sink_.string(v); }
    void value(const Uuid& v) {
        const auto text = v.text();
        sink_.string(std::string_view(text.data(), text.size()));
    }
    void value(bool v) { sink_.boolean(v); }
    void value(std::int32_t v) { sink_.signed_number(v); }
    void value(std::int64_t v) { sink_.signed_number(v); }
    void value(std::uint16_t v) { sink_.unsigned_number(v); }
    void value(std::uint32_t v) { sink_.unsigned_number(v); }
    void value(std::uint64_t v) { sink_.unsigned_number(v); }
    template <Vocabulary E>
    void value(E v) { sink_.string(vocabulary(v)[static_cast<std::size_t>(v)]); }
    template <class T>
    void value(const std::vector<T>& items) {
        sink_.begin_array();
        for (const auto& item : items) value(item);
        sink_.end_array();
    }
    void value(const TenantScope& t) {
        sink_.begin_object();
        member("accountId", t.account_id);
        member("businessId", t.business_id);
        member("deviceId", t.device_id);
        sink_.end_object();
    }
    void value(const DestinationContext& d) {
        sink_.begin_object();
        member("mode", d.mode());
        if (const auto* existing = std::get_if<DestinationContext::ExistingClient>(&d.value)) {
            member("clientId", existing->client_id);
            member("taxYear", existing->tax_year);
            member("clientDisplayName", existing->client_display_name);
            member("clientEmail", existing->client_email);
        }
        sink_.end_object();
    }
    void value(const LogicalDocumentRef& r) {
        sink_.begin_object();
        member("logicalDocumentId", r.logical_document_id);
        member("checksumSha256", r.checksum_sha256);
        member("sizeBytes", r.size_bytes);
        member("mimeType", r.mime_type);
        sink_.end_object();
    }
    void value(const BatchLogicalDocument& d) {
        sink_.begin_object();
        member("logicalDocumentId", d.logical_document_id);
        member("fileState", d.file_state);
        member("logicalDocument", d.logical_document);
        sink_.end_object();
    }
    void value(const StoredDocumentAcknowledgement& s) {
        sink_.begin_object();
        member("sessionDocumentId", s.session_document_id);
        member("s3formsId", s.s3forms_id);
        member("s3Key", s.s3_key);
        sink_.end_object();
    }
    void value(const DocumentAcknowledgement& a) {
        sink_.begin_object();
        member("logicalDocumentId", a.logical_document_id);
        member("acknowledgedAt", a.acknowledged_at);
        member("storedDocuments", a.stored_documents);
        sink_.end_object();
    }
    void value(const NewClientDestinationEvidence& n) {
        sink_.begin_object();
        member("sessionId", n.session_id);
        member("clientId", n.client_id);
        member("finalizedAt", n.finalized_at);
        sink_.end_object();
    }
    void value(const ExistingClientDestinationEvidence& e) {
        sink_.begin_object();
        member("clientId", e.client_id);
        member("taxYear", e.tax_year);
        sink_.end_object();
    }
    void value(const SecureHandoffResult& h) {
        sink_.begin_object();
        member("secureHandoffComplete", h.secure_handoff_complete);
        member("destinationMode", h.destination_mode);
        member("correlationId", h.correlation_id);
        member("documentAcknowledgements", h.document_acknowledgements);
        member("newClientDestination", h.new_client_destination);
        member("existingClientDestination", h.existing_client_destination);
        member("reconciledAt", h.reconciled_at);
        member("failureReason", h.failure_reason);
        sink_.end_object();
    }
    void value(const BatchSyncIssue& i) {
        sink_.begin_object();
        member("code", i.code);
        member("httpStatus", i.http_status);
        member("acknowledgedCount", i.acknowledged_count);
        member("totalCount", i.total_count);
        member("allowedActions", i.allowed_actions);
        member("logicalDocumentId", i.logical_document_id);
        sink_.end_object();
    }
    void value(const BatchSnapshot& s) {
        sink_.begin_object();
        member("contractVersion", s.contract_version);
        member("localBatchId", s.local_batch_id);
        member("candidateGroupId", s.candidate_group_id);
        member("correlationId", s.correlation_id);
        member("shortBatchId", s.short_batch_id);
        member("tenant", s.tenant);
        member("lifecycleState", s.lifecycle_state);
        member("folderState", s.folder_state);
        member("destination", s.destination);
        member("effectiveRetentionPolicy", s.effective_retention_policy);
        member("sourceChannel", s.source_channel);
        member("logicalDocuments", s.logical_documents);
        member("secureHandoff", s.secure_handoff);
        member("serverSessionStatus", s.server_session_status);
        member("serverProcessingStatus", s.server_processing_status);
        member("lastReconciledAt", s.last_reconciled_at);
        member("syncIssue", s.sync_issue);
        member("revision", s.revision);
        sink_.end_object();
    }
    void value(const BatchMutationResponse& r) {
        sink_.begin_object();
        member("snapshot", r.snapshot);
        sink_.end_object();
    }
    void value(const MoveFilesBetweenBatchesResponse& r) {
        sink_.begin_object();
        member("sourceBatchId", r.source_batch_id);
        member("sourceRevision", r.source_revision);
        member("targetBatchId", r.target_batch_id);
        member("targetRevision", r.target_revision);
        member("sourceSnapshot", r.source_snapshot);
        member("targetSnapshot", r.target_snapshot);
        sink_.end_object();
    }

    template <class T>
    void member(std::string_view name, const T& v) {
        sink_.key(name);
        value(v);
    }
    // Omitted when absent; never written as null.
    template <class T>
    void member(std::string_view name, const std::optional<T>& v) {
        if (!v) return;
        member(name, *v);
    }

private:
    JsonSink& sink_;
};

// About what a snapshot's text takes: its batch members, then each document's.
std::size_t text_size_estimate(const BatchSnapshot& snapshot) { return 640 + 256 * snapshot.logical_documents.size(); }

template <class T>
void write_text(const T& record, std::string& out) {
    JsonTextSink sink(out);
    Writer(sink).value(record);
}

template <class T>
Json write_json(const T& record) {
    JsonValueSink sink;
    Writer(sink).value(record);
    return sink.take();
}

// ---- reading ----

ReadResult read(const Json& v, std::string_view m, std::string& out) { return read_json_string(v, m, out); }
ReadResult read(const Json& v, std::string_view m, bool& out) { return read_json_bool(v, m, out); }
ReadResult read(const Json& v, std::string_view m, Uuid& out) {
    std::string text;
    if (auto r = read_json_string(v, m, text); !r) return r;
    auto id = parse_uuid(text);
    if (!id) return tl::unexpected(fmt::format("invalid `{}`: {}", m, id.error()));
    out = std::move(*id);
    return {};
}
template <class Int>
    requires std::is_signed_v<Int>
ReadResult read(const Json& v, std::string_view m, Int& out) {
    std::int64_t wide = 0;
    if (auto r = read_json_signed(v, m, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max(), wide); !r)
        return r;
    out = static_cast<Int>(wide);
    return {};
}
template <class UInt>
    requires(std::is_unsigned_v<UInt> && !std::is_same_v<UInt, bool>)
ReadResult read(const Json& v, std::string_view m, UInt& out) {
    std::uint64_t wide = 0;
    if (auto r = read_json_unsigned(v, m, std::numeric_limits<UInt>::max(), wide); !r) return r;
    out = static_cast<UInt>(wide);
    return {};
}
template <Vocabulary E>
ReadResult read(const Json& v, std::string_view m, E& out) {
    std::string word;
    if (auto r = read_json_string(v, m, word); !r) return r;
    const auto words = vocabulary(E{});
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == word) {
            out = static_cast<E>(i);
            return {};
        }
    }
    std::string expected;
    for (const auto w : words) expected += (expected.empty() ? "`" : ", `") + std::string(w) + "`";
    return tl::unexpected(fmt::format("unknown variant `{}` for `{}`, expected one of {}", word, m, expected));
}

ReadResult read(const Json& v, std::string_view m, TenantScope& out);
ReadResult read(const Json& v, std::string_view m, DestinationContext& out);
ReadResult read(const Json& v, std::string_view m, LogicalDocumentRef& out);
ReadResult read(const Json& v, std::string_view m, BatchLogicalDocument& out);
ReadResult read(const Json& v, std::string_view m, StoredDocumentAcknowledgement& out);
ReadResult read(const Json& v, std::string_view m, DocumentAcknowledgement& out);
ReadResult read(const Json& v, std::string_view m, NewClientDestinationEvidence& out);
ReadResult read(const Json& v, std::string_view m, ExistingClientDestinationEvidence& out);
ReadResult read(const Json& v, std::string_view m, SecureHandoffResult& out);
ReadResult read(const Json& v, std::string_view m, BatchSyncIssue& out);
ReadResult read(const Json& v, std::string_view m, BatchSnapshot& out);

template <class T>
ReadResult read(const Json& v, std::string_view m, std::vector<T>& out) {
    if (!v.is_array()) return tl::unexpected(fmt::format("invalid type for `{}`, expected a sequence", m));
    out.clear();
    for (const auto& item : v) {
        T element{};
        if (auto r = read(item, m, element); !r) return r;
        out.push_back(std::move(element));
    }
    return {};
}

// Binds a record reader to its members.
class Fields {
public:
    Fields(RecordReader reader) : reader_(std::move(reader)) {}
    template <class T>
    ReadResult required(std::string_view name, T& out) const {
        const Json* v = reader_.find(name);
        if (!v) return tl::unexpected(reader_.missing(name));
        return read(*v, name, out);
    }
    template <class T>
    ReadResult optional(std::string_view name, std::optional<T>& out) const {
        const Json* v = reader_.find(name);
        out.reset();
        if (!v || v->is_null()) return {};
        T value{};
        if (auto r = read(*v, name, value); !r) return r;
        out = std::move(value);
        return {};
    }

private:
    RecordReader reader_;
};

tl::expected<Fields, std::string> fields(const Json& v, std::string_view record, std::vector<std::string_view> names) {
    auto reader = RecordReader::open(v, record, std::move(names));
    if (!reader) return tl::unexpected(reader.error());
    return Fields(std::move(*reader));
}

// Runs the reads in order and stops at the first failure.
ReadResult all(std::initializer_list<std::function<ReadResult()>> steps) {
    for (const auto& step : steps)
        if (auto r = step(); !r) return r;
    return {};
}

#define OPEN_FIELDS(var, value, record, ...)                    \
    auto var##_opened = fields(value, record, {__VA_ARGS__});   \
    if (!var##_opened) return tl::unexpected(var##_opened.error()); \
    const Fields& var = *var##_opened

ReadResult read(const Json& v, std::string_view, TenantScope& out) {
    OPEN_FIELDS(f, v, "struct TenantScope", "accountId", "businessId", "deviceId");
    return all({[&] { return f.required("accountId", out.account_id); },
                [&] { return f.required("businessId", out.business_id); },
                [&] { return f.required("deviceId", out.device_id); }});
}

ReadResult read(const Json& v, std::string_view, DestinationContext& out) {
    auto d = deserialize_destination_context(v);
    if (!d) return tl::unexpected(d.error());
    out = std::move(*d);
    return {};
}

ReadResult read(const Json& v, std::string_view, LogicalDocumentRef& out) {
    OPEN_FIELDS(f, v, "struct LogicalDocumentRef", "logicalDocumentId", "checksumSha256", "sizeBytes", "mimeType");
    return all({[&] { return f.required("logicalDocumentId", out.logical_document_id); },
                [&] { return f.required("checksumSha256", out.checksum_sha256); },
                [&] { return f.required("sizeBytes", out.size_bytes); },
                [&] { return f.optional("mimeType", out.mime_type); }});
}

ReadResult read(const Json& v, std::string_view, BatchLogicalDocument& out) {
    OPEN_FIELDS(f, v, "struct BatchLogicalDocument", "logicalDocumentId", "fileState", "logicalDocument");
    return all({[&] { return f.required("logicalDocumentId", out.logical_document_id); },
                [&] { return f.required("fileState", out.file_state); },
                [&] { return f.optional("logicalDocument", out.logical_document); }});
}

ReadResult read(const Json& v, std::string_view, StoredDocumentAcknowledgement& out) {
    OPEN_FIELDS(f, v, "struct StoredDocumentAcknowledgement", "sessionDocumentId", "s3formsId", "s3Key");
    return all({[&] { return f.required("sessionDocumentId", out.session_document_id); },
                [&] { return f.optional("s3formsId", out.s3forms_id); },
                [&] { return f.optional("s3Key", out.s3_key); }});
}

ReadResult read(const Json& v, std::string_view, DocumentAcknowledgement& out) {
    OPEN_FIELDS(f, v, "struct DocumentAcknowledgement", "logicalDocumentId", "acknowledgedAt", "storedDocuments");
    return all({[&] { return f.required("logicalDocumentId", out.logical_document_id); },
                [&] { return f.required("acknowledgedAt", out.acknowledged_at); },
                [&] { return f.required("storedDocuments", out.stored_documents); }});
}

ReadResult read(const Json& v, std::string_view, NewClientDestinationEvidence& out) {
    OPEN_FIELDS(f, v, "struct NewClientDestinationEvidence", "sessionId", "clientId", "finalizedAt");
    return all({[&] { return f.required("sessionId", out.session_id); },
                [&] { return f.required("clientId", out.client_id); },
                [&] { return f.required("finalizedAt", out.finalized_at); }});
}

ReadResult read(const Json& v, std::string_view, ExistingClientDestinationEvidence& out) {
    OPEN_FIELDS(f, v, "struct ExistingClientDestinationEvidence", "clientId", "taxYear");
    return all({[&] { return f.required("clientId", out.client_id); },
                [&] { return f.required("taxYear", out.tax_year); }});
}

ReadResult read(const Json& v, std::string_view, SecureHandoffResult& out) {
    OPEN_FIELDS(f, v, "struct SecureHandoffResult", "secureHandoffComplete", "destinationMode", "correlationId",
                "documentAcknowledgements", "newClientDestination", "existingClientDestination", "reconciledAt",
                "failureReason");
    return all({[&] { return f.required("secureHandoffComplete", out.secure_handoff_complete); },
                [&] { return f.required("destinationMode", out.destination_mode); },
                [&] { return f.required("correlationId", out.correlation_id); },
                [&] { return f.required("documentAcknowledgements", out.document_acknowledgements); },
                [&] { return f.optional("newClientDestination", out.new_client_destination); },
                [&] { return f.optional("existingClientDestination", out.existing_client_destination); },
                [&] { return f.optional("reconciledAt", out.reconciled_at); },
                [&] { return f.optional("failureReason", out.failure_reason); }});
}

ReadResult read(const Json& v, std::string_view, BatchSyncIssue& out) {
    OPEN_FIELDS(f, v, "struct BatchSyncIssue", "code", "httpStatus", "acknowledgedCount", "totalCount",
                "allowedActions", "logicalDocumentId");
    return all({[&] { return f.required("code", out.code); },
                [&] { return f.optional("httpStatus", out.http_status); },
                [&] { return f.required("acknowledgedCount", out.acknowledged_count); },
                [&] { return f.required("totalCount", out.total_count); },
                [&] { return f.required("allowedActions", out.allowed_actions); },
                [&] { return f.optional("logicalDocumentId", out.logical_document_id); }});
}

ReadResult read(const Json& v, std::string_view, BatchSnapshot& out) {
    OPEN_FIELDS(f, v, "struct BatchSnapshot", "contractVersion", "localBatchId", "candidateGroupId", "correlationId",
                "shortBatchId", "tenant", "lifecycleState", "folderState", "destination", "effectiveRetentionPolicy",
                "sourceChannel", "logicalDocuments", "secureHandoff", "serverSessionStatus", "serverProcessingStatus",
                "lastReconciledAt", "syncIssue", "revision");
    return all({[&] { return f.required("contractVersion", out.contract_version); },
                [&] { return f.required("localBatchId", out.local_batch_id); },
                [&] { return f.required("candidateGroupId", out.candidate_group_id); },
                [&] { return f.required("correlationId", out.correlation_id); },
                [&] { return f.optional("shortBatchId", out.short_batch_id); },
                [&] { return f.required("tenant", out.tenant); },
                [&] { return f.required("lifecycleState", out.lifecycle_state); },
                [&] { return f.optional("folderState", out.folder_state); },
                [&] { return f.required("destination", out.destination); },
                [&] { return f.required("effectiveRetentionPolicy", out.effective_retention_policy); },
                [&] { return f.optional("sourceChannel", out.source_channel); },
                [&] { return f.required("logicalDocuments", out.logical_documents); },
                [&] { return f.optional("secureHandoff", out.secure_handoff); },
                [&] { return f.optional("serverSessionStatus", out.server_session_status); },
                [&] { return f.optional("serverProcessingStatus", out.server_processing_status); },
                [&] { return f.optional("lastReconciledAt", out.last_reconciled_at); },
                [&] { return f.optional("syncIssue", out.sync_issue); },
                [&] { return f.required("revision", out.revision); }});
}

template <class T>
tl::expected<T, std::string> read_top(const Json& value) {
    T record{};
    if (auto r = read(value, "", record); !r) return tl::unexpected(r.error());
    return record;
}

}  // namespace

void write_batch_snapshot(JsonSink& sink, const BatchSnapshot& snapshot) { Writer(sink).value(snapshot); }
void serialize_batch_snapshot(const BatchSnapshot& snapshot, std::string& out) {
    // Snapshots appended one by one to one text: the room grows at least twofold, since reserving just
    // enough each time would copy the whole text again for every snapshot.
    const auto needed = out.size() + text_size_estimate(snapshot);
    if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
    write_text(snapshot, out);
}
void serialize_batch_snapshots(const std::vector<BatchSnapshot>& snapshots, std::string& out) {
    // The room for the whole listing at once: growing a text of megabytes step by step copies it
    // several times over, into fresh memory each time.
    std::size_t needed = out.size() + 2;
    for (const auto& snapshot : snapshots) needed += text_size_estimate(snapshot) + 1;
    out.reserve(needed);
    JsonTextSink sink(out);
    Writer writer(sink);
    writer.value(snapshots);
}
void serialize_batch_mutation_response(const BatchMutationResponse& response, std::string& out) {
    write_text(response, out);
}
void serialize_move_files_response(const MoveFilesBetweenBatchesResponse& response, std::string& out) {
    write_text(response, out);
}
Json batch_snapshot_to_value(const BatchSnapshot& snapshot) { return write_json(snapshot); }
Json batch_mutation_response_to_value(const BatchMutationResponse& response) { return write_json(response); }
Json move_files_response_to_value(const MoveFilesBetweenBatchesResponse& response) { return write_json(response); }

tl::expected<BatchSnapshot, std::string> batch_snapshot_from_value(Json value) { return read_top<BatchSnapshot>(value); }

tl::expected<DocumentAcknowledgement, std::string> document_acknowledgement_from_value(const Json& value) {
    return read_top<DocumentAcknowledgement>(value);
}

tl::expected<BatchMutationResponse, std::string> batch_mutation_response_from_value(Json value) {
    auto f = fields(value, "struct BatchMutationResponse", {"snapshot"});
    if (!f) return tl::unexpected(f.error());
    BatchMutationResponse response;
    if (auto r = f->required("snapshot", response.snapshot); !r) return tl::unexpected(r.error());
    return response;
}

tl::expected<MoveFilesBetweenBatchesResponse, std::string> move_files_response_from_value(Json value) {
    auto f = fields(value, "struct MoveFilesBetweenBatchesResponse",
                    {"sourceBatchId", "sourceRevision", "targetBatchId", "targetRevision", "sourceSnapshot",
                     "targetSnapshot"});
    if (!f) return tl::unexpected(f.error());
    MoveFilesBetweenBatchesResponse r;
    if (auto done = all({[&] { return f->required("sourceBatchId", r.source_batch_id); },
                         [&] { return f->required("sourceRevision", r.source_revision); },
                         [&] { return f->required("targetBatchId", r.target_batch_id); },
                         [&] { return f->required("targetRevision", r.target_revision); },
                         [&] { return f->required("sourceSnapshot", r.source_snapshot); },
                         [&] { return f->required("targetSnapshot", r.target_snapshot); }});
        !done)
        return tl::unexpected(done.error());
    return r;
}

tl::expected<DestinationContext, std::string> deserialize_destination_context(const Json& value) {
    DestinationMode mode{};
    if (value.is_array()) {
        if (value.empty()) return tl::unexpected(std::string("missing field `mode` in DestinationContext"));
        if (auto r = read(value[0], "mode", mode); !r) return tl::unexpected(r.error());
    } else if (value.is_object()) {
        auto it = value.find("mode");
        if (it == value.end()) return tl::unexpected(std::string("missing field `mode` in DestinationContext"));
        if (auto r = read(*it, "mode", mode); !r) return tl::unexpected(r.error());
    } else {
        return tl::unexpected(fmt::format("invalid type: {}, expected DestinationContext",
                                          lumenook::common::json_type_name(value)));
    }
    switch (mode) {
        case DestinationMode::Unassigned: return DestinationContext{DestinationContext::Unassigned{}};
        case DestinationMode::NewClient: return DestinationContext{DestinationContext::NewClient{}};
        case DestinationMode::ExistingClient: break;
    }
    // The variant's members: the object without `mode`, or the array's remaining elements.
    Json rest = value;
    if (rest.is_object()) rest.erase("mode");
    else rest.erase(rest.begin());
    auto f = fields(rest, "struct variant DestinationContext::ExistingClient",
                    {"clientId", "taxYear", "clientDisplayName", "clientEmail"});
    if (!f) return tl::unexpected(f.error());
    DestinationContext::ExistingClient existing;
    if (auto done = all({[&] { return f->required("clientId", existing.client_id); },
                         [&] { return f->required("taxYear", existing.tax_year); },
                         [&] { return f->optional("clientDisplayName", existing.client_display_name); },
                         [&] { return f->optional("clientEmail", existing.client_email); }});
        !done)
        return tl::unexpected(done.error());
    return DestinationContext{std::move(existing)};
}

}  // namespace lumenook_desktop_lib::document_drop::persistence
