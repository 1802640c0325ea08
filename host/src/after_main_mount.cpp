#include "after_main_mount.hpp"

namespace lumenook_desktop_lib {

void AfterMainMount::defer(std::function<void()> work) {
    {
        std::lock_guard lock(mu_);
        if (!open_) {
            held_.push_back(std::move(work));
            return;
        }
    }
    work();
}

void AfterMainMount::open() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mu_);
        if (open_) return;
        open_ = true;
        due.swap(held_);
    }
    // Outside the lock: the work may defer more, which then runs at once.
    for (auto& work : due) work();
}

}  // namespace lumenook_desktop_lib
