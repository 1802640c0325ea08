#pragma once
// libcurl, loaded the first time a request is sent rather than when a program starts. libcurl brings
// some thirty libraries of its own (TLS, Kerberos, LDAP, SSH, HTTP/2 …), and a program such as the
// sidecar, which must answer its first request quickly but sends its own only later, would otherwise
// pay for loading all of them at every start. Private to common/: the HTTP client is the only user.
//
// Threading: curl_library() may be called from any thread; the first call loads the library and runs
// libcurl's global initialisation once, later calls return the same table.
#include <cstddef>
#include <string>

#include <curl/curl.h>
#include <tl/expected.hpp>

namespace lumenook::common::curl {

// The libcurl ABI the client is written against.
inline constexpr const char* kLibraryName = "libcurl.so.4";

// The entry points the client calls, bound from the loaded library.
struct Library {
    CURLcode (*global_init)(long flags) = nullptr;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL* easy, CURLoption option, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL* easy, CURLINFO info, ...) = nullptr;
    CURLcode (*easy_perform)(CURL* easy) = nullptr;
    void (*easy_cleanup)(CURL* easy) = nullptr;
    const char* (*easy_strerror)(CURLcode code) = nullptr;
    curl_slist* (*slist_append)(curl_slist* list, const char* line) = nullptr;
    void (*slist_free_all)(curl_slist* list) = nullptr;
    curl_mime* (*mime_init)(CURL* easy) = nullptr;
    void (*mime_free)(curl_mime* mime) = nullptr;
    curl_mimepart* (*mime_addpart)(curl_mime* mime) = nullptr;
    CURLcode (*mime_name)(curl_mimepart* part, const char* name) = nullptr;
    CURLcode (*mime_data)(curl_mimepart* part, const char* data, std::size_t size) = nullptr;
    CURLcode (*mime_filedata)(curl_mimepart* part, const char* file) = nullptr;
    CURLcode (*mime_filename)(curl_mimepart* part, const char* name) = nullptr;
    CURLcode (*mime_type)(curl_mimepart* part, const char* type) = nullptr;
};

// Loads `file_name` and binds every entry point, without global initialisation; the error names the
// file and says what the loader found missing. A library loaded here stays loaded.
tl::expected<Library, std::string> load_library(const char* file_name);

// The process's libcurl (kLibraryName), loaded and initialised on the first call; a failure is
// remembered and returned again.
const tl::expected<Library, std::string>& library();

}  // namespace lumenook::common::curl
