// A window that shows the store: told when it is connected to a store and whenever the store changes.
#pragma once
#include <cstdint>

class View {
 public:
  virtual ~View() = default;
  // After the store was created, opened or replaced; the default refills like any update.
  virtual void OnInitialUpdate() { OnUpdate(nullptr, 0); }
  // sender: the view that made the change, or null; hint: what changed, 0 for everything.
  virtual void OnUpdate(View* sender, int64_t hint) = 0;
};
