#include "platform/simulated_shell.hpp"

#include <map>
#include <utility>

namespace lumenook_desktop_lib::platform {

struct SimulatedShell::State {
    mutable std::mutex mu;
    std::vector<Entry> quick_access;
    std::map<Step, std::int32_t> faults;               // every call of the step
    std::map<std::int32_t, std::int32_t> item_faults;  // Item at one index
    std::set<std::int32_t> missing_items;
    int entered = 0;
    int left = 0;
    std::set<std::thread::id> threads;
    int live = 0;
    std::vector<std::string> verbs;

    std::optional<ShellError> fault(Step step) const {
        std::lock_guard lock(mu);
        if (auto it = faults.find(step); it != faults.end()) return ShellError{it->second};
        return std::nullopt;
    }
};

namespace {

using State = SimulatedShell::State;
using Step = SimulatedShell::Step;

// Counts itself among the live objects for as long as it exists.
class Counted {
public:
    explicit Counted(std::shared_ptr<State> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mu);
        ++state_->live;
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() {
        std::lock_guard lock(state_->mu);
        --state_->live;
    }

protected:
    std::shared_ptr<State> state_;
};

class Item final : public ShellFolderItem, Counted {
public:
    // `quick_access_index`: the entry of the Quick Access list; none: a folder's own item at `folder`.
    Item(std::shared_ptr<State> state, std::optional<std::int32_t> quick_access_index, std::string folder)
        : Counted(std::move(state)), index_(quick_access_index), folder_(std::move(folder)) {}

    ShellResult<std::string> path() override {
        if (!index_) return folder_;
        std::lock_guard lock(state_->mu);
        const auto at = static_cast<std::size_t>(*index_);
        if (at >= state_->quick_access.size() || !state_->quick_access[at].path_readable)
            return tl::unexpected(ShellError{kShellEFail});
        return state_->quick_access[at].path;
    }

    ShellResult<void> invoke_verb(std::string_view verb) override {
        if (auto fault = state_->fault(Step::InvokeVerb)) return tl::unexpected(*fault);
        auto target = path();
        if (!target) return tl::unexpected(target.error());
        std::lock_guard lock(state_->mu);
        state_->verbs.push_back(std::string(verb) + " " + *target);
        if (verb == kPinToHomeVerb) state_->quick_access.push_back(SimulatedShell::Entry{*target, true});
        return {};
    }

private:
    std::optional<std::int32_t> index_;
    std::string folder_;
};

class Items final : public ShellFolderItems, Counted {
public:
    using Counted::Counted;

    ShellResult<std::int32_t> count() override {
        if (auto fault = state_->fault(Step::Count)) return tl::unexpected(*fault);
        std::lock_guard lock(state_->mu);
        return static_cast<std::int32_t>(state_->quick_access.size());
    }

    ShellResult<std::unique_ptr<ShellFolderItem>> item(std::int32_t index) override {
        if (auto fault = state_->fault(Step::Item)) return tl::unexpected(*fault);
        {
            std::lock_guard lock(state_->mu);
            if (auto it = state_->item_faults.find(index); it != state_->item_faults.end())
                return tl::unexpected(ShellError{it->second});
            if (state_->missing_items.count(index) || index < 0 ||
                static_cast<std::size_t>(index) >= state_->quick_access.size())
                return std::unique_ptr<ShellFolderItem>();
        }
        return std::make_unique<Item>(state_, index, std::string());
    }
};

class Folder final : public ShellFolder, Counted {
public:
    Folder(std::shared_ptr<State> state, std::optional<std::string> path)
        : Counted(std::move(state)), path_(std::move(path)) {}

    ShellResult<std::unique_ptr<ShellFolderItems>> items() override {
        if (auto fault = state_->fault(Step::Items)) return tl::unexpected(*fault);
        if (path_) return tl::unexpected(ShellError{kShellEFail});  // only Quick Access is listed here
        return std::make_unique<Items>(state_);
    }

    ShellResult<std::unique_ptr<ShellFolderItem>> self() override {
        if (auto fault = state_->fault(Step::Self)) return tl::unexpected(*fault);
        if (!path_) return tl::unexpected(ShellError{kShellEFail});
        return std::make_unique<Item>(state_, std::nullopt, *path_);
    }

private:
    std::optional<std::string> path_;  // none: Quick Access
};

class Dispatch final : public ShellDispatch, Counted {
public:
    using Counted::Counted;

    ShellResult<std::unique_ptr<ShellFolder>> name_space(std::string_view path_or_name) override {
        if (path_or_name == kQuickAccessNamespace) {
            if (auto fault = state_->fault(Step::OpenQuickAccess)) return tl::unexpected(*fault);
            return std::make_unique<Folder>(state_, std::nullopt);
        }
        if (auto fault = state_->fault(Step::OpenFolder)) return tl::unexpected(*fault);
        return std::make_unique<Folder>(state_, std::string(path_or_name));
    }
};

}  // namespace

SimulatedShell::SimulatedShell() : state_(std::make_shared<State>()) {}

void SimulatedShell::set_quick_access(std::vector<Entry> entries) {
    std::lock_guard lock(state_->mu);
    state_->quick_access = std::move(entries);
}

void SimulatedShell::fail(Step step, std::optional<std::int32_t> index, std::int32_t hresult) {
    std::lock_guard lock(state_->mu);
    if (step == Step::Item && index)
        state_->item_faults[*index] = hresult;
    else
        state_->faults[step] = hresult;
}

void SimulatedShell::answer_no_item_at(std::int32_t index) {
    std::lock_guard lock(state_->mu);
    state_->missing_items.insert(index);
}

std::vector<std::string> SimulatedShell::quick_access_paths() const {
    std::lock_guard lock(state_->mu);
    std::vector<std::string> paths;
    for (const auto& entry : state_->quick_access) paths.push_back(entry.path);
    return paths;
}

int SimulatedShell::apartments_entered() const {
    std::lock_guard lock(state_->mu);
    return state_->entered;
}

int SimulatedShell::apartments_left() const {
    std::lock_guard lock(state_->mu);
    return state_->left;
}

std::set<std::thread::id> SimulatedShell::apartment_threads() const {
    std::lock_guard lock(state_->mu);
    return state_->threads;
}

int SimulatedShell::live_objects() const {
    std::lock_guard lock(state_->mu);
    return state_->live;
}

std::vector<std::string> SimulatedShell::verbs_invoked() const {
    std::lock_guard lock(state_->mu);
    return state_->verbs;
}

ShellResult<void> SimulatedShell::initialize_apartment() {
    if (auto fault = state_->fault(Step::InitializeApartment)) return tl::unexpected(*fault);
    std::lock_guard lock(state_->mu);
    ++state_->entered;
    state_->threads.insert(std::this_thread::get_id());
    return {};
}

void SimulatedShell::uninitialize_apartment() {
    std::lock_guard lock(state_->mu);
    ++state_->left;
}

ShellResult<std::unique_ptr<ShellDispatch>> SimulatedShell::create_shell() {
    if (auto fault = state_->fault(Step::CreateShell)) return tl::unexpected(*fault);
    return std::make_unique<Dispatch>(state_);
}

}  // namespace lumenook_desktop_lib::platform
