// The simulated machine behind the system seam, and the screen behind the screen-capture seam.
#include "simulator/system.hpp"

#include <algorithm>
#include <cctype>

#include "simulator/ascii_text.hpp"

namespace lumenook::simulator {

namespace s = platform::sys;
namespace w = platform::win32;

namespace {

// A path as the model keeps it: lower case, backslashes, no trailing separator (but "c:\").
std::string key_of(const std::string& path) {
    std::string key = ascii_lower(path);
    std::replace(key.begin(), key.end(), '/', '\\');
    while (key.size() > 3 && key.back() == '\\') key.pop_back();
    if (key.size() == 2 && key[1] == ':') key += '\\';
    return key;
}

// The folder holding `key`, or empty text for a drive's root.
std::string parent_of(const std::string& key) {
    const auto cut = key.find_last_of('\\');
    if (cut == std::string::npos || key.size() <= 3) return {};
    return key.substr(0, cut < 3 ? 3 : cut);
}

bool under(const std::string& key, const std::set<std::string>& roots) {
    return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
        const auto r = key_of(root);
        return key == r || key.rfind(r + "\\", 0) == 0;
    });
}

std::optional<std::string> env_of(const SystemModel& m, const std::string& name) {
    for (const auto& [k, v] : m.environment)
        if (ascii_lower(k) == ascii_lower(name)) return v;
    return std::nullopt;
}

std::string cut(const std::string& text, std::size_t max_chars) {
    return max_chars == 0 ? std::string{} : text.substr(0, max_chars - 1);
}

}  // namespace

SystemModel default_system(std::optional<s::DWORD> drake_pid) {
    SystemModel m;
    const std::string profile = "C:\\Users\\preparer";
    m.environment = {{"USERPROFILE", profile},
                     {"LOCALAPPDATA", profile + "\\AppData\\Local"},
                     {"SESSIONNAME", "Console"},
                     {"USERNAME", "preparer"}};
    m.registry["Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"]["Desktop"] =
        "%USERPROFILE%\\Desktop";
    for (const auto* folder : {"C:\\", "C:\\Users", "C:\\Users\\preparer", "C:\\Users\\preparer\\AppData",
                               "C:\\Users\\preparer\\AppData\\Local", "C:\\Users\\preparer\\Desktop", "C:\\Drake25"})
        m.folders.insert(folder);
    if (drake_pid) m.process_images[*drake_pid] = "C:\\Drake25\\DRAKE25.exe";
    return m;
}

SimulatedSystem::SimulatedSystem(SystemModel model) : model_(std::move(model)) {}

SystemModel SimulatedSystem::model() const {
    std::lock_guard lock(mu_);
    return model_;
}
void SimulatedSystem::update(const std::function<void(SystemModel&)>& change) {
    std::lock_guard lock(mu_);
    change(model_);
}
int SimulatedSystem::open_handles() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(processes_.size() + desktops_.size());
}

