// A stand-in engine module that records every call the client makes, by its own table of member names,
// and answers as a test scripts it. Loaded through the ProgID like the real engine.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zeltypes.h"

struct RecordedFailure {
  std::string call;  // "message.Send", "device.Connect", ...
  int nth = 1;       // the occurrence that fails (1-based), 0: every one
  HRESULT hr = E_FAIL;
  std::string description;  // with exception information when not empty
};

// A telephony line the device offers.
struct RecordedLine {
  std::string desc;
  int32_t id;
};

struct RecordingState {
  // One line per call: "object.Member get|put|call [arguments]"; a DISPID the table lacks shows as "?N".
  std::vector<std::string> log;
  std::vector<RecordedFailure> failures;
  int32_t findLine = -1;         // what the device's FindLine answers when it offers no lines
  std::vector<RecordedLine> lines;  // the device's lines; FindLine answers the index of the one with the ID
  std::vector<uint8_t> edited;   // the configuration EditConfiguration leaves in the device
  int32_t nextConfirmation = 500;  // MsgNumber a message gets from Send
  int live = 0;                  // engine objects alive
  std::map<std::string, int> calls;  // calls so far by name, for the failures that name an occurrence
};

// The module's state (extern "C", found with GetProcAddress).
using RecordingStateFn = RecordingState* (*)();
