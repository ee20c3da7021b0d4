// Session: the library's front door for one connection: the engine, the credentials and a request queue.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/zelengine.h"
#include "data/zelobject.h"
#include "data/zelrecord.h"

class cZelMessageEx;

class cZelSession {
 public:
  explicit cZelSession(cZelDevice* device);
  virtual ~cZelSession();
  cZelSession(const cZelSession&) = delete;
  cZelSession& operator=(const cZelSession&) = delete;

  // Deletes every queued record and clears LoginResult.
  virtual void Clear();

  // Queues a copy; the record's invoke ID (above 0), or the append's failure.
  int16_t QueueRequest(const cZelRecord& record);
  int16_t SubmitMessage(const cZelMessageEx& message);
  // Sends the queue in order; stops at a cancel, a refused sign-on or a lost link.
  ZelStatus Execute();
  ZelStatus SignOn();
  ZelStatus SignOff();

  const char* GetUserName() const;
  ZelStatus SetUserName(const char* name);
  ZelStatus SetPassword(const char* password);
  ZelStatus SetMEDLevel(uint16_t level);
  ZelStatus SetUserTag(uint32_t tag);

  cZelEngine* Engine() const { return engine_.get(); }
  // Queue item i is the i-th request queued.
  int16_t QueueCount() const { return queue_.GetCount(); }
  cZelRecord* QueueItem(int16_t i) const { return static_cast<cZelRecord*>(queue_.GetAt(i)); }

  cZelRecord LoginResult;

 private:
  std::unique_ptr<cZelEngine> engine_;
  cZelObjArray queue_;
};
