// Fuzzes the sign-on and the operations' answer decoders: after a selector byte, the service's answer.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fake_device.h"
#include "ops/zeldelivery.h"
#include "ops/zelprofile.h"
#include "ops/zelretrieve.h"
#include "engine/zelsession.h"
#include "ops/zelstateupdate.h"
#include "ops/zelsubmit.h"

// Connects a session over a fake device and plays the fuzzed bytes as the service's answer. The
// first byte modulo 7 picks what is answered: 6 is the sign-on itself, 0 to 5 are requests. For a
// request the bytes are loaded only after the connection is up, so connecting cannot use them up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FakeDevice dev;
  cZelSession session(&dev);
  if (data[0] % 7 == 6) {  // the answer to the sign-on
    session.SetUserName("1");
    dev.input.assign(data + 1, data + size);
    session.SignOn();
    return 0;
  }
  if (session.SignOn() != 0) return 0;  // no user: connects only
  std::unique_ptr<cZelRecord> record;
  switch (data[0] % 7) {
    case 0: record = std::make_unique<cZelSubmitRecord>(cZelMessageEx()); break;
    case 1: record = std::make_unique<cZelRetrieveRecord>(); break;
    case 2: record = std::make_unique<cZelWaitRecord>(); break;
    case 3: {
      auto r = std::make_unique<cZelStatusRecord>();
      r->MsgNumber = 1;
      record = std::move(r);
      break;
    }
    case 4: record = std::make_unique<cZelGetProfileRecord>(); break;
    // Only 5 arrives here, since 6 has already returned above.
    default: record = std::make_unique<cZelSetProfileRecord>(); break;
  }
  record->SetInvokeId(1);
  dev.input.assign(data + 1, data + size);
  session.Engine()->SendRequest(*record);
  return 0;
}
