/*
 * Reports a refused allocation without touching the heap, then ends the process.
 */
#include "platform/fail_fast.h"

#include <charconv>

namespace veluna {

void fail_fast_out_of_memory(std::size_t size) noexcept {
  char line[64] = "memory allocation of ";
  constexpr std::size_t prefix = sizeof("memory allocation of ") - 1;
  // The digits go right after the prefix, and `end` marks where they stop.
  auto [end, ec] = std::to_chars(line + prefix, line + sizeof(line), size);
  (void)ec;  // 20 digits always fit
  std::string_view head(line, static_cast<std::size_t>(end - line));
  write_stderr_raw(head);
  write_stderr_raw(" bytes failed\n");
  fail_fast_exit();
}

}  // namespace veluna
