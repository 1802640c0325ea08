#include "testing/state_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace lumenook::testing {
namespace {

std::string file_failure(const std::string& what, const std::filesystem::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

// Writes all of `text` to `fd`, retrying short writes.
bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

tl::expected<std::optional<nlohmann::json>, std::string> read_state_file(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        if (ec) return tl::unexpected(file_failure("cannot look for", file, ec.value()));
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return tl::unexpected(file_failure("cannot read", file, errno));
    auto state = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (state.is_discarded() || !state.is_object()) return tl::unexpected(file.string() + " does not hold a saved state");
    return std::optional(std::move(state));
}

tl::expected<void, std::string> write_state_file(const std::filesystem::path& file, const nlohmann::json& state) {
    const auto partial = std::filesystem::path(file.string() + ".partial");
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return tl::unexpected(file_failure("cannot write", partial, errno));
    // Texts that are not UTF-8 (a ticket's message, say) are kept with replacement characters.
    const auto text = state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const bool written = write_all(fd, text) && ::fsync(fd) == 0;
    const int write_error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(partial.c_str());
        return tl::unexpected(file_failure("cannot write", partial, write_error));
    }
    if (::rename(partial.c_str(), file.c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(partial.c_str());
        return tl::unexpected(file_failure("cannot replace", file, rename_error));
    }
    // The rename itself reaches the disk with the folder's entry.
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace lumenook::testing
