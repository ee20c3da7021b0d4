#include "alloc_seam.h"

#include <new>

namespace {

int g_skip = 0;
int g_fail = 0;

bool ShouldFail() {
  if (g_skip > 0) {
    --g_skip;
    return false;
  }
  if (g_fail > 0) {
    --g_fail;
    return true;
  }
  return false;
}

}  // namespace

void zeltest::FailNothrowAllocations(int skip, int count) {
  g_skip = skip;
  g_fail = count;
}

// Replacements of the nothrow forms only; they hand out memory of the ordinary forms so that every
// delete stays matched.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (ShouldFail()) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (ShouldFail()) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}
