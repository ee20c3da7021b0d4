// The library callback handlers: which events become which progress texts, the cancel poll, and
// ProgressMessage's own failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "connection.h"
#include "errorstore.h"
#include "factory.h"
#include "tolvar.h"
#include "zelhooks.h"
#include "zelregistry.h"

namespace {

// Records the texts broadcast to it.
class Recorder final : public _IProgress {
 public:
  // Returns the pointer without counting a reference, because the recorder is a member of the
  // fixture and its lifetime does not depend on counts. AddRef and Release answer fixed numbers
  // for the same reason, and Release never deletes.
  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID__IProgress)) {
      *ppv = static_cast<_IProgress*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG ZEL_CALL AddRef() override { return 2; }
  ULONG ZEL_CALL Release() override { return 1; }
  // Narrows each UTF-16 unit to one char, which keeps ASCII texts intact. The length comes from
  // the BSTR itself, so a null text is recorded as an empty string.
  void ZEL_CALL Progress(BSTR text) override { texts.emplace_back(text, text + SysStringLen(text)); }
  std::vector<std::string> texts;
};

class Handlers : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zelhandlersXXXXXX";
    dir_ = mkdtemp(tmpl);
    // The registry path is set before the reset and before the root is made, so that they work on
    // a file in this test's own directory.
    setenv("ZEL_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    zel::RegistryReset();
    ASSERT_EQ(CreateTolvarFactory(&factory_), S_OK);
    ASSERT_EQ(factory_->CreateInstance(nullptr, IID__ITolvar, reinterpret_cast<void**>(&root_)), S_OK);
    root_->AddCallBack(&recorder_);
    ClearRecordedError();
  }
  void TearDown() override {
    root_->Release();
    factory_->Release();
    ClearRecordedError();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
  IClassFactory* factory_ = nullptr;
  _ITolvar* root_ = nullptr;
  Recorder recorder_;
};

TEST_F(Handlers, EventsBecomeTheirProgressTexts) {
  struct Case {
    std::function<void()> call;
    const char* text;  // null: no text
  } cases[] = {
      {[] { OnConnectionState(1, 0, nullptr); }, "Initializing..."},
      {[] { OnConnectionState(2, 0, nullptr); }, "Dialing Service number..."},
      {[] { OnConnectionState(3, 0, nullptr); }, nullptr},
      {[] { OnConnectionState(4, 0, nullptr); }, "Connected."},
      {[] { OnConnectionState(5, 0, nullptr); }, "Disconnecting..."},
      {[] { OnConnectionState(6, 0, nullptr); }, "Disconnected."},
      {[] { OnConnectionState(7, -15, nullptr); }, nullptr},
      {[] { OnRequestProgress(8, 1, 0, nullptr); }, "Performing sign-on..."},
      {[] { OnRequestProgress(8, 3, 0, nullptr); }, "Sending message..."},
      {[] { OnRequestProgress(8, 28, 0, nullptr); }, "Messages are updated..."},
      {[] { OnRequestProgress(8, 29, 0, nullptr); }, "Sending request for status..."},
      {[] { OnRequestProgress(8, 6, 0, nullptr); }, nullptr},
      {[] { OnRequestProgress(9, 1, 0, nullptr); }, "Sign-on successful."},
      {[] { OnRequestProgress(9, 29, 0, nullptr); }, "Sent request OK."},
      {[] { OnRequestProgress(9, 3, 0, nullptr); }, nullptr},
      {[] { OnRequestProgress(10, 1, 13, nullptr); }, nullptr},
      {[] { OnReceiveProgress(14, 1, 3, nullptr); }, "Receiving 1 of 3..."},
      {[] { OnReceiveProgress(14, 0, 0, nullptr); }, "Receiving 0 of 0..."},
      {[] { OnReceiveProgress(14, 0x10002, 0x10003, nullptr); }, "Receiving 2 of 3..."},  // 16-bit values
      {[] { OnReceiveProgress(13, 1, 3, nullptr); }, nullptr},
  };
  int pumps = 0;
  // The second hook counts how often a handler lets the queue run. The count must rise by exactly
  // one for each event, including those that produce no text.
  zel::ScopedHooks hooks(nullptr, [&] { ++pumps; }, nullptr);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n++);
    recorder_.texts.clear();
    int before = pumps;
    c.call();
    EXPECT_EQ(pumps, before + 1);  // every handler lets the queue run first
    EXPECT_EQ(recorder_.texts, c.text ? std::vector<std::string>{c.text} : std::vector<std::string>{});
  }
}

TEST_F(Handlers, CancelPollAnswersTheInterruptFlag) {
  // The poll gets no context and still sees the flag put on the root: 1 asks for a cancel and 0
  // lets the work go on.
  EXPECT_EQ(CancelPoll(nullptr), 0);
  root_->put_Interrupt(VARIANT_TRUE);
  EXPECT_EQ(CancelPoll(nullptr), 1);
  root_->put_Interrupt(VARIANT_FALSE);
  EXPECT_EQ(CancelPoll(nullptr), 0);
}

TEST_F(Handlers, ProgressMessageFailuresReachOnlyTheErrorStore) {
  // An empty text is not broadcast. The failure is read from the error store because the call
  // itself reports nothing to the test.
  ProgressMessage("%s", "");
  EXPECT_TRUE(recorder_.texts.empty());
  EXPECT_EQ(GetRecordedErrorCode(), E_POINTER);
  // A text longer than the buffer is cut, not overrun.
  std::string longText(5000, 'x');
  ProgressMessage("%s", longText.c_str());
  ASSERT_EQ(recorder_.texts.size(), 1u);
  // Of 5000 characters 1023 arrive, which with an end mark makes 1024. The text is still broadcast
  // and not dropped.
  EXPECT_EQ(recorder_.texts[0], std::string(1023, 'x'));

  // Without a root there is no receiver left, which is a different failure from the empty text:
  // E_FAIL and not E_POINTER. The old error is cleared first so that the code seen is the new one.
  root_->Release();
  root_ = nullptr;
  ClearRecordedError();
  ProgressMessage("%s", "nobody listens");
  EXPECT_EQ(GetRecordedErrorCode(), E_FAIL);
  // TearDown releases root_ without a null check, so the test has to leave a live object there.
  ASSERT_EQ(factory_->CreateInstance(nullptr, IID__ITolvar, reinterpret_cast<void**>(&root_)), S_OK);
}

}  // namespace
