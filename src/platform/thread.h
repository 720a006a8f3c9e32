// Threads with a chosen stack size, for work that must not run on the event loop's
// stack (the context builder needs a deep one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace veluna {

// Stack reserved for the thread that builds the application context.
inline constexpr std::size_t CONTEXT_THREAD_STACK_BYTES = std::size_t{8} << 20;

// Starts a thread with a stack of `stack_bytes` (a reservation on Windows), runs `fn`
// on it and waits for it to end. `name`, when given, becomes the thread's name (as the
// system shows it, and through current_thread_name()). Fails only when the thread
// cannot be started, with the system's description of why (os_error_text); `fn` has
// then not run. A failed wait ends the process (thread_wait_failed).
[[nodiscard]] Status thread_run_with_stack(std::size_t stack_bytes, std::function<void()> fn,
                                           std::string_view name = {});

// A started thread could not be waited for. It may still be running with data of the
// waiting frame, so nothing may return: writes "failed to wait for the thread '<name>': "
// and the description to the standard error stream, then ends the process (fail-fast).
[[noreturn]] void thread_wait_failed(std::string_view name, std::string_view description) noexcept;

// The calling thread's name: the one given to thread_run_with_stack, "main" for the
// process's first thread, "<unnamed>" otherwise.
std::string current_thread_name();

// The operating system's number for the calling thread.
std::uint64_t current_thread_os_id();

}  // namespace veluna
