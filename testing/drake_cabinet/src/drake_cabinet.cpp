#include "testing/drake_cabinet.hpp"

#include <algorithm>
#include <fstream>

#include <unistd.h>
#include <random>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

#include "testing/plain_offset.hpp"

namespace lumenook::testing::drake_cabinet {

namespace fs = std::filesystem;

std::string folder_name_of(std::uint32_t number) {
    std::string name = fmt::format("{:08X}", number);
    std::reverse(name.begin(), name.end());
    return name;
}

std::string roster_record(const RosterRecordSpec& spec) {
    std::string record(128, ' ');
    record.replace(0, std::min<std::size_t>(spec.name.size(), 50), spec.name.substr(0, 50));
    record[50] = static_cast<char>(spec.entity_type);
    for (int i = 0; i < 4; ++i) record[51 + i] = static_cast<char>((spec.number >> (8 * i)) & 0xFF);
    record.replace(55, std::min<std::size_t>(spec.email.size(), 50), spec.email.substr(0, 50));
    record[105] = static_cast<char>(spec.flag);
    return record;
}

std::string roster_bytes(const std::vector<RosterRecordSpec>& records) {
    std::string out;
    for (const auto& r : records) out += roster_record(r);
    return out;
}

std::string roster_with_record_cases() {
    std::string out;
    out += roster_record({"DOE, JANE", 123456789, "  jane@example.com  other words", 'I'});
    out += roster_record({"", 987654321, "ghost@example.com", 'I'});
    out += roster_record({std::string(50, '\0'), 222222222, "", 'I'});
    out += roster_record({"M\xFCller", 333333333, std::string("\0x@example.com", 14), 0x00});
    out += roster_record({"OLD NAME", 444444444, "", 0x20});
    out += roster_record({"NEW NAME", 444444444, "", 0x42});
    out += std::string(72, 'z');
    return out;
}

void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_sparse_file(const fs::path& path, std::uint64_t size) {
    write_file(path);
    fs::resize_file(path, size);
}

void make_link(const fs::path& target, const fs::path& link) {
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
}

void write_filtered_names(const fs::path& folder) {
    for (const char* name : {"Thumbs.db", "DESKTOP.INI", ".lock", "scan.DAT", "form.Di5", "W2.pdf"}) write_file(folder / name, "x");
}

std::uint64_t write_tree_of_entries(const fs::path& folder, std::uint64_t entries, std::string_view extension) {
    fs::create_directories(folder);
    const std::uint64_t folders = std::min<std::uint64_t>(100, entries);
    const std::uint64_t files = entries - folders;
    for (std::uint64_t f = 0; f < folders; ++f) fs::create_directory(folder / fmt::format("d{:03}", f));
    for (std::uint64_t i = 0; i < files; ++i) {
        // Empty files, opened and closed: the cheapest entries to make by the hundred thousand.
        std::ofstream(folder / fmt::format("d{:03}", i % folders) / fmt::format("f{:06}{}", i, extension));
    }
    return files;
}

fs::path write_nested_folders(const fs::path& folder, int levels, std::string_view file_name) {
    fs::path deepest = folder;
    for (int level = 1; level <= levels; ++level) deepest /= fmt::format("l{}", level);
    fs::create_directories(deepest);
    write_file(deepest / std::string(file_name), "deep");
    return deepest;
}

CabinetFixture::CabinetFixture(Storage storage) {
    std::random_device seed;
    fs::path base = fs::temp_directory_path();
    std::error_code ec;
    if (storage == Storage::Memory && fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    root_ = base / fmt::format("lumenook-cabinet-{:08x}", seed());
    fs::create_directories(root_);
    root_ = fs::canonical(root_);
}

CabinetFixture::~CabinetFixture() {
    std::error_code ec;
    fs::remove_all(root_, ec);
}

fs::path CabinetFixture::substitute_drives() {
    const fs::path base = root_ / "drives";
    fs::create_directories(base / "drive-c");
    fs::create_directories(base / "drive-d");
    fs::create_directories(base / "Drive-e");
    write_file(base / "drive-x", "not a drive");
    return base;
}

WorkingCabinet::WorkingCabinet(fs::path root) : root_(std::move(root)) {
    fs::create_directories(root_ / "DT");
    fs::create_directories(root_ / "DBF");
}

fs::path WorkingCabinet::add_client(std::uint32_t roster_number, std::uint32_t offset, const std::vector<std::string>& files,
                                    bool documents_folder) {
    const fs::path folder = root_ / "DT" / std::to_string(roster_number % 10) / folder_name_of(roster_number + offset);
    const fs::path place = documents_folder ? folder / "Documents" : folder;
    fs::create_directories(place);
    for (const auto& file : files) write_file(place / file, "document");
    return folder;
}

fs::path WorkingCabinet::add_folder(int digit, std::string_view name, const std::vector<std::string>& files) {
    const fs::path folder = root_ / "DT" / std::to_string(digit) / std::string(name);
    fs::create_directories(folder);
    for (const auto& file : files) write_file(folder / file, "document");
    return folder;
}

void WorkingCabinet::write_roster(std::string_view bytes) { write_file(roster_file(), bytes); }

fs::path add_archive_client(const fs::path& parent, std::string_view name, const std::vector<std::string>& place_folders,
                            const std::vector<std::string>& files) {
    const fs::path client = parent / std::string(name);
    fs::create_directories(client);
    for (const auto& place : place_folders) {
        fs::create_directories(client / place);
        for (const auto& file : files) write_file(client / place / file, "document");
    }
    return client;
}

std::optional<PlainOffset> plain_offset_count(std::span<const std::uint32_t> folder_numbers,
                                              std::span<const std::uint32_t> roster_numbers) {
    if (folder_numbers.empty() || roster_numbers.empty()) return std::nullopt;
    std::unordered_map<std::uint32_t, std::uint64_t> counts;
    for (std::uint32_t f : folder_numbers) {
        for (std::uint32_t r : roster_numbers) {
            if (f >= r) ++counts[f - r];
        }
    }
    if (counts.empty()) return std::nullopt;
    PlainOffset best;
    for (const auto& [offset, count] : counts) {
        if (count > best.matched || (count == best.matched && offset < best.offset)) {
            best.offset = offset;
            best.matched = count;
        }
    }
    for (const auto& [offset, count] : counts) {
        if (offset != best.offset) best.runner_up = std::max(best.runner_up, count);
    }
    return best;
}

}  // namespace lumenook::testing::drake_cabinet
