// Process-wide counts of live automation objects and server locks, which decide whether the engine may unload.
#pragma once
#include <cstdint>

int32_t IncObjectCount();
int32_t DecObjectCount();
int32_t IncLockCount();
int32_t DecLockCount();
int32_t ObjectCount();
int32_t LockCount();
