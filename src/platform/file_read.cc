// The reading loop of the settings files, the same on every system.
#include "platform/file_read.h"

#include <algorithm>

namespace veluna {

Result<std::string> read_to_end(std::size_t expected, std::size_t max_bytes,
                                const ReadSome& read_some) {
  // A file already announced as larger than the limit is refused before any buffer is sized from
  // its length.
  if (expected > max_bytes) return Error{"too large"};
  std::string text;
  text.resize(expected);
  std::size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      // This is reached only when the buffer is full; a full buffer of max_bytes + 1 bytes means
      // the file is too large.
      if (text.size() > max_bytes) return Error{"too large"};
      // The buffer doubles, to at least 4096, capped at max_bytes + 1. With expected 0 it goes
      // 4096, 8192 and so on, so one byte past the limit can still arrive and be caught.
      text.resize(std::min(max_bytes + 1, std::max<std::size_t>(text.size() * 2, 4096)));
    }
    auto got = read_some(text.data() + have, text.size() - have);
    if (!got) return std::move(got).error();
    if (*got == 0) break;
    have += *got;
  }
  if (have > max_bytes) return Error{"too large"};
  text.resize(have);
  return text;
}

}  // namespace veluna
