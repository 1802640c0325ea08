#include "common/http_client.hpp"

#include <algorithm>
#include <cstdio>

#include "curl_library.hpp"
#include "http_failures.hpp"

namespace lumenook::common {

namespace {

// What the body and progress callbacks share with the transfer.
struct Transfer {
    const curl::Library* lib = nullptr;
    const HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;
    CURL* easy = nullptr;
    bool head_given = false;
    bool aborted = false;

    // Hands the head over once; false when the caller ends the transfer.
    bool give_head() {
        if (head_given) return true;
        head_given = true;
        long status = 0;
        lib->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        response->status = static_cast<int>(status);
        if (request->on_head && !request->on_head(*response)) aborted = true;
        return !aborted;
    }
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!transfer->give_head()) return 0;
    if (!transfer->request->on_body) {
        transfer->response->body.append(data, n);
        return n;
    }
    if (!transfer->request->on_body(std::string_view(data, n))) {
        transfer->aborted = true;
        return 0;
    }
    return n;
}

int transfer_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->request->abort_requested && transfer->request->abort_requested()) {
        transfer->aborted = true;
        return 1;
    }
    return 0;
}

size_t write_header(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<HttpHeaders*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
        headers->clear();  // a new response (after a 100 Continue) starts a new header block
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        headers->emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

struct CurlHandles {
    const curl::Library& lib;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    FILE* upload = nullptr;
    ~CurlHandles() {
        if (upload) std::fclose(upload);
        if (mime) lib.mime_free(mime);
        if (headers) lib.slist_free_all(headers);
        if (easy) lib.easy_cleanup(easy);
    }
};

class CurlHttpClient final : public HttpClient {
public:
    tl::expected<HttpResponse, HttpError> send(const HttpRequest& request) override {
        const auto& loaded = curl::library();
        if (!loaded) return tl::unexpected(HttpError{HttpErrorKind::Other, loaded.error()});
        const curl::Library& lib = *loaded;
        CurlHandles h{lib};
        h.easy = lib.easy_init();
        if (!h.easy) return tl::unexpected(HttpError{HttpErrorKind::Other, "could not create an HTTP handle"});
        CURL* c = h.easy;
        HttpResponse response;

        lib.easy_setopt(c, CURLOPT_URL, request.url.c_str());
        lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
        lib.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
        lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        if (request.stall_timeout) {
            const auto seconds = std::max<long>(1, static_cast<long>((request.stall_timeout->count() + 999) / 1000));
            lib.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
            lib.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds);
        }
        Transfer transfer{&lib, &request, &response, c};
        lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
        lib.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
        if (request.abort_requested) {
            lib.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, transfer_progress);
            lib.easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
            lib.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        }
        lib.easy_setopt(c, CURLOPT_HEADERFUNCTION, write_header);
        lib.easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);

        for (const auto& [name, value] : request.headers) {
            h.headers = lib.slist_append(h.headers, (name + ": " + value).c_str());
        }
        // curl would otherwise add "Expect: 100-continue" to large bodies and wait for it.
        h.headers = lib.slist_append(h.headers, "Expect:");
        lib.easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);

        if (!request.multipart.empty()) {
            h.mime = lib.mime_init(c);
            for (const auto& part : request.multipart) {
                curl_mimepart* p = lib.mime_addpart(h.mime);
                lib.mime_name(p, part.name.c_str());
                if (part.file) {
                    if (lib.mime_filedata(p, part.file->string().c_str()) != CURLE_OK) {
                        return tl::unexpected(http_failures::unreadable(*part.file));
                    }
                } else {
                    lib.mime_data(p, part.data.data(), part.data.size());
                }
                if (part.filename) lib.mime_filename(p, part.filename->c_str());
                if (part.content_type) lib.mime_type(p, part.content_type->c_str());
            }
            lib.easy_setopt(c, CURLOPT_MIMEPOST, h.mime);
            lib.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        } else if (request.body_file) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(*request.body_file, ec);
            h.upload = ec ? nullptr : std::fopen(request.body_file->string().c_str(), "rb");
            if (!h.upload) {
                return tl::unexpected(http_failures::unreadable(*request.body_file));
            }
            lib.easy_setopt(c, CURLOPT_UPLOAD, 1L);
            lib.easy_setopt(c, CURLOPT_READDATA, h.upload);
            lib.easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
            lib.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        } else if (request.method == "GET") {
            lib.easy_setopt(c, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            lib.easy_setopt(c, CURLOPT_NOBODY, 1L);
        } else {
            lib.easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
            lib.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            lib.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }

        const CURLcode rc = lib.easy_perform(c);
        if (transfer.aborted) return tl::unexpected(http_failures::aborted());
        if (rc != CURLE_OK) {
            HttpErrorKind kind = HttpErrorKind::Other;
            if (rc == CURLE_OPERATION_TIMEDOUT) kind = HttpErrorKind::Timeout;
            else if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST) kind = HttpErrorKind::Connect;
            else if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) kind = HttpErrorKind::InvalidRequest;
            else if (rc == CURLE_READ_ERROR) kind = HttpErrorKind::Io;
            return tl::unexpected(HttpError{kind, lib.easy_strerror(rc)});
        }
        // An answer without a body: the head is all there is.
        if (!transfer.give_head()) return tl::unexpected(http_failures::aborted());
        return response;
    }
};

}  // namespace

std::shared_ptr<HttpClient> make_curl_http_client() { return std::make_shared<CurlHttpClient>(); }

std::shared_ptr<HttpClient> make_http_client() { return make_curl_http_client(); }

}  // namespace lumenook::common
