// Something that handles commands by id, asked in the order of the command chain.
#pragma once
#include <algorithm>
#include <initializer_list>

class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  // Returns true when this target handles id. With enabled set, only asks: *enabled tells whether the
  // command may run now. With enabled null, runs the command.
  virtual bool OnCmdMsg(int id, bool* enabled) = 0;
};

// OnCmdMsg of a target whose commands ids are always enabled: answers the query, or calls run(id).
template <class Run>
bool HandleAlwaysEnabled(int id, bool* enabled, std::initializer_list<int> ids, Run&& run) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) return false;
  if (enabled)
    *enabled = true;
  else
    run(id);
  return true;
}
