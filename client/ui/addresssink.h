// What an address entry hands its addresses to: the window that collects recipients.
#pragma once
#include <memory>

class CAddress;

class AddressSink {
 public:
  virtual ~AddressSink() = default;
  // Takes the address by moving it out and returns true; returns false and leaves it to the sender, which
  // frees it, when it does not take it.
  virtual bool OnAddressAdd(std::unique_ptr<CAddress>& address) = 0;
};
