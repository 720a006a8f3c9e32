#include "config/alloc_guard.h"

#include <cstdlib>
#include <new>

#include "platform/fail_fast.h"

namespace veluna {
namespace {
thread_local bool t_fail_fast = false;
}  // namespace

FailFastOnRefusedMemory::FailFastOnRefusedMemory() : previous_(t_fail_fast) { t_fail_fast = true; }
FailFastOnRefusedMemory::~FailFastOnRefusedMemory() { t_fail_fast = previous_; }

namespace {

void* allocate(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    if (t_fail_fast) fail_fast_out_of_memory(size);
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace
}  // namespace veluna

// Replacements of the global allocation functions (the plain forms; the aligned and
// nothrow forms of the standard library keep working on top of malloc/free).
void* operator new(std::size_t size) { return veluna::allocate(size); }
void* operator new[](std::size_t size) { return veluna::allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
