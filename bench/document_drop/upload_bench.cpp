// A 30 MiB Document Drop upload as the sync worker sends it (the staged copy read in pieces into its
// Base64 text, the compact JSON body built around that text, one POST) beside a plain POST of the
// same bytes, each in a process of its own so that its peak memory is its own. A loopback server in
// a third process reads and drops the bodies.
//
//   document_drop_upload_bench [rounds]   (default 5; prints the medians, their ratio and peak memory)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <httplib.h>

#include <common/http_client.hpp>
#include <common/random.hpp>

#include "document_drop/persistence/rows.hpp"
#include "document_drop/repositories/attempt.hpp"
#include "document_drop/sync/backend_client.hpp"
#include "document_drop/workflow/staged_copy.hpp"

namespace fs = std::filesystem;
namespace dd = lumenook_desktop_lib::document_drop;

namespace {

constexpr std::size_t kFileBytes = 30u << 20;

[[noreturn]] void serve(int port_pipe) {
    httplib::Server server;
    server.set_payload_max_length(std::size_t{1} << 30);
    server.Post(".*", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 201;
        res.set_content("{\"content\":{\"received\":" + std::to_string(req.body.size()) + "}}", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    (void)!write(port_pipe, &port, sizeof port);
    close(port_pipe);
    server.listen_after_bind();
    _exit(0);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What one client process does; its exit status is 0 when the server took the body.
int run_client(bool worker_form, const fs::path& file, const std::string& base) {
    auto client = lumenook::common::make_curl_http_client();
    lumenook::common::HttpRequest request;
    request.method = "POST";
    request.timeout = std::chrono::minutes(5);
    request.headers.emplace_back("Content-Type", worker_form ? "application/json" : "application/octet-stream");
    if (worker_form) {
        dd::persistence::LocalFileRecord row;
        row.source_path = file.string();
        row.mime_type = "application/pdf";
        row.checksum_sha256 = std::string(64, 'a');
        auto files = lumenook_desktop_lib::platform::make_posix_file_system();
        auto canonical = dd::workflow::resolve_previewable_copy(*files, file.parent_path(), file.string());
        if (!canonical) return 1;
        auto read = dd::repositories::read_staged_upload(*files, file.parent_path(), *canonical, row);
        if (!read) return 1;
        auto staged = std::move(*read);
        dd::sync::SessionDocumentUpload upload{dd::random_uuid(), staged.file_name, staged.mime_type, staged.file_size,
                                               std::move(staged.file_data), {}, std::nullopt};
        upload.metadata = {"acct", "biz", dd::random_uuid(), dd::random_uuid(), dd::random_uuid(), dd::random_uuid(),
                           "upload:x", dd::random_uuid(), staged.checksum};
        request.url = base + "/api/ext/sessions/" + upload.session_id.to_string() + "/upload/";
        request.body = dd::sync::session_document_body(std::move(upload));
    } else {
        request.url = base + "/plain";
        request.body = read_file(file);
    }
    auto response = client->send(request);
    return response && response->status == 201 ? 0 : 1;
}

struct Sample {
    double seconds = 0;
    long peak_kib = 0;
};

Sample measure(bool worker_form, const fs::path& file, const std::string& base) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) _exit(run_client(worker_form, file, base));
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the %s upload failed\n", worker_form ? "worker" : "plain");
        std::exit(1);
    }
    return {seconds, usage.ru_maxrss};
}

template <class F>
double median(std::vector<Sample>& samples, F field) {
    std::vector<double> values;
    for (const auto& s : samples) values.push_back(field(s));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path dir = fs::temp_directory_path() / ("lumenook-upload-bench-" + lumenook::common::uuid_v4());
    fs::create_directories(dir);
    const fs::path file = dir / "return.pdf";
    {
        std::string bytes(kFileBytes, '\0');
        std::uint32_t x = 2463534242u;
        for (auto& c : bytes) {  // xorshift: incompressible, like a scanned document
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        std::ofstream(file, std::ios::binary) << bytes;
    }

    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return 1;
    const pid_t server = fork();
    if (server == 0) {
        close(pipe_ends[0]);
        serve(pipe_ends[1]);
    }
    close(pipe_ends[1]);
    int port = 0;
    if (read(pipe_ends[0], &port, sizeof port) != sizeof port || port <= 0) return 1;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    std::vector<Sample> worker, plain;
    for (int i = 0; i < rounds; ++i) {  // interleaved, so drift hits both alike
        plain.push_back(measure(false, file, base));
        worker.push_back(measure(true, file, base));
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    fs::remove_all(dir);

    const auto secs = [](const Sample& s) { return s.seconds; };
    const auto peak = [](const Sample& s) { return static_cast<double>(s.peak_kib) / 1024.0; };
    const double worker_s = median(worker, secs), plain_s = median(plain, secs);
    const double worker_mib = median(worker, peak), plain_mib = median(plain, peak);
    std::printf("30 MiB upload, median of %d rounds\n", rounds);
    std::printf("  worker form (read+base64, JSON, POST) : %.3f s, peak %.1f MiB\n", worker_s, worker_mib);
    std::printf("  plain POST of the bytes:                %.3f s, peak %.1f MiB\n", plain_s, plain_mib);
    std::printf("  ratio worker/plain: time %.2fx, peak memory %.2fx\n", worker_s / plain_s, worker_mib / plain_mib);
    std::printf("  throughput of the file's bytes against the plain POST: %.2fx (goal >= 0.8)\n", plain_s / worker_s);
    std::printf("  peak against the file: %.2fx (goal <= 2)\n", worker_mib / (static_cast<double>(kFileBytes) / (1 << 20)));
    return 0;
}
