#include "platform/plugins/streams.hpp"

#include <common/base64.hpp>
#include <common/random.hpp>
#include <fmt/format.h>

namespace lumenook_desktop_lib::platform::plugins {
namespace fs = std::filesystem;

// ---- files ----

FileWriter::FileWriter(fs::path target, fs::path written, std::FILE* file)
    : target_(std::move(target)), written_(std::move(written)), file_(file) {}

tl::expected<std::shared_ptr<FileWriter>, std::string> FileWriter::open(const fs::path& target, bool append) {
    const fs::path written =
        append ? target : target.parent_path() / (target.filename().string() + ".part-" + lumenook::common::random_hex(6));
    std::FILE* file = std::fopen(written.string().c_str(), append ? "ab" : "wb");
    if (!file) return tl::unexpected(fmt::format("failed to open {}", target.string()));
    return std::shared_ptr<FileWriter>(new FileWriter(target, written, file));
}

FileWriter::~FileWriter() {
    std::lock_guard lock(mu_);
    discard();
}

void FileWriter::discard() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    if (written_ != target_) {
        std::error_code ec;
        fs::remove(written_, ec);
    }
}

tl::expected<std::size_t, std::string> FileWriter::write(std::string_view bytes) {
    std::lock_guard lock(mu_);
    if (!file_) return tl::unexpected(fmt::format("{} is closed", target_.string()));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        return tl::unexpected(fmt::format("failed to write {}", target_.string()));
    }
    return bytes.size();
}

tl::expected<void, std::string> FileWriter::commit() {
    std::lock_guard lock(mu_);
    if (!file_) return tl::unexpected(fmt::format("{} is closed", target_.string()));
    const bool flushed = std::fflush(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    std::error_code ec;
    if (!flushed || !closed) {
        if (written_ != target_) fs::remove(written_, ec);
        return tl::unexpected(fmt::format("failed to write {}", target_.string()));
    }
    if (written_ == target_) return {};
    fs::rename(written_, target_, ec);
    if (ec) {
        fs::remove(written_, ec);
        return tl::unexpected(fmt::format("failed to write {}: {}", target_.string(), ec.message()));
    }
    return {};
}

// ---- HTTP answers ----

bool FetchStream::run(lumenook::common::HttpClient& http, lumenook::common::HttpRequest request,
                      std::shared_ptr<InvokeResponder> head) {
    const std::string url = request.url;
    bool head_given = false;
    request.on_head = [&](const lumenook::common::HttpResponse& answer) {
        head_given = true;
        Json headers = Json::array();
        for (const auto& [name, value] : answer.headers) headers.push_back(Json::array({name, value}));
        head->resolve(Json{{"rid", rid_}, {"status", answer.status}, {"url", url}, {"headers", std::move(headers)}});
        return true;
    };
    request.on_body = [this](std::string_view chunk) { return push(chunk); };
    request.abort_requested = [this] {
        std::lock_guard lock(mu_);
        return cancelled_;
    };
    auto answer = http.send(request);
    if (!answer) {
        // Before the head, the failure is fetch_send's answer; after it, the reader's.
        if (!head_given) head->reject(Json(answer.error().message));
        end(answer.error().message);
        return head_given;
    }
    end(std::nullopt);
    return head_given;
}

bool FetchStream::push(std::string_view chunk) {
    std::shared_ptr<InvokeResponder> reader;
    {
        std::unique_lock lock(mu_);
        room_.wait(lock, [&] { return cancelled_ || buffered_ < max_buffered_ || waiting_; });
        if (cancelled_) return false;
        if (waiting_) {
            reader = std::move(waiting_);
        } else {
            chunks_.emplace_back(chunk);
            buffered_ += chunk.size();
            return true;
        }
    }
    reader->resolve(Json(lumenook::common::base64_encode(chunk)));
    return true;
}

void FetchStream::end(std::optional<std::string> failure) {
    std::shared_ptr<InvokeResponder> reader;
    {
        std::lock_guard lock(mu_);
        ended_ = true;
        failure_ = std::move(failure);
        if (!waiting_) return;
        reader = std::move(waiting_);
        delivered_end_ = true;
    }
    if (failure_) reader->reject(Json(*failure_));
    else reader->resolve(nullptr);
}

void FetchStream::read(std::shared_ptr<InvokeResponder> responder) {
    std::optional<std::string> chunk;
    {
        std::lock_guard lock(mu_);
        if (cancelled_) return responder->reject(Json("fetch cancelled"));
        if (waiting_) return responder->reject(Json("a read of this body is already waiting"));
        if (!chunks_.empty()) {
            chunk = std::move(chunks_.front());
            chunks_.pop_front();
            buffered_ -= chunk->size();
        } else if (!ended_) {
            waiting_ = std::move(responder);
            return;
        } else {
            delivered_end_ = true;
        }
    }
    room_.notify_all();
    if (chunk) return responder->resolve(Json(lumenook::common::base64_encode(*chunk)));
    if (failure_) return responder->reject(Json(*failure_));
    responder->resolve(nullptr);
}

void FetchStream::cancel() {
    std::shared_ptr<InvokeResponder> reader;
    {
        std::lock_guard lock(mu_);
        cancelled_ = true;
        chunks_.clear();
        buffered_ = 0;
        reader = std::move(waiting_);
    }
    room_.notify_all();
    if (reader) reader->reject(Json("fetch cancelled"));
}

bool FetchStream::finished() const {
    std::lock_guard lock(mu_);
    return cancelled_ || delivered_end_;
}

}  // namespace lumenook_desktop_lib::platform::plugins
