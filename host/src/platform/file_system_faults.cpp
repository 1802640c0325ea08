#include "platform/file_system_faults.hpp"

#include <stdexcept>
#include <utility>

namespace lumenook_desktop_lib::platform {
namespace {

namespace fs = std::filesystem;

class FaultyListing final : public FolderListing {
public:
    FaultyListing(FaultyFileSystem& owner, fs::path folder, std::unique_ptr<FolderListing> inner)
        : owner_(owner), folder_(std::move(folder)), inner_(std::move(inner)) {}

    std::optional<FsResult<FolderEntry>> next() override {
        auto entry = inner_->next();
        if (!entry || !*entry) return entry;
        if (auto fault = owner_.check(FsOperation::ReadEntry, folder_ / (*entry)->name)) {
            return FsResult<FolderEntry>(tl::unexpected(std::move(*fault)));
        }
        return entry;
    }

private:
    FaultyFileSystem& owner_;
    fs::path folder_;
    std::unique_ptr<FolderListing> inner_;
};

class FaultyFile final : public ReadableFile {
public:
    FaultyFile(FaultyFileSystem& owner, fs::path path, std::unique_ptr<ReadableFile> inner)
        : owner_(owner), path_(std::move(path)), inner_(std::move(inner)) {}

    FsResult<fs::path> final_path() override { return inner_->final_path(); }
    FsResult<FileMetadata> metadata() override { return inner_->metadata(); }
    FsResult<FileIdentity> identity() override { return inner_->identity(); }
    FsResult<std::size_t> read(std::span<std::byte> buffer) override {
        if (auto fault = owner_.check(FsOperation::Read, path_)) return tl::unexpected(std::move(*fault));
        return inner_->read(buffer);
    }

private:
    FaultyFileSystem& owner_;
    fs::path path_;
    std::unique_ptr<ReadableFile> inner_;
};

class FaultyFolders final : public FoldersBeneath {
public:
    FaultyFolders(FaultyFileSystem& owner, std::unique_ptr<FoldersBeneath> inner)
        : owner_(owner), inner_(std::move(inner)) {}

    FsResult<std::unique_ptr<ReadableFile>> open_read(const fs::path& path) override {
        if (auto fault = owner_.check_unshared(FsOperation::OpenRead, path)) return tl::unexpected(std::move(*fault));
        auto file = inner_->open_read(path);
        if (!file) return file;
        return std::unique_ptr<ReadableFile>(std::make_unique<FaultyFile>(owner_, path, std::move(*file)));
    }
    FsResult<FileMetadata> metadata(const fs::path& path) override {
        if (auto fault = owner_.check(FsOperation::Metadata, path)) return tl::unexpected(std::move(*fault));
        return inner_->metadata(path);
    }
    FsResult<FileIdentity> identity(const fs::path& path) override {
        if (auto fault = owner_.check(FsOperation::Identity, path)) return tl::unexpected(std::move(*fault));
        return inner_->identity(path);
    }

private:
    FaultyFileSystem& owner_;
    std::unique_ptr<FoldersBeneath> inner_;
};

class FaultyWritableFile final : public WritableFile {
public:
    FaultyWritableFile(FaultyFileSystem& owner, fs::path path, std::unique_ptr<WritableFile> inner)
        : owner_(owner), path_(std::move(path)), inner_(std::move(inner)) {}

