#pragma once
// Environment variables for host tests: set (or unset) for the life of an object, or handed to a child.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <common/wide_text.hpp>
#else
extern char** environ;
#endif

namespace lumenook_desktop_lib::test_support {

#ifdef _WIN32
// On Windows the variables are set in UTF-16, and the C runtime keeps its narrow copy (std::getenv)
// in step; a path goes in as the platform holds it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(lumenook::common::widen(name)) {
        if (const wchar_t* old = _wgetenv(name_.c_str())) old_ = old;
        set(value ? std::optional<std::wstring>(lumenook::common::widen(value)) : std::nullopt);
    }
    ScopedEnv(const char* name, const std::filesystem::path& value) : name_(lumenook::common::widen(name)) {
        if (const wchar_t* old = _wgetenv(name_.c_str())) old_ = old;
        set(value.native());
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // An empty value removes the variable.
    void set(const std::optional<std::wstring>& value) { _wputenv_s(name_.c_str(), value ? value->c_str() : L""); }

    std::wstring name_;
    std::optional<std::wstring> old_;
};
#else
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ScopedEnv(const char* name, const std::filesystem::path& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// This process's environment as "NAME=value" entries with `changes` applied (an empty optional removes
// the variable), for a child started with posix_spawn.
inline std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv(*e);
        if (const auto eq = kv.find('='); eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : changes) {
        if (v) env[k] = *v;
        else env.erase(k);
    }
    std::vector<std::string> entries;
    for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
    return entries;
}
#endif

}  // namespace lumenook_desktop_lib::test_support
