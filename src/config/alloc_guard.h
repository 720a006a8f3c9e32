// While a FailFastOnRefusedMemory lives on a thread, a memory request that the heap
// refuses on that thread does not throw: it writes "memory allocation of {} bytes
// failed" to the standard error stream and ends the process through the fail-fast
// request. Other threads, and this one outside the scope, keep the usual behaviour.
//
// This file's .cc replaces the global operator new/delete (same behaviour as the
// standard ones outside the scope) so that the refused size is known.
#pragma once

namespace veluna {

class FailFastOnRefusedMemory {
 public:
  FailFastOnRefusedMemory();
  ~FailFastOnRefusedMemory();
  FailFastOnRefusedMemory(const FailFastOnRefusedMemory&) = delete;
  FailFastOnRefusedMemory& operator=(const FailFastOnRefusedMemory&) = delete;

 private:
  bool previous_;
};

}  // namespace veluna
