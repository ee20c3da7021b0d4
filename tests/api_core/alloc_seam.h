// Makes the library's non-throwing allocations fail on demand, for the out-of-memory paths.
#pragma once

namespace zeltest {

// The next `skip` nothrow allocations succeed, the `count` after them fail, the rest succeed again.
void FailNothrowAllocations(int skip, int count);

// Fails allocations for the lifetime of the guard.
class AllocFailure {
 public:
  explicit AllocFailure(int skip = 0, int count = 1 << 30) { FailNothrowAllocations(skip, count); }
  ~AllocFailure() { FailNothrowAllocations(0, 0); }
  AllocFailure(const AllocFailure&) = delete;
  AllocFailure& operator=(const AllocFailure&) = delete;
};

}  // namespace zeltest