s::Result<s::HANDLE> SimulatedSystem::OpenProcess(s::DWORD, bool, s::DWORD pid) {
    std::lock_guard lock(mu_);
    if (!model_.process_images.count(pid)) return tl::unexpected(s::ERROR_INVALID_PARAMETER);
    if (model_.protected_processes.count(pid)) return tl::unexpected(s::ERROR_ACCESS_DENIED);
    const auto handle = next_handle_++;
    processes_[handle] = pid;
    return handle;
}
s::Result<std::string> SimulatedSystem::QueryFullProcessImageNameW(s::HANDLE process, std::size_t max_chars) {
    std::lock_guard lock(mu_);
    const auto open = processes_.find(process);
    if (open == processes_.end()) return tl::unexpected(s::ERROR_INVALID_HANDLE);
    const auto image = model_.process_images.find(open->second);
    if (image == model_.process_images.end()) return tl::unexpected(s::ERROR_INVALID_PARAMETER);
    // The buffer must hold the path and its terminator, or the call fails (ERROR_INSUFFICIENT_BUFFER).
    if (image->second.size() + 1 > max_chars) return tl::unexpected(s::DWORD{122});
    return image->second;
}
bool SimulatedSystem::CloseHandle(s::HANDLE handle) {
    std::lock_guard lock(mu_);
    return processes_.erase(handle) > 0;
}
s::DWORD SimulatedSystem::GetCurrentProcessId() {
    std::lock_guard lock(mu_);
    return model_.own_pid;
}
s::Result<s::DWORD> SimulatedSystem::ProcessIdToSessionId(s::DWORD pid) {
    std::lock_guard lock(mu_);
    if (pid != model_.own_pid && !model_.process_images.count(pid)) return tl::unexpected(s::ERROR_INVALID_PARAMETER);
    return model_.session_id;
}
s::Result<s::DWORD> SimulatedSystem::GetProcessIntegrityLevel(s::DWORD pid) {
    std::lock_guard lock(mu_);
    if (pid != model_.own_pid && !model_.process_images.count(pid)) return tl::unexpected(s::ERROR_INVALID_PARAMETER);
    if (model_.unreadable_tokens.count(pid)) return tl::unexpected(s::ERROR_ACCESS_DENIED);
    const auto level = model_.integrity_levels.find(pid);
    return level == model_.integrity_levels.end() ? s::SECURITY_MANDATORY_MEDIUM_RID : level->second;
}

s::DWORD SimulatedSystem::GetLogicalDrives() {
    std::lock_guard lock(mu_);
    s::DWORD mask = 0;
    for (const auto& d : model_.drives) {
        const int letter = std::toupper(static_cast<unsigned char>(d.letter));
        if (letter >= 'A' && letter <= 'Z') mask |= s::DWORD{1} << (letter - 'A');
    }
    return mask;
}
s::UINT SimulatedSystem::GetDriveTypeW(const std::string& root) {
    std::lock_guard lock(mu_);
    if (root.size() != 3 || root[1] != ':' || root[2] != '\\') return s::DRIVE_NO_ROOT_DIR;
    for (const auto& d : model_.drives)
        if (std::toupper(static_cast<unsigned char>(d.letter)) == std::toupper(static_cast<unsigned char>(root[0]))) return d.type;
    return s::DRIVE_NO_ROOT_DIR;
}
s::Result<std::string> SimulatedSystem::WNetGetConnectionW(const std::string& local_name, std::size_t max_chars) {
    std::lock_guard lock(mu_);
    if (local_name.size() != 2 || local_name[1] != ':') return tl::unexpected(s::ERROR_BAD_DEVICE);
    for (const auto& d : model_.drives) {
        if (std::toupper(static_cast<unsigned char>(d.letter)) != std::toupper(static_cast<unsigned char>(local_name[0]))) continue;
        if (d.type != s::DRIVE_REMOTE) return tl::unexpected(s::ERROR_NOT_CONNECTED);
        if (!d.network_target) return tl::unexpected(s::ERROR_CONNECTION_UNAVAIL);
        return cut(*d.network_target, max_chars);
    }
    return tl::unexpected(s::ERROR_BAD_DEVICE);
}

s::Result<s::HANDLE> SimulatedSystem::OpenInputDesktop(s::DWORD, bool, s::DWORD) {
    std::lock_guard lock(mu_);
    if (model_.desktop_locked) return tl::unexpected(s::ERROR_ACCESS_DENIED);
    const auto handle = next_handle_++;
    desktops_.insert(handle);
    return handle;
}
s::Result<std::string> SimulatedSystem::GetUserObjectInformationW(s::HANDLE object, int index, std::size_t max_chars) {
    std::lock_guard lock(mu_);
    if (!desktops_.count(object)) return tl::unexpected(s::ERROR_INVALID_HANDLE);
    if (index != s::UOI_NAME) return tl::unexpected(s::ERROR_INVALID_PARAMETER);
    return cut(model_.input_desktop_name, max_chars);
}
bool SimulatedSystem::CloseDesktop(s::HANDLE desktop) {
    std::lock_guard lock(mu_);
    return desktops_.erase(desktop) > 0;
}

