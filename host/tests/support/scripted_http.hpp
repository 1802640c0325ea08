#pragma once
// An HttpClient for host tests: answers scripted per path (in order, one answer per request), and
// passes every other request to the real client. Every request is recorded.
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <common/http_client.hpp>

namespace lumenook_desktop_lib::test_support {

class ScriptedHttpClient final : public lumenook::common::HttpClient {
public:
    using Answer = tl::expected<lumenook::common::HttpResponse, lumenook::common::HttpError>;

    explicit ScriptedHttpClient(std::shared_ptr<lumenook::common::HttpClient> real = lumenook::common::make_curl_http_client())
        : real_(std::move(real)) {}

    // The next request whose URL ends with `path` gets `answer` instead of going out.
    void script(const std::string& path, Answer answer) {
        std::lock_guard lock(mu_);
        scripts_[path].push_back(std::move(answer));
    }
    static Answer status(int code, std::string body = "{}") { return lumenook::common::HttpResponse{code, {}, std::move(body)}; }
    static Answer timeout() {
        return tl::unexpected(lumenook::common::HttpError{lumenook::common::HttpErrorKind::Timeout, "Timeout was reached"});
    }

    std::vector<lumenook::common::HttpRequest> requests() const {
        std::lock_guard lock(mu_);
        return requests_;
    }

    Answer send(const lumenook::common::HttpRequest& request) override {
        std::optional<Answer> scripted;
        {
            std::lock_guard lock(mu_);
            requests_.push_back(request);
            for (auto& [path, answers] : scripts_) {
                if (!answers.empty() && request.url.ends_with(path)) {
                    scripted = std::move(answers.front());
                    answers.pop_front();
                    break;
                }
            }
        }
        if (scripted) return deliver(request, std::move(*scripted));
        return real_->send(request);
    }

private:
    // A scripted answer reaches the streaming callbacks as a real transfer's would, in one chunk.
    static Answer deliver(const lumenook::common::HttpRequest& request, Answer answer) {
        if (!answer) return answer;
        const auto aborted = tl::unexpected(lumenook::common::HttpError{lumenook::common::HttpErrorKind::Aborted, "the transfer was aborted"});
        if (request.on_head && !request.on_head(*answer)) return aborted;
        if (request.on_body && !answer->body.empty()) {
            if (!request.on_body(answer->body)) return aborted;
            answer->body.clear();
        }
        return answer;
    }

    std::shared_ptr<lumenook::common::HttpClient> real_;
    mutable std::mutex mu_;
    std::map<std::string, std::deque<Answer>> scripts_;
    std::vector<lumenook::common::HttpRequest> requests_;
};

}  // namespace lumenook_desktop_lib::test_support
