// Last-resort exits that must work when nothing else does: no allocation, no
// buffering, no handlers.
#pragma once

#include <cstddef>
#include <string_view>

namespace veluna {

// Writes the bytes to the standard error stream directly (no buffer, no allocation).
void write_stderr_raw(std::string_view text) noexcept;

// Ends the process at once through the system's fail-fast request, code 7 (fatal
// application exit): on Windows __fastfail(FAST_FAIL_FATAL_APP_EXIT), exit status
// 0xC0000409; on POSIX SIGABRT with the default action restored first, so no handler
// runs and nothing is released (the shell sees a death by signal, never an exit code
// of the program's own such as 101).
[[noreturn]] void fail_fast_exit() noexcept;

// Writes "memory allocation of {size} bytes failed" and a line end, then fail_fast_exit().
// Allocates nothing, so it is safe when the heap has refused a request.
[[noreturn]] void fail_fast_out_of_memory(std::size_t size) noexcept;

}  // namespace veluna
