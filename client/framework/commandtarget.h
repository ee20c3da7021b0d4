// Something that handles commands by id, asked in the order of the command chain.
#pragma once

class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  // Returns true when this target handles id. With enabled set, only asks: *enabled tells whether the
  // command may run now. With enabled null, runs the command.
  virtual bool OnCmdMsg(int id, bool* enabled) = 0;
};
