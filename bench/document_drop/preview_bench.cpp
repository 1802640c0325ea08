// Run once: ./document_drop_preview_bench [MiB] [rounds]. Whole-program timings of one staged copy of
// 30 MiB (the preview's limit), all in one run, the median of the rounds:
//   preview   the preview's work: the file's lookup under the database lock, the containment check, the
//             checked read and the reply's wire text (the byte array the page receives)
//   fetch     the page's own fetch of the bytes (the host's scheme): the same lookup, check and checked
//             read, and the copy into the scheme handler's reply buffer, no wire text
//   read      a plain read of the same file into memory
//   lock      how long the preview holds the database lock (the lookup alone)
// The preview's time is also split: the lookup with the checked read, and the wire text.
// Printed: the three times, preview / read and fetch / read, the lock time, and the peak resident
// memory each step adds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <common/random.hpp>

#include "document_drop/db.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/workflow/staged_copy.hpp"
#include "platform/desktop.hpp"
#include "platform/file_system.hpp"

namespace fs = std::filesystem;
namespace dd = lumenook_desktop_lib::document_drop;
namespace platform = lumenook_desktop_lib::platform;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

namespace {

const dd::persistence::TenantScope kScope{"acct", "biz", *dd::Uuid::parse("11111111-2222-4333-8444-555555555555")};

// The process's peak resident set in KiB since the last reset (Linux: VmHWM, reset through clear_refs).
long peak_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}
long current_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

volatile char benchmark_sink;  // keeps the fetch's reply buffer from being optimized away

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 30;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const fs::path dir = fs::temp_directory_path() / ("lumenook-preview-bench-" + lumenook::common::uuid_v4());
    const fs::path staging = dir / "staging";
    fs::create_directories(staging);
    const fs::path copy = staging / "staged.pdf";
    {
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
        std::ofstream out(copy, std::ios::binary);
        for (std::size_t i = 0; i < mib; ++i) out << block;
    }
    const auto size = fs::file_size(copy);

    auto connection = dd::db::Connection::open((dir / "lumenook.db").string(), dd::db::kDocumentDropOpenOptions);
    (void)dd::db::migrate_document_drop_schema(*connection, dir / "lumenook.db");
    const auto database = dd::db::share_database_connection(std::move(*connection));
    const auto batch = dd::random_uuid();
    const auto file = dd::random_uuid();
    {
        auto guard = database->lock();
        (void)(*guard)->execute_batch(
            "INSERT INTO local_batches (local_batch_id, candidate_group_id, correlation_id, account_id, business_id, "
            "device_id, lifecycle_state, destination_mode, created_at, updated_at, display_sequence) VALUES ('" +
            batch.to_string() + "', '" + dd::random_uuid().to_string() + "', '" + dd::random_uuid().to_string() +
            "', 'acct', 'biz', '" + kScope.device_id.to_string() + "', 'collecting', 'unassigned', '1', '1', 1); "
            "INSERT INTO local_files (logical_document_id, local_batch_id, account_id, business_id, device_id, "
            "file_state, source_path, staging_path, mime_type, checksum_sha256, size_bytes, created_at, updated_at) "
            "VALUES ('" + file.to_string() + "', '" + batch.to_string() + "', 'acct', 'biz', '" +
            kScope.device_id.to_string() + "', 'staged', 'C:\\a.pdf', '" + copy.string() +
            "', 'application/pdf', 'abc', " + std::to_string(size) + ", '1', '1')");
    }
    auto files = platform::make_posix_file_system();

    // The lookup the preview makes under the database lock, and its checked read after it.
    const auto checked_read = [&](std::vector<double>* lock_times) {
        std::optional<dd::persistence::LocalFileRecord> record;
        {
            auto guard = database->lock();
            const auto locked = Clock::now();
            record = *dd::repositories::load_local_file(**guard, kScope, file);
            if (lock_times) lock_times->push_back(Seconds(Clock::now() - locked).count());
        }
        auto canonical = dd::workflow::resolve_previewable_copy(*files, staging, *record->staging_path);
        return std::pair(std::move(*record), std::move(*dd::workflow::read_contained_staged_copy(*files, staging, *canonical)));
    };

    std::vector<double> preview_s, fetch_s, read_s, lock_s, checked_read_s;
    long preview_peak = 0, fetch_peak = 0, read_peak = 0;
    std::size_t wire_bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        {
            reset_peak();
            const long before = current_kib();
            const auto start = Clock::now();
            std::ifstream in(copy, std::ios::binary);
            std::vector<char> bytes(size);
            in.read(bytes.data(), static_cast<std::streamsize>(size));
            read_s.push_back(Seconds(Clock::now() - start).count());
            read_peak = std::max(read_peak, peak_kib() - before);
        }
        {
            reset_peak();
            const long before = current_kib();
            const auto start = Clock::now();
            auto [record, bytes] = checked_read(&lock_s);
            checked_read_s.push_back(Seconds(Clock::now() - start).count());
            platform::Json reply = platform::Json::object();
            reply["displayName"] = dd::workflow::preview_display_name(record.source_path, *record.staging_path);
            reply["mimeType"] = *record.mime_type;
            reply["bytes"] = platform::Json::binary(std::move(bytes));
            const auto wire = platform::json_wire_text(reply);
            wire_bytes = wire.size();
            preview_s.push_back(Seconds(Clock::now() - start).count());
            preview_peak = std::max(preview_peak, peak_kib() - before);
        }
        {
            reset_peak();
            const long before = current_kib();
            const auto start = Clock::now();
            auto [record, bytes] = checked_read(nullptr);
            // The scheme handler hands the page a buffer of its own (a QByteArray): one copy of the bytes.
            std::vector<char> reply(bytes.begin(), bytes.end());
            std::vector<std::uint8_t>().swap(bytes);
            benchmark_sink = reply.data()[reply.size() / 2];
            fetch_s.push_back(Seconds(Clock::now() - start).count());
            fetch_peak = std::max(fetch_peak, peak_kib() - before);
        }
    }
    const double preview = median(preview_s), fetch = median(fetch_s), read = median(read_s), lock = median(lock_s),
                 checked = median(checked_read_s);
    std::printf("staged copy   %zu bytes, reply %zu bytes of wire text, %d rounds (median)\n",
                static_cast<std::size_t>(size), wire_bytes, rounds);
    std::printf("preview       %8.2f ms   peak +%ld KiB\n", preview * 1e3, preview_peak);
    std::printf("page's fetch  %8.2f ms   peak +%ld KiB\n", fetch * 1e3, fetch_peak);
    std::printf("plain read    %8.2f ms   peak +%ld KiB\n", read * 1e3, read_peak);
    std::printf("  of which the lookup and checked read %.2f ms (%.2f of a plain read), the wire text the rest\n",
                checked * 1e3, checked / read);
    std::printf("preview / read  %.2f\n", preview / read);
    std::printf("fetch / read    %.2f\n", fetch / read);
    std::printf("lock held     %8.3f ms   (%.4f of the preview)\n", lock * 1e3, lock / preview);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
