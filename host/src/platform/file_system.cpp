#include "platform/file_system.hpp"

#include <algorithm>

#include <common/text.hpp>
#include <common/utf8.hpp>

namespace lumenook_desktop_lib::platform {

namespace text = lumenook::common::text;

#ifdef _WIN32
std::string path_text(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
}

std::optional<std::string> unicode_text(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    for (std::size_t i = 0; i < native.size(); ++i) {
        const auto unit = static_cast<char16_t>(native[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < native.size() && native[i + 1] >= 0xDC00 && native[i + 1] <= 0xDFFF) {
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return std::nullopt;
        }
    }
    return path_text(path);
}

std::filesystem::path path_from_text(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
#else
std::string path_text(const std::filesystem::path& path) { return text::utf8_lossy(path.native()); }

std::optional<std::string> unicode_text(const std::filesystem::path& path) {
    if (!lumenook::common::is_valid_utf8(path.native())) return std::nullopt;
    return path.native();
}

std::filesystem::path path_from_text(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }
#endif

std::shared_ptr<FileSystem> make_file_system() {
#ifdef _WIN32
    return make_windows_file_system();
#else
    return make_posix_file_system();
#endif
}

namespace {

// Each call walks from the root again, as the FileSystem's own calls do.
class FreshWalks final : public FoldersBeneath {
public:
    FreshWalks(FileSystem& fs, std::filesystem::path root) : fs_(fs), root_(std::move(root)) {}

    FsResult<std::unique_ptr<ReadableFile>> open_read(const std::filesystem::path& path) override {
        return fs_.open_read_beneath(root_, path);
    }
    FsResult<FileMetadata> metadata(const std::filesystem::path& path) override {
        return fs_.metadata_beneath(root_, path);
    }
    FsResult<FileIdentity> identity(const std::filesystem::path& path) override {
        return fs_.identity_beneath(root_, path);
    }

private:
    FileSystem& fs_;
    std::filesystem::path root_;
};

}  // namespace

std::unique_ptr<FoldersBeneath> FileSystem::hold_folders_beneath(const std::filesystem::path& root) {
    return std::make_unique<FreshWalks>(*this, root);
}

FsResult<std::string> read_to_end(ReadableFile& file) {
    std::string content;
    if (auto metadata = file.metadata(); metadata) content.reserve(static_cast<std::size_t>(metadata->size));
    char buffer[65536];
    for (;;) {
        auto n = file.read(std::as_writable_bytes(std::span(buffer)));
        if (!n) return tl::unexpected(n.error());
        if (*n == 0) return content;
        content.append(buffer, *n);
    }
}

FsResult<std::string> read_whole_file(FileSystem& fs, const std::filesystem::path& path, Links links) {
    auto file = fs.open_read(path, links);
    if (!file) return tl::unexpected(file.error());
    return read_to_end(**file);
}

std::optional<std::vector<std::filesystem::path>> components_below(const std::filesystem::path& root,
                                                                   const std::filesystem::path& path) {
    if (!path_starts_with(path, root)) return std::nullopt;
    auto p = path.begin();
    for (auto q = root.begin(); q != root.end(); ++q, ++p) {
        if (q->empty() && std::next(q) == root.end()) break;  // a trailing separator
    }
    std::vector<std::filesystem::path> out;
    for (; p != path.end(); ++p) {
        if (p->empty() || *p == "." || *p == ".." || p->has_root_path()) return std::nullopt;
        out.push_back(*p);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

bool path_components_less(const std::filesystem::path& a, const std::filesystem::path& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const std::filesystem::path& x, const std::filesystem::path& y) {
                                            return x.native() < y.native();
                                        });
}

bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix) {
    auto p = path.begin();
    for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
        // A prefix written with a trailing separator ends in an empty component.
        if (q->empty() && std::next(q) == prefix.end()) return true;
        if (p == path.end() || p->native() != q->native()) return false;
    }
    return true;
}

}  // namespace lumenook_desktop_lib::platform
