#pragma once
#include <cstddef>
#include <functional>

namespace lumenook::common {

// Runs `fn` on a new thread whose stack is `stack_bytes` large and waits for it to finish. False when
// no such thread could be started (then `fn` did not run).
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& fn);

}  // namespace lumenook::common
