#pragma once
// An HttpClient for host tests: answers scripted per path (in order, one answer per request), and
// passes every other request to the real client. Every request is recorded.
#include <deque>
#include <map>
#include <memory>
#include <mutex>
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
        {
            std::lock_guard lock(mu_);
            requests_.push_back(request);
            for (auto& [path, answers] : scripts_) {
                if (!answers.empty() && request.url.ends_with(path)) {
                    auto answer = std::move(answers.front());
                    answers.pop_front();
                    return answer;
                }
            }
        }
        return real_->send(request);
    }

private:
    std::shared_ptr<lumenook::common::HttpClient> real_;
    mutable std::mutex mu_;
    std::map<std::string, std::deque<Answer>> scripts_;
    std::vector<lumenook::common::HttpRequest> requests_;
};

}  // namespace lumenook_desktop_lib::test_support
