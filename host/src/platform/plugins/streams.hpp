#pragma once
// The page plugins' streaming resources: a file the page writes piece by piece (fs open, write) and
// an HTTP answer whose body it reads chunk by chunk (http fetch_send, fetch_read_body). Each lives in
// `PagePlugins`' resource table under a number that belongs to the window that opened it.
//
// Threading: a `FileWriter` is written from pool threads under its own mutex. A `FetchStream`'s
// transfer runs on one pool thread and hands chunks to readers through the stream's mutex; a read
// never waits on a thread (it is answered when a chunk arrives), and a page that stops reading pauses
// the transfer once `max_buffered` bytes wait.
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <common/http_client.hpp>
#include <tl/expected.hpp>

#include "platform/desktop.hpp"

namespace lumenook_desktop_lib::platform::plugins {

// A file opened for writing. Unless appending, the bytes go to a temporary file beside the target
// that replaces it on `commit`, so an interrupted or abandoned write never leaves half a file there.
class FileWriter {
public:
    static tl::expected<std::shared_ptr<FileWriter>, std::string> open(const std::filesystem::path& target, bool append);
    // Without a commit the temporary file is removed and the target stays as it was.
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // The number of bytes written.
    tl::expected<std::size_t, std::string> write(std::string_view bytes);
    // Flushes and closes; the temporary file then takes the target's place. Once only.
    tl::expected<void, std::string> commit();

private:
    FileWriter(std::filesystem::path target, std::filesystem::path written, std::FILE* file);
    void discard();

    std::mutex mu_;
    std::filesystem::path target_;
    std::filesystem::path written_;  // the temporary file, or the target itself when appending
    std::FILE* file_ = nullptr;
};

// One HTTP request whose answer head goes to one responder and whose body is read in chunks.
class FetchStream {
public:
    FetchStream(std::int64_t rid, std::size_t max_buffered) : rid_(rid), max_buffered_(max_buffered) {}

    // Carries out the request on the calling thread; `head` gets {rid, status, url, headers} once the
    // status and headers are in, or the failure's text. Returns when the transfer is over: whether the
    // head was handed over (else nobody can read this stream).
    bool run(lumenook::common::HttpClient& http, lumenook::common::HttpRequest request,
             std::shared_ptr<InvokeResponder> head);
    // Answers the next chunk (Base64 text), null after the last one, or the transfer's failure; waits
    // (without a thread) until there is one. A second read while one waits is refused.
    void read(std::shared_ptr<InvokeResponder> responder);
    // Ends the transfer and drops what it buffered; a waiting read gets "fetch cancelled".
    void cancel();
    // The end or the failure has been answered to a read, or the stream was cancelled.
    bool finished() const;

private:
    bool push(std::string_view chunk);
    void end(std::optional<std::string> failure);

    const std::int64_t rid_;
    const std::size_t max_buffered_;
    mutable std::mutex mu_;
    std::condition_variable room_;
    std::deque<std::string> chunks_;
    std::size_t buffered_ = 0;
    bool ended_ = false;
    std::optional<std::string> failure_;
    bool cancelled_ = false;
    bool delivered_end_ = false;
    std::shared_ptr<InvokeResponder> waiting_;
};

}  // namespace lumenook_desktop_lib::platform::plugins
