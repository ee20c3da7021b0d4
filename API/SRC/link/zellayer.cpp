/*
 * Stores the client name in a zero-filled buffer, so it stays terminated; null leaves it empty.
 */
#include "link/zellayer.h"

#include <cstring>

void cZelDevice::SetClientName(const char* name) {
  std::memset(clientName_, 0, sizeof clientName_);
  if (name) std::strncpy(clientName_, name, sizeof clientName_ - 1);
}
