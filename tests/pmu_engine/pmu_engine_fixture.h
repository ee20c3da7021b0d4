// An engine root whose device is a pager unit on COM3, the simulated unit on the line, the virtual
// clock and a progress recorder.
#pragma once
#include <string>
#include <vector>

#include "held_clock.h"
#include "ops_fixture.h"
#include "pmu_unit.h"
#include "serial_ports.h"
#include "tick.h"

namespace pmuengine {

using namespace opstest;

namespace inbox {
// Dispatch ids for late-bound calls on the inbox; 0 is DISPID_VALUE, the default member.
constexpr DISPID kItem = 0, kCount = 3, kAdd = 0x60020009, kRetrieve = 0x6002000C;
}
namespace inmsg {
constexpr DISPID kText = 0, kType = 3, kMsgID = 8, kState = 10, kResponses = 13, kSendReply = 0x60020017;
}
constexpr DISPID kRootInBox = 7;

class PmuEngineTest : public EngineTest {
 protected:
  // The clock's lambda reads sim_, which is declared later and so is not built yet; it may only be
  // called once construction is over.
  explicit PmuEngineTest(int model = 1800)
      : clock_(25, [this] { return sim_.Working(); }), ticks_(&clock_), sim_(model) {}
  // The port is mapped before the device is given number 3, and the recorder joins last, after the
  // device has been configured.
  void SetUp() override {
    EngineTest::SetUp();
    zeltest::MapComPort(3, sim_.Start());
    sim_.SetOutcome(peer::PmuOutcome::Transmitted, 3000);
    device_ = Child(root_, root::kDevice);
    outBox_ = Child(root_, root::kOutBox);
    inBox_ = Child(root_, kRootInBox);
    ASSERT_EQ(Put(device_, dev::kType, Var::I4(zelDevicePmu)).hr, S_OK);
    ASSERT_EQ(Put(device_, dev::kPortNumber, Var::I4(3)).hr, S_OK);
    ASSERT_EQ(Call(root_, root::kAddCallBack, {Var::Unknown(&recorder_)}).hr, S_OK);
  }
  // Objects are released before the base teardown, and the simulated unit stops last, so it is
  // still on the port while the engine goes down. The null check covers children that SetUp never
  // obtained.
  void TearDown() override {
    for (IDispatch* d : held_) d->Release();
    for (IDispatch* d : {inBox_, outBox_, device_})
      if (d) d->Release();
    EngineTest::TearDown();
    sim_.Stop();
  }
  // Takes over one reference, which TearDown releases; a pointer that an Outcome still holds needs
  // an AddRef as well.
  IDispatch* Keep(IDispatch* d) {
    held_.push_back(d);
    return d;
  }
  IDispatch* NewMessage(const OLECHAR* text, std::vector<std::u16string> pins, LONG type = 1) {
    Outcome o = Call(outBox_, box::kAdd, {Var::Str(text)});
    EXPECT_EQ(o.hr, S_OK);
    IDispatch* m = Keep(o.result.pdispVal);
    m->AddRef();
    IDispatch* list = Keep(Child(m, msg::kAddresses));
    for (const auto& pin : pins) EXPECT_EQ(Call(list, box::kAdd, {Var::Str(pin.c_str()), Var::I4(type)}).hr, S_OK);
    return m;
  }
  IDispatch* InItem(LONG index) {
    Outcome o = Get(inBox_, inbox::kItem, {Var::I4(index)});
    EXPECT_EQ(o.result.vt, VT_DISPATCH);
    IDispatch* d = o.result.pdispVal;
    if (d) d->AddRef();
    return Keep(d);
  }
  bool Connected() { return Get(device_, dev::kIsConnected).result.boolVal == VARIANT_TRUE; }

  zeltest::HeldClock clock_;
  zel::ScopedTickSource ticks_;
  peer::PmuUnitSim sim_;
  IDispatch* device_ = nullptr;
  IDispatch* outBox_ = nullptr;
  IDispatch* inBox_ = nullptr;
  ProgressRecorder recorder_;
  std::vector<IDispatch*> held_;
};

}  // namespace pmuengine