int SimulatedSystem::GetSystemMetrics(int index) {
    std::lock_guard lock(mu_);
    switch (index) {
        case s::SM_CXSCREEN: return model_.primary_width;
        case s::SM_CYSCREEN: return model_.primary_height;
        case s::SM_CXVIRTUALSCREEN: return model_.virtual_width;
        case s::SM_CYVIRTUALSCREEN: return model_.virtual_height;
        case s::SM_CMONITORS: return model_.monitors;
        case s::SM_REMOTESESSION: return model_.remote_session ? 1 : 0;
        default: return 0;
    }
}
s::Result<s::UINT> SimulatedSystem::GetDpiForSystem() {
    std::lock_guard lock(mu_);
    if (model_.dpi_fails) return tl::unexpected(s::ERROR_PROC_NOT_FOUND);
    return model_.system_dpi;
}
s::Result<bool> SimulatedSystem::IsProcessDPIAware() {
    std::lock_guard lock(mu_);
    return model_.process_dpi_aware;
}

std::optional<std::string> SimulatedSystem::GetEnvironmentVariableW(const std::string& name) {
    std::lock_guard lock(mu_);
    return env_of(model_, name);
}
std::string SimulatedSystem::ExpandEnvironmentStringsW(const std::string& text) {
    std::lock_guard lock(mu_);
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto open = text.find('%', at);
        const auto close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
        if (close == std::string::npos) {
            out += text.substr(at);
            break;
        }
        const auto value = env_of(model_, text.substr(open + 1, close - open - 1));
        // An unknown name stays as written, percent signs included, as Windows leaves it.
        out += text.substr(at, open - at) + (value ? *value : text.substr(open, close - open + 1));
        at = close + 1;
    }
    return out;
}
s::Result<std::string> SimulatedSystem::RegGetCurrentUserString(const std::string& subkey, const std::string& value_name) {
    std::lock_guard lock(mu_);
    for (const auto& [k, values] : model_.registry) {
        if (ascii_lower(k) != ascii_lower(subkey)) continue;
        for (const auto& [name, value] : values)
            if (ascii_lower(name) == ascii_lower(value_name)) return value;
    }
    return tl::unexpected(s::ERROR_FILE_NOT_FOUND);
}

bool SimulatedSystem::PathExists(const std::string& path) {
    std::lock_guard lock(mu_);
    const auto key = key_of(path);
    const auto has = [&](const std::set<std::string>& set) {
        return std::any_of(set.begin(), set.end(), [&](const std::string& p) { return key_of(p) == key; });
    };
    return has(model_.folders) || has(model_.files);
}
s::Result<void> SimulatedSystem::CreateDirectoryTree(const std::string& path) {
    std::lock_guard lock(mu_);
    const auto key = key_of(path);
    if (under(key, model_.read_only_folders)) return tl::unexpected(s::ERROR_ACCESS_DENIED);
    for (auto folder = key; !folder.empty(); folder = parent_of(folder)) model_.folders.insert(folder);
    return {};
}
s::Result<void> SimulatedSystem::CreateNewFile(const std::string& path) {
    std::lock_guard lock(mu_);
    const auto key = key_of(path);
    const auto known = [](const std::set<std::string>& set, const std::string& k) {
        return std::any_of(set.begin(), set.end(), [&](const std::string& p) { return key_of(p) == k; });
    };
    if (!known(model_.folders, parent_of(key))) return tl::unexpected(s::ERROR_PATH_NOT_FOUND);
    if (under(key, model_.read_only_folders)) return tl::unexpected(s::ERROR_ACCESS_DENIED);
    if (known(model_.files, key) || known(model_.folders, key)) return tl::unexpected(s::ERROR_FILE_EXISTS);
    model_.files.insert(key);
    return {};
}
s::Result<void> SimulatedSystem::DeleteFileW(const std::string& path) {
    std::lock_guard lock(mu_);
    const auto key = key_of(path);
    const auto found = std::find_if(model_.files.begin(), model_.files.end(), [&](const std::string& p) { return key_of(p) == key; });
    if (found == model_.files.end()) return tl::unexpected(s::ERROR_FILE_NOT_FOUND);
    model_.files.erase(found);
    return {};
}

