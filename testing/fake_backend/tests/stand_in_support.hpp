#pragma once
// What the tests of the whole stand-in share: a private scratch folder removed however the test ends,
// the sample practice, and JSON calls on a loopback client with the account's token.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <testing/temp_folder.hpp>

namespace lumenook::testing::stand_in_test {

// The test's scratch folder, which only its owner may enter.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name) : folder_("lumenook-stand-in-" + name) {
        std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all);
    }
    const std::filesystem::path& path() const { return folder_.path(); }

private:
    TempFolder folder_;
};

inline std::filesystem::path sample_practice_file() { return std::filesystem::path(LUMENOOK_FAKE_BACKEND_SAMPLES) / "practice.json"; }

inline constexpr const char* kSampleEmail = "pat@north-office.example";
inline constexpr const char* kSamplePassword = "quikpass-demo";
inline constexpr const char* kDevice = "0b7e4c52-1f3a-4d6e-9c8b-2a5f7e1d3c90";

struct Answer {
    int status = 0;
    nlohmann::json body;
};

// Calls on one stand-in: `token` goes out as the bearer unless empty.
class Caller {
public:
    explicit Caller(int port) : client_("127.0.0.1", port) {}

    Answer get(const std::string& path, const std::string& token = {}) { return read(client_.Get(path.c_str(), headers(token))); }
    Answer post(const std::string& path, const nlohmann::json& body, const std::string& token = {}) {
        return read(client_.Post(path.c_str(), headers(token), body.dump(), "application/json"));
    }
    // The pair of a password sign-in of the sample account.
    nlohmann::json sign_in() {
        const auto answer = post("/api/desktop/auth/login/", {{"email", kSampleEmail}, {"password", kSamplePassword}, {"device_id", kDevice}});
        EXPECT_EQ(answer.status, 200) << answer.body.dump();
        return answer.body;
    }
    Answer refresh(const std::string& refresh_token, const std::string& device = kDevice) {
        return post("/api/desktop/auth/refresh/", {{"refresh_token", refresh_token}, {"device_id", device}});
    }
    httplib::Client& raw() { return client_; }

private:
    static httplib::Headers headers(const std::string& token) {
        if (token.empty()) return {};
        return {{"Authorization", "Bearer " + token}};
    }
    static Answer read(const httplib::Result& result) {
        if (!result) return {0, nullptr};
        return {result->status, nlohmann::json::parse(result->body, nullptr, /*allow_exceptions=*/false)};
    }
    httplib::Client client_;
};

}  // namespace lumenook::testing::stand_in_test
