/*
 * Exercises the growable pointer array, its owning object variant and the string duplicator,
 * checking capacity, count and contents after each change. Failures come back in two ways, so both
 * are checked: SetAtGrow and Add return a status, while GetAt and Clone return null and set
 * ZelLastError, which tests preset to see whether a call touched it. Memory shortage is injected
 * by a scoped AllocFailure, and the checks on what survived run after that scope has ended.
 * Ownership is measured by Item's shared instance counter, which must be back at zero once the
 * arrays are gone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "alloc_seam.h"
#include "data/zelobject.h"
#include "data/zelstatus.h"

namespace {

// Turns a number into a distinct pointer value that is compared but never dereferenced. P(0) would
// equal the null that GetAt returns on failure, so the tests number from 1.
void* P(intptr_t n) { return reinterpret_cast<void*>(n); }

// An object that counts live instances and can refuse to be cloned.
struct Item : cZelObject {
  static inline int live = 0;
  int value;
  bool cloneFails = false;
  explicit Item(int v) : value(v) { ++live; }
  // Clone goes through this constructor, so it has to count too, or the destructor would drive the
  // total below zero.
  Item(const Item& o) : cZelObject(o), value(o.value), cloneFails(o.cloneFails) { ++live; }
  ~Item() override { --live; }
  Item* Clone() const override {
    // Refuses before anything is constructed, so a failed clone leaves the live count as it was.
    if (cloneFails) {
      ZelLastError = ZEL_MEMORY_ALLOCATION_FAILED;
      return nullptr;
    }
    return new Item(*this);
  }
};

TEST(PtrArray, GrowthTable) {
  const struct {
    int16_t growBy, initial, index;
    int16_t capacity, count;
  } cases[] = {
      {0, 0, 0, 1, 1},       // (0, 0) behaves as (1, 1)
      {0, 0, 1, 2, 2},
      {1, 1, 5, 6, 6},
      {10, 10, 9, 10, 10},   // fits
      {10, 10, 10, 20, 11},  // one step
      {10, 10, 35, 40, 36},  // the smallest multiple of growBy above index
      {4, 2, 3, 6, 4},
      {7, 1, 20, 21, 21},
      {100, 10, 32766, 32767, 32767},  // clamped to the 16-bit range
  };
  for (const auto& c : cases) {
    // One step is enough for {4, 2, 3}: 2 + 4 = 6, although 4 is a multiple above index 3. For {7,
    // 1, 20} one step reaches only 8, so the capacity becomes 21, the next multiple of 7, and not
    // 1 + 3 * 7 = 22.
    cZelPtrArray a(c.growBy, c.initial);
    ASSERT_EQ(a.SetAtGrow(c.index, P(7)), ZEL_OK);
    EXPECT_EQ(a.GetCapacity(), c.capacity) << c.growBy << "/" << c.initial << "/" << c.index;
    EXPECT_EQ(a.GetCount(), c.count);
    // The count jumps straight to index + 1, so the slots passed over must read as null.
    for (int16_t i = 0; i < c.index; ++i) ASSERT_EQ(a.GetAt(i), nullptr) << i;
    EXPECT_EQ(a.GetAt(c.index), P(7));
  }
}

TEST(PtrArray, GetAtBoundsSetLastError) {
  cZelPtrArray a(2, 2);
  ASSERT_EQ(a.Add(P(1)), ZEL_OK);
  ASSERT_EQ(a.Add(P(2)), ZEL_OK);
  ZelLastError = 0;
  EXPECT_EQ(a.GetAt(1), P(2));
  EXPECT_EQ(ZelLastError, 0);  // a valid index leaves it untouched
  EXPECT_EQ(a.GetAt(-1), nullptr);
  EXPECT_EQ(ZelLastError, ZEL_ILLEGAL_ARGUMENT_VALUE);
  ZelLastError = 0;
  // Index 2 equals the count and is the first one past the end.
  EXPECT_EQ(a.GetAt(2), nullptr);
  EXPECT_EQ(ZelLastError, ZEL_ILLEGAL_ARGUMENT_VALUE);
  EXPECT_EQ(a.SetAtGrow(-1, P(3)), ZEL_ILLEGAL_ARGUMENT_VALUE);
  a.RemoveAll();
  EXPECT_EQ(a.GetCount(), 0);
  EXPECT_EQ(a.GetCapacity(), 2);
}

// The 16-bit count must not wrap: the item that would be number 32768 is refused.
TEST(PtrArray, AddRefusedAtSixteenBitLimit) {
  // A step of 1000 keeps the filling loop to a few dozen reallocations.
  cZelPtrArray a(1000, 1);
  for (int i = 0; i < ZEL_ARRAY_MAX; ++i) ASSERT_EQ(a.Add(P(i + 1)), ZEL_OK) << i;
  EXPECT_EQ(a.GetCount(), ZEL_ARRAY_MAX);
  EXPECT_EQ(a.Add(P(1)), ZEL_ILLEGAL_ARGUMENT_VALUE);
  EXPECT_EQ(a.GetCount(), ZEL_ARRAY_MAX);
  EXPECT_EQ(a.GetAt(ZEL_ARRAY_MAX - 1), P(ZEL_ARRAY_MAX));
}

TEST(PtrArray, FailedGrowthLeavesArrayUnchanged) {
  cZelPtrArray a(10, 2);
  a.Add(P(1));
  {
    zeltest::AllocFailure fail;  // both the step and the exact-size fallback fail
    EXPECT_EQ(a.SetAtGrow(5, P(2)), ZEL_MEMORY_ALLOCATION_FAILED);
  }
  EXPECT_EQ(a.GetCapacity(), 2);
  EXPECT_EQ(a.GetCount(), 1);
  EXPECT_EQ(a.GetAt(0), P(1));
  {
    zeltest::AllocFailure fail(0, 1);  // only the step fails: exactly index + 1 slots
    // The step would give 2 + 10 = 12 slots. When that request fails, the array settles for 5 + 1
    // = 6.
    EXPECT_EQ(a.SetAtGrow(5, P(2)), ZEL_OK);
  }
  EXPECT_EQ(a.GetCapacity(), 6);
  EXPECT_EQ(a.GetAt(5), P(2));
}

TEST(PtrArray, CopyAssignAndClone) {
  cZelPtrArray a(3, 5);
  a.Add(P(1));
  a.Add(P(2));
  cZelPtrArray b(a);
  EXPECT_EQ(b.GetGrowBy(), 3);
  EXPECT_EQ(b.GetCapacity(), 5);
  EXPECT_EQ(b.GetCount(), 2);
  EXPECT_EQ(b.GetAt(1), P(2));
  b.Add(P(3));
  EXPECT_EQ(a.GetCount(), 2);  // own storage

  // Self-assignment must not release the storage before it has been read.
  a.Assign(a);
  EXPECT_EQ(a.GetCount(), 2);
  EXPECT_EQ(a.GetAt(0), P(1));

  cZelPtrArray c(1, 1);
  c.Assign(b);
  EXPECT_EQ(c.GetCount(), 3);
  EXPECT_EQ(c.GetAt(2), P(3));

  std::unique_ptr<cZelPtrArray> d(b.Clone());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->GetCount(), 3);
  EXPECT_EQ(d->GetCapacity(), b.GetCapacity());

  ZelLastError = 0;
  {
    zeltest::AllocFailure fail;
    EXPECT_EQ(b.Clone(), nullptr);
  }
  EXPECT_EQ(ZelLastError, ZEL_MEMORY_ALLOCATION_FAILED);

  cZelPtrArray empty(1, 1);
  {
    zeltest::AllocFailure fail;
    // Built while allocation fails, so assigning it must also take away the slot that the target
    // already had; the later Add then grows from capacity 0.
    cZelPtrArray none(4, 4);  // no storage
    EXPECT_EQ(none.GetCapacity(), 0);
    empty.Assign(none);
  }
  EXPECT_EQ(empty.GetCapacity(), 0);
  EXPECT_EQ(empty.GetCount(), 0);
  EXPECT_EQ(empty.Add(P(9)), ZEL_OK);
}

TEST(ObjArray, OwnsAndDeepCopiesItsItems) {
  Item::live = 0;
  {
    cZelObjArray a(2, 2);
    a.Add(new Item(1));
    a.Add(nullptr);
    auto* failing = new Item(3);
    failing->cloneFails = true;
    a.Add(failing);
    a.Add(new Item(4));
    ASSERT_EQ(Item::live, 3);

    cZelObjArray b(a);
    ASSERT_EQ(b.GetCount(), 4);
    // Three originals and the two clones that succeeded, of items 1 and 4.
    EXPECT_EQ(Item::live, 5);
    EXPECT_NE(b.GetAt(0), a.GetAt(0));
    EXPECT_EQ(static_cast<Item*>(b.GetAt(0))->value, 1);
    EXPECT_EQ(b.GetAt(1), nullptr);  // a NULL item stays NULL at its index
    EXPECT_EQ(b.GetAt(2), nullptr);  // a failed clone leaves NULL and the copy goes on
    EXPECT_EQ(static_cast<Item*>(b.GetAt(3))->value, 4);

    std::unique_ptr<cZelObjArray> c(a.Clone());
    ASSERT_TRUE(c);
    EXPECT_EQ(Item::live, 7);

    b.Assign(b);
    EXPECT_EQ(Item::live, 7);
    // The two copies in b go and two new ones come from c, so the total stays 7.
    b.Assign(*c);  // frees b's copies first
    EXPECT_EQ(Item::live, 7);
    b.RemoveAll();
    EXPECT_EQ(b.GetCount(), 0);
    EXPECT_EQ(Item::live, 5);
  }
  EXPECT_EQ(Item::live, 0);
}

TEST(StrDup, CopiesOrReturnsNull) {
  EXPECT_EQ(ZelStrDup(nullptr), nullptr);
  std::unique_ptr<char[]> empty(ZelStrDup(""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty[0], '\0');
  const char* text = "abc";
  std::unique_ptr<char[]> copy(ZelStrDup(text));
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), text);
  EXPECT_STREQ(copy.get(), "abc");
  ZelLastError = 5;
  {
    zeltest::AllocFailure fail;
    EXPECT_EQ(ZelStrDup(text), nullptr);
  }
  // Unlike Clone, the duplicator reports a failure by null alone; 5 is just a marker that must
  // survive.
  EXPECT_EQ(ZelLastError, 5);
}

}  // namespace