// ---------------------------------------------------------------- the screen

SimulatedScreen::SimulatedScreen(std::shared_ptr<Desktop> desktop, std::shared_ptr<SimulatedSystem> system)
    : desktop_(desktop), system_(std::move(system)) {}

std::optional<int> SimulatedScreen::SetThreadDpiAwarenessContext(int context) {
    thread_local int current = -1;  // DPI_AWARENESS_CONTEXT_UNAWARE
    const int previous = current;
    current = context;
    return previous;
}

std::optional<w::Rect> SimulatedScreen::MonitorRectFromWindow(HWND hwnd, unsigned) {
    const auto desktop = desktop_.lock();
    if (!desktop) return std::nullopt;
    const auto node = desktop->window(hwnd);
    if (!node || node->dead) return std::nullopt;
    const auto m = system_->model();
    // One monitor: every window is nearest to it.
    return w::Rect{0, 0, m.primary_width, m.primary_height};
}

namespace {

struct Canvas {
    w::Rect area;
    std::vector<std::uint8_t>& rgb;
    // Paints `rect` (screen coordinates) clipped to `clip` and the grabbed area.
    void fill(const w::Rect& rect, const w::Rect& clip, COLORREF colour) {
        const int left = std::max({rect.left, clip.left, area.left});
        const int top = std::max({rect.top, clip.top, area.top});
        const int right = std::min({rect.right, clip.right, area.right});
        const int bottom = std::min({rect.bottom, clip.bottom, area.bottom});
        const auto r = static_cast<std::uint8_t>(colour & 0xFF);
        const auto g = static_cast<std::uint8_t>((colour >> 8) & 0xFF);
        const auto b = static_cast<std::uint8_t>((colour >> 16) & 0xFF);
        for (int y = top; y < bottom; ++y) {
            auto* row = rgb.data() + (static_cast<std::size_t>(y - area.top) * area.width() + (left - area.left)) * 3;
            for (int x = left; x < right; ++x, row += 3) {
                row[0] = r;
                row[1] = g;
                row[2] = b;
            }
        }
    }
};

// What PrintWindow shows of a window: its background, each descendant's own fill (document order,
// owned top-level windows left to their own turn), then its painted rectangles.
void paint_descendants(Canvas& canvas, const NodePtr& from, const w::Rect& clip, const std::vector<NodePtr>& tops) {
    for (const auto& child : from->children) {
        if (child->is_window && std::find(tops.begin(), tops.end(), child) != tops.end()) continue;
        if (child->fill) canvas.fill(child->rect, clip, *child->fill);
        paint_descendants(canvas, child, clip, tops);
    }
}

}  // namespace

tl::expected<platform::screen_capture::Image, std::string> SimulatedScreen::GrabScreenRect(const w::Rect& area) {
    if (system_->model().desktop_locked) return tl::unexpected(std::string("the desktop is locked"));
    if (area.width() <= 0 || area.height() <= 0) return tl::unexpected(std::string("empty area"));
    const auto desktop = desktop_.lock();
    if (!desktop) return tl::unexpected(std::string("no desktop"));
    platform::screen_capture::Image image{area.width(), area.height(),
                                          std::vector<std::uint8_t>(static_cast<std::size_t>(area.width()) * area.height() * 3, 0)};
    Canvas canvas{area, image.rgb};
    std::lock_guard lock(desktop->mutex());
    const auto tops = desktop->top_level_windows();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {  // back to front
        const auto& window = *it;
        if (window->dead || !window->visible || window->minimized) continue;
        canvas.fill(window->rect, window->rect, window->background);
        paint_descendants(canvas, window, window->rect, tops);
        for (const auto& [rect, colour] : window->paint) {
            const w::Rect on_screen{rect.left + window->rect.left, rect.top + window->rect.top, rect.right + window->rect.left,
                                    rect.bottom + window->rect.top};
            canvas.fill(on_screen, window->rect, colour);
        }
    }
    return image;
}

}  // namespace lumenook::simulator
