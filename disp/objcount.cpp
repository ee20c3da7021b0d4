/*
 * Keeps two separate tallies with no floor at zero, so each increment needs exactly one matching
 * decrement.
 */
#include "objcount.h"

namespace {
int32_t g_objects = 0;
int32_t g_locks = 0;
}  // namespace

int32_t IncObjectCount() { return ++g_objects; }
int32_t DecObjectCount() { return --g_objects; }
int32_t IncLockCount() { return ++g_locks; }
int32_t DecLockCount() { return --g_locks; }
int32_t ObjectCount() { return g_objects; }
int32_t LockCount() { return g_locks; }
