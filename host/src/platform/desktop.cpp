#include "platform/desktop.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "platform/settings_store.hpp"

namespace lumenook_desktop_lib::platform {

void InvokeResponder::resolve(Json value) {
    {
        std::lock_guard lock(mu_);
        if (answered_) return;
        answered_ = true;
    }
    deliver(true, std::move(value));
}

void InvokeResponder::reject(Json error) {
    {
        std::lock_guard lock(mu_);
        if (answered_) return;
        answered_ = true;
    }
    deliver(false, std::move(error));
}

bool InvokeResponder::answered() const {
    std::lock_guard lock(mu_);
    return answered_;
}

std::string command_not_found_message(std::string_view command) { return fmt::format("Command {} not found", command); }

namespace {

std::string plain_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void write_wire(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out.push_back(',');
                first = false;
                out += plain_text(Json(key));
                out.push_back(':');
                write_wire(member, out);
            }
            out.push_back('}');
            return;
        }
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& member : value) {
                if (!first) out.push_back(',');
                first = false;
                write_wire(member, out);
            }
            out.push_back(']');
            return;
        }
        case Json::value_t::binary: {
            // Digits go through a small buffer into the reserved text: at most four characters a byte
            // ("255,"), and the text's memory is written once.
            const auto& bytes = value.get_binary();
            out.reserve(out.size() + bytes.size() * 4 + 2);
            out.push_back('[');
            char chunk[16384];
            std::size_t used = 0;
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                if (used > sizeof chunk - 4) {
                    out.append(chunk, used);
                    used = 0;
                }
                if (i) chunk[used++] = ',';
                const unsigned b = bytes[i];
                if (b >= 100) chunk[used++] = static_cast<char>('0' + b / 100);
                if (b >= 10) chunk[used++] = static_cast<char>('0' + (b / 10) % 10);
                chunk[used++] = static_cast<char>('0' + b % 10);
            }
            out.append(chunk, used);
            out.push_back(']');
            return;
        }
        default: out += plain_text(value); return;
    }
}

}  // namespace

std::string json_wire_text(const Json& value) {
    std::string out;
    write_wire(value, out);
    return out;
}

DesktopResult<std::shared_ptr<SettingsStore>> Desktop::open_store(std::string_view file_name) {
    std::lock_guard lock(stores_mu_);
    if (auto it = stores_.find(file_name); it != stores_.end()) return it->second;
    auto store = SettingsStore::load(app_data_dir() / std::filesystem::path(std::string(file_name)));
    if (!store) return store;
    stores_.emplace(std::string(file_name), *store);
    return store;
}

std::filesystem::path default_app_data_dir(std::string_view identifier) {
    std::filesystem::path root;
    if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata) {
        root = appdata;
    } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        root = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        root = std::filesystem::path(home) / ".local" / "share";
    } else {
        root = std::filesystem::temp_directory_path();
    }
    return root / std::string(identifier);
}

// ---- page plugins: backends without them say so ----

DesktopResult<std::vector<std::filesystem::path>> Desktop::open_file_dialog(std::string_view, const FileDialogOptions&) {
    return desktop_error("File dialogs are not available on this desktop");
}
DesktopResult<std::optional<std::filesystem::path>> Desktop::save_file_dialog(std::string_view, const FileDialogOptions&) {
    return desktop_error("File dialogs are not available on this desktop");
}
DesktopResult<std::vector<std::string>> Desktop::read_clipboard_files() {
    return desktop_error("The clipboard's file list is not available on this desktop");
}
DesktopStatus Desktop::start_window_dragging(std::string_view) {
    return desktop_error("Window dragging is not available on this desktop");
}
DesktopStatus Desktop::start_window_resize_dragging(std::string_view, std::string_view) {
    return desktop_error("Window resizing is not available on this desktop");
}
DesktopStatus Desktop::restart_app() { return desktop_error("Restarting is not available on this desktop"); }

}  // namespace lumenook_desktop_lib::platform