    FsResult<void> write(std::span<const std::byte> bytes) override {
        if (auto fault = owner_.check(FsOperation::Write, path_)) return tl::unexpected(std::move(*fault));
        return inner_->write(bytes);
    }
    FsResult<void> flush() override {
        if (auto fault = owner_.check(FsOperation::FlushWritten, path_)) return tl::unexpected(std::move(*fault));
        return inner_->flush();
    }
    FsResult<void> close() override { return inner_->close(); }

private:
    FaultyFileSystem& owner_;
    fs::path path_;
    std::unique_ptr<WritableFile> inner_;
};

}  // namespace

FaultyFileSystem::FaultyFileSystem(std::shared_ptr<FileSystem> inner) : inner_(std::move(inner)) {}

void FaultyFileSystem::fail(FsOperation operation, fs::path path, FsError error) {
    std::lock_guard lock(mu_);
    faults_.insert_or_assign(Key{operation, std::move(path)}, std::move(error));
}

void FaultyFileSystem::crash(FsOperation operation, fs::path path) {
    std::lock_guard lock(mu_);
    crashes_.insert_or_assign(Key{operation, std::move(path)}, true);
}

void FaultyFileSystem::before_next(FsOperation operation, fs::path path, std::function<void()> action) {
    std::lock_guard lock(mu_);
    actions_.insert_or_assign(Key{operation, std::move(path)}, std::move(action));
}

void FaultyFileSystem::clear_faults() {
    std::lock_guard lock(mu_);
    faults_.clear();
    crashes_.clear();
    actions_.clear();
}

void FaultyFileSystem::hold_without_sharing(fs::path path) {
    std::lock_guard lock(mu_);
    held_.insert(std::move(path));
}

void FaultyFileSystem::release(const fs::path& path) {
    std::lock_guard lock(mu_);
    held_.erase(path);
}

std::optional<FsError> FaultyFileSystem::check_unshared(FsOperation operation, const fs::path& path) {
    if (auto fault = check(operation, path)) return fault;
    std::lock_guard lock(mu_);
    if (held_.count(path)) return FsError::other("sharing violation");
    return std::nullopt;
}

std::size_t FaultyFileSystem::calls(FsOperation operation) const {
    std::lock_guard lock(mu_);
    auto it = calls_.find(operation);
    return it == calls_.end() ? 0 : it->second;
}

std::optional<FsError> FaultyFileSystem::check(FsOperation operation, const fs::path& path) {
    std::function<void()> action;
    {
        std::lock_guard lock(mu_);
        ++calls_[operation];
        Key key{operation, path};
        if (crashes_.count(key)) throw std::runtime_error("injected crash on " + path.string());
        if (auto it = faults_.find(key); it != faults_.end()) return it->second;
        if (auto it = actions_.find(key); it != actions_.end()) {
            action = std::move(it->second);
            actions_.erase(it);
        }
    }
    if (action) action();
    return std::nullopt;
}

void FaultyFileSystem::add_drive(char letter, DriveType type, fs::path root) {
    std::lock_guard lock(mu_);
    drives_.insert_or_assign(letter, Drive{type, std::move(root)});
}

void FaultyFileSystem::set_home_folder(std::optional<fs::path> folder) {
    std::lock_guard lock(mu_);
    home_ = std::move(folder);
}

void FaultyFileSystem::set_system_folders(std::vector<fs::path> folders) {
    std::lock_guard lock(mu_);
    system_folders_ = std::move(folders);
}

void FaultyFileSystem::set_app_data(std::optional<fs::path> roaming, std::optional<fs::path> local) {
    std::lock_guard lock(mu_);
    roaming_ = std::move(roaming);
    local_ = std::move(local);
}

std::uint32_t FaultyFileSystem::logical_drives() {
    std::lock_guard lock(mu_);
    if (drives_.empty()) return inner_->logical_drives();
    std::uint32_t mask = 0;
    for (const auto& [letter, _] : drives_) mask |= 1u << (letter - 'A');
    return mask;
}

fs::path FaultyFileSystem::drive_root(char letter) {
    std::lock_guard lock(mu_);
    if (auto it = drives_.find(letter); it != drives_.end()) return it->second.root;
    return inner_->drive_root(letter);
}

DriveType FaultyFileSystem::drive_type(const fs::path& root) {
    std::lock_guard lock(mu_);
    if (drives_.empty()) return inner_->drive_type(root);
    for (const auto& [_, drive] : drives_) {
        if (drive.root == root) return drive.type;
    }
    return DriveType::NoRootDirectory;
}

FsResult<std::unique_ptr<FolderListing>> FaultyFileSystem::list_folder(const fs::path& folder) {
    if (auto fault = check(FsOperation::List, folder)) return tl::unexpected(std::move(*fault));
    auto listing = inner_->list_folder(folder);
    if (!listing) return listing;
    return std::unique_ptr<FolderListing>(std::make_unique<FaultyListing>(*this, folder, std::move(*listing)));
}

FsResult<FileMetadata> FaultyFileSystem::metadata(const fs::path& path, Links links) {
    if (auto fault = check(FsOperation::Metadata, path)) return tl::unexpected(std::move(*fault));
    return inner_->metadata(path, links);
}

FsResult<fs::path> FaultyFileSystem::canonical(const fs::path& path) {
    if (auto fault = check(FsOperation::Canonical, path)) return tl::unexpected(std::move(*fault));
    return inner_->canonical(path);
}

FsResult<FileIdentity> FaultyFileSystem::identity(const fs::path& path, Links links) {
    if (auto fault = check(FsOperation::Identity, path)) return tl::unexpected(std::move(*fault));
    return inner_->identity(path, links);
}

FsResult<std::unique_ptr<ReadableFile>> FaultyFileSystem::open_read(const fs::path& path, Links links) {
    if (auto fault = check_unshared(FsOperation::OpenRead, path)) return tl::unexpected(std::move(*fault));
    auto file = inner_->open_read(path, links);
    if (!file) return file;
    return std::unique_ptr<ReadableFile>(std::make_unique<FaultyFile>(*this, path, std::move(*file)));
}

FsResult<std::unique_ptr<WritableFile>> FaultyFileSystem::create_for_writing(const fs::path& path) {
    if (auto fault = check(FsOperation::CreateForWriting, path)) return tl::unexpected(std::move(*fault));
    auto file = inner_->create_for_writing(path);
    if (!file) return file;
    return std::unique_ptr<WritableFile>(std::make_unique<FaultyWritableFile>(*this, path, std::move(*file)));
}

FsResult<std::unique_ptr<WritableFile>> FaultyFileSystem::open_for_appending(const fs::path& path) {
    if (auto fault = check(FsOperation::Append, path)) return tl::unexpected(std::move(*fault));
    auto file = inner_->open_for_appending(path);
    if (!file) return file;
    return std::unique_ptr<WritableFile>(std::make_unique<FaultyWritableFile>(*this, path, std::move(*file)));
}

FsResult<void> FaultyFileSystem::append_to_existing(const fs::path& path, std::span<const std::byte> bytes) {
    if (auto fault = check(FsOperation::Append, path)) return tl::unexpected(std::move(*fault));
    return inner_->append_to_existing(path, bytes);
}

FsResult<void> FaultyFileSystem::copy_file(const fs::path& from, const fs::path& to) {
    if (auto fault = check_unshared(FsOperation::Copy, from)) return tl::unexpected(std::move(*fault));
    return inner_->copy_file(from, to);
}

FsResult<void> FaultyFileSystem::rename_replacing(const fs::path& from, const fs::path& to) {
    if (auto fault = check_unshared(FsOperation::Rename, from)) return tl::unexpected(std::move(*fault));
    return inner_->rename_replacing(from, to);
}

FsResult<void> FaultyFileSystem::remove_file(const fs::path& path) {
    if (auto fault = check_unshared(FsOperation::Remove, path)) return tl::unexpected(std::move(*fault));
    return inner_->remove_file(path);
}

FsResult<void> FaultyFileSystem::flush_files(std::span<const fs::path> files) {
    for (const auto& file : files)
        if (auto fault = check(FsOperation::FlushFiles, file)) return tl::unexpected(std::move(*fault));
    return inner_->flush_files(files);
}

FsResult<void> FaultyFileSystem::create_folders(const fs::path& folder) {
    if (auto fault = check(FsOperation::CreateFolders, folder)) return tl::unexpected(std::move(*fault));
    return inner_->create_folders(folder);
}

FsResult<void> FaultyFileSystem::remove_empty_folder(const fs::path& folder) {
    if (auto fault = check(FsOperation::RemoveFolder, folder)) return tl::unexpected(std::move(*fault));
    return inner_->remove_empty_folder(folder);
}

FsResult<void> FaultyFileSystem::hide(const fs::path& path) { return inner_->hide(path); }
FsResult<void> FaultyFileSystem::create_private_folders(const fs::path& folder) {
    if (auto fault = check(FsOperation::CreateFolders, folder)) return tl::unexpected(std::move(*fault));
    return inner_->create_private_folders(folder);
}

FsResult<std::unique_ptr<WritableFile>> FaultyFileSystem::create_private_file(const fs::path& path) {
    if (auto fault = check(FsOperation::CreateForWriting, path)) return tl::unexpected(std::move(*fault));
    auto file = inner_->create_private_file(path);
    if (!file) return file;
    return std::unique_ptr<WritableFile>(std::make_unique<FaultyWritableFile>(*this, path, std::move(*file)));
}

FsResult<std::unique_ptr<ReadableFile>> FaultyFileSystem::open_read_beneath(const fs::path& root, const fs::path& path) {
    if (auto fault = check_unshared(FsOperation::OpenRead, path)) return tl::unexpected(std::move(*fault));
    auto file = inner_->open_read_beneath(root, path);
    if (!file) return file;
    return std::unique_ptr<ReadableFile>(std::make_unique<FaultyFile>(*this, path, std::move(*file)));
}

FsResult<FileMetadata> FaultyFileSystem::metadata_beneath(const fs::path& root, const fs::path& path) {
    if (auto fault = check(FsOperation::Metadata, path)) return tl::unexpected(std::move(*fault));
    return inner_->metadata_beneath(root, path);
}

FsResult<FileIdentity> FaultyFileSystem::identity_beneath(const fs::path& root, const fs::path& path) {
    if (auto fault = check(FsOperation::Identity, path)) return tl::unexpected(std::move(*fault));
    return inner_->identity_beneath(root, path);
}

FsResult<void> FaultyFileSystem::move_beneath(const fs::path& root, const fs::path& from, const fs::path& to,
                                              const FileIdentity& expected) {
    if (auto fault = check_unshared(FsOperation::Rename, from)) return tl::unexpected(std::move(*fault));
    return inner_->move_beneath(root, from, to, expected);
}

FsResult<void> FaultyFileSystem::remove_file_beneath(const fs::path& root, const fs::path& path,
                                                     const FileIdentity& expected) {
    if (auto fault = check_unshared(FsOperation::Remove, path)) return tl::unexpected(std::move(*fault));
    return inner_->remove_file_beneath(root, path, expected);
}

std::unique_ptr<FoldersBeneath> FaultyFileSystem::hold_folders_beneath(const fs::path& root) {
    return std::make_unique<FaultyFolders>(*this, inner_->hold_folders_beneath(root));
}

FsResult<std::unique_ptr<FileLock>> FaultyFileSystem::try_lock_file(const fs::path& path) {
    if (auto fault = check(FsOperation::Lock, path)) return tl::unexpected(std::move(*fault));
    return inner_->try_lock_file(path);
}

std::optional<fs::path> FaultyFileSystem::roaming_app_data() {
    {
        std::lock_guard lock(mu_);
        if (roaming_) return *roaming_;
    }
    return inner_->roaming_app_data();
}

std::optional<fs::path> FaultyFileSystem::local_app_data() {
    {
        std::lock_guard lock(mu_);
        if (local_) return *local_;
    }
    return inner_->local_app_data();
}

std::optional<fs::path> FaultyFileSystem::home_folder() {
    {
        std::lock_guard lock(mu_);
        if (home_) return *home_;
    }
    return inner_->home_folder();
}

std::vector<fs::path> FaultyFileSystem::system_folders() {
    {
        std::lock_guard lock(mu_);
        if (system_folders_) return *system_folders_;
    }
    return inner_->system_folders();
}

}  // namespace lumenook_desktop_lib::platform
