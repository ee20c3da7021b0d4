// Engine operations run on the engine's own code in this process, against the simulated service: what the
// connection's queued records hold after an answer, and the texts of failures that only a failed allocation
// of an engine object reaches.
#include <atomic>
#include <cstddef>
#include <functional>
#include <new>

#include "device.h"
#include "event.h"
#include "factory.h"
#include "inmsg.h"
#include "ops_fixture.h"
#include "send.h"
#include "ops/zelsubmit.h"

namespace {

// Size of the next nothrow allocation to fail; 0: none. The engine makes its objects that way.
std::atomic<size_t> g_failSize{0};

}  // namespace

// The nothrow forms hand out memory of the ordinary forms, so that every delete stays matched.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  size_t expected = size;
  if (size != 0 && g_failSize.compare_exchange_strong(expected, 0)) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace opstest {
namespace {

// The root comes from the engine code linked into this test, so its objects are allocated here.
class InProcessOps : public OpsTest {
 protected:
  HRESULT NewRoot(IDispatch** root) override {
    IClassFactory* factory = nullptr;
    HRESULT hr = CreateTolvarFactory(&factory);
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(root));
    factory->Release();
    return hr;
  }
  void TearDown() override {
    g_failSize = 0;
    OpsTest::TearDown();
  }
  template <class Itf>
  Itf* Face(IDispatch* d, const IID& iid) {
    Itf* itf = nullptr;
    EXPECT_EQ(d->QueryInterface(iid, reinterpret_cast<void**>(&itf)), S_OK);
    if (itf) itf->Release();  // d holds it for the test
    return itf;
  }
};

// The service's per-address results reach the submit record the engine queued on the device's connection.
TEST_F(InProcessOps, SubmitResultsArriveInTheQueuedRecord) {
  sim_.ReportSubmitResults({{"5550002", 14}});
  IDispatch* m = NewMessage(u"who got it?", {u"5550001", u"5550002"});
  ASSERT_EQ(Call(device_, dev::kConnect).hr, S_OK);
  cZelSession* session = nullptr;
  cZelDevice* transport = nullptr;
  ASSERT_EQ(Face<_IConnection>(device_, IID__IConnection)->GetConnection(&session, &transport), S_OK);
  ASSERT_EQ(BuildSendRequest(Face<_ITolvar>(root_, IID__ITolvar), Face<_IOutMessage>(m, IID__IOutMessage), session),
            S_OK);
  ASSERT_EQ(ReceiveResponse(session), S_OK);
  auto* record = dynamic_cast<cZelSubmitRecord*>(session->QueueItem(0));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->ConfirmationNumber, 1001);
  EXPECT_EQ(record->SubmitTime, 1798000000u);
  struct Expected {
    const char* number;
    int32_t code;
  } expected[] = {{"5550001", 0}, {"5550002", 14}};
  ASSERT_EQ(record->Results.GetCount(), 2);
  for (int16_t i = 0; i < 2; ++i) {
    auto* result = dynamic_cast<cZelSubmitResult*>(record->Results.GetAt(i));
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result->Address.GetNumber(), expected[i].number);
    EXPECT_EQ(result->Address.GetKind(), 1);
    EXPECT_EQ(result->Code, expected[i].code);
  }
  session->Clear();
  EXPECT_EQ(Call(device_, dev::kDisConnect).hr, S_OK);
}

// An engine object that cannot be made fails the operation with E_OUTOFMEMORY and the operation's own text.
TEST_F(InProcessOps, AnObjectThatCannotBeMadeFailsWithTheOperationsText) {
  sim_.PutMessage("5551234", [] {
    peer::MailMessage mail;
    mail.bodies.push_back(peer::TextBody("hello"));
    return mail;
  }());
  IDispatch* inBox = Keep(Child(root_, 7));
  IDispatch* sent = NewMessage(u"sent");
  ASSERT_EQ(Call(sent, msg::kSend).hr, S_OK);
  IDispatch* unsent = nullptr;
  struct Case {
    const char* name;
    std::function<void()> prepare;
    size_t size;  // of the object whose allocation fails
    std::function<Outcome()> run;
    const char16_t* text;
  } cases[] = {
      {"event", nullptr, sizeof(CEventObj), [&] { return Call(sent, msg::kGetStatus); },
       u"Failed to return event info."},
      {"in-message", nullptr, sizeof(CInMessageObj), [&] { return Call(inBox, 0x6002000C, {Var::I4(24)}); },
       u"Failed to retrieve InBox"},
      // The newest root serves the send; it has no device yet.
      {"device",
       [&] {
         IDispatch* newer = nullptr;
         ASSERT_EQ(NewRoot(&newer), S_OK);
         Keep(newer);
         unsent = NewMessage(u"x");
       },
       sizeof(CDeviceObj), [&] { return Call(unsent, msg::kSend); }, u"Failed to get communication device."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.prepare) c.prepare();
    g_failSize = c.size;
    Outcome o = c.run();
    EXPECT_EQ(g_failSize, 0u) << "the allocation was not made";
    g_failSize = 0;
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(o.scode, E_OUTOFMEMORY);
    EXPECT_EQ(o.description, c.text);
    Call(device_, dev::kDisConnect);
  }
}

}  // namespace
}  // namespace opstest
