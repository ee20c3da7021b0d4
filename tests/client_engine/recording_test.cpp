// The client's calls as the engine sees them, against a recording engine registered under the engine's
// ProgID: the order of a Send Now, what each adapter puts, and the failures the recording engine injects.
#include <gtest/gtest.h>

#include <ctime>

#include "data/address.h"
#include "data/inmessage.h"
#include "data/messagestore.h"
#include "data/outmessage.h"
#include "data/profile.h"
#include "engine/adapters.h"
#include "engine/enginerecords.h"
#include "engine/sendnow.h"
#include "recording_engine.h"
#include "recording_ui.h"
#include "scoped_registry.h"
#include "zelmodule.h"
#include "zelregistry.h"

namespace clientengine {
namespace {

using Lines = std::vector<std::string>;

// Compares the calls the client makes on its engine, as lines of text, with expected lists. SetUp
// registers the recording engine, loads the same module itself and takes a pointer to its
// RecordingState, which holds the call log, the count of live objects and the failures to inject.
// The tests then run SendNow or single adapters and read that state back. Pages come from doc_,
// settings from a memory profile, and ui_ keeps what the user would see and hear. The state has to
// be reset before a run, since the log only grows.
class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* clsid = "{0D0E0F10-1112-1314-1516-1718191A1B1C}";
    // The ProgID leads to a CLSID and the CLSID's InProcServer32 to the module path, so both
    // entries must exist before the client can create the engine.
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "Vorlan.PagerSvr.1\\CLSID", REG_SZ, clsid, 0), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + clsid + "\\InProcServer32").c_str(), REG_SZ,
                          RECORDING_ENGINE_PATH, 0),
              ERROR_SUCCESS);
    // The test loads the module only to reach its exports. This relies on a second load of the
    // same path giving the same module, so that the state read here is the one the client's engine
    // objects write to.
    module_ = LoadLibrary(RECORDING_ENGINE_PATH);
    ASSERT_NE(module_, nullptr) << zel::LoadLibraryError();
    state_ = reinterpret_cast<RecordingStateFn>(GetProcAddress(module_, "RecordingEngineState"))();
    *state_ = RecordingState{};
    profile_.WriteString("Subscriber", "Pin", "5551234");
    profile_.WriteString("Subscriber", "SecurityCode", "c0de");
    doc_.CreateLists();
  }
  void TearDown() override {
    // gtest runs TearDown even after a failed ASSERT in SetUp, and module_ can still be null then.
    if (module_) FreeLibrary(module_);
  }

  // The OutBox owns the page from AddTail on. The returned pointer stays usable after SendNow,
  // because a page that is sent moves to Sent Items as the same object. Adding at the tail makes
  // the walk follow the order of the AddPage calls.
  COutMessage* AddPage(const QString& text, const QString& msgId = QString()) {
    auto page = std::make_unique<COutMessage>();
    page->SetText(text);
    page->SetMsgID(msgId);
    page->SetTime(PageTime());
    page->GetRecipients()->AddTail(std::make_unique<CAddress>(1, "5550001"));
    return static_cast<COutMessage*>(doc_.GetOutBox()->AddTail(std::move(page)));
  }
  // 2026-06-01 10:00:05 local time: the engine sees 10:00:04.
  static int64_t PageTime() {
    std::tm tm{};
    // Years count from 1900 and months from 0, so 126 and 5 mean June 2026. The -1 in tm_isdst
    // leaves daylight saving time to mktime; a fixed value could shift the hour.
    tm.tm_year = 126, tm.tm_mon = 5, tm.tm_mday = 1, tm.tm_hour = 10, tm.tm_min = 0, tm.tm_sec = 5;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
  }
  // The log from the first line that starts with `from`, up to (not including) the first after it that
  // starts with `to` (empty: to the end).
  Lines Slice(const std::string& from, const std::string& to = "") const {
    Lines out;
    bool in = false;
    for (const auto& l : state_->log) {
      // rfind at position 0 is a prefix test. The else keeps the starting line from being tested
      // against `to`. Without a match the result is empty, which FailuresInjected uses to tell
      // that a call was not made.
      if (!in && l.rfind(from, 0) == 0) in = true;
      else if (in && !to.empty() && l.rfind(to, 0) == 0) break;
      if (in) out.push_back(l);
    }
    return out;
  }
  bool Released() const { return state_->live == 0 && ui_.callback.EngineReferences() == 0; }

  zeltest::ScopedRegistry registry_;
  HMODULE module_ = nullptr;
  RecordingState* state_ = nullptr;
  MemoryProfile profile_;
  // Must stay below profile_: it is built from it, and members are destroyed in reverse order.
  ScopedProfile scopedProfile_{profile_};
  CTolvarDoc doc_;
  RecordingUi ui_;
};

// What one page's fill, send and refresh look like to the engine.
Lines PageCalls(const std::string& text, const std::string& sent, const std::string& msgId) {
  // The text is put twice. The fill puts the page's own text, then it is read back and put again
  // as `sent`: "one" becomes "one Ann" for a new page, while a reply keeps its text. The three
  // RemoveAll calls empty the collections, which matters because the same engine message carries
  // one page after the other.
  return {"message.Addresses get", "message.Replies get", "message.Events get", "addresses.RemoveAll call",
          "addresses.Add call empty empty", "address.Type put I4 1", "address.Pin put '5550001'",
          "address.UsageCode put ''", "replies.RemoveAll call", "events.RemoveAll call", "message.MsgNumber put I4 0",
          "message.Time put date 2026-06-01 10:00:04", "message.Responses put empty",
          "message.MsgID put '" + msgId + "'", "message.Text put '" + text + "'", "message.Options put I4 18",
          "message.Text get", "message.Text put '" + sent + "'", "message.SuppressClaimCheck put I4 0",
          "message.MsgNumber put I4 0", "message.Send call",
          // the refresh
          "message.Addresses get", "addresses.Count get", "addresses.Item get I4 1", "address.Pin get",
          "address.Type get", "message.Replies get", "replies.Count get", "message.Events get", "events.Count get",
          "message.Options get", "message.Type get", "message.MsgNumber get", "message.Time get", "message.MsgID get",
          "message.Text get", "message.Responses get"};
}

// Fixes the whole order of a command: settings first, the callback added before Connect, the
// pages, then DisConnect before the callback is removed. outbox.Add comes once, so both pages
// share one engine message. The log is compared in full, so an extra call fails as well as a
// missing one.
TEST_F(RecordingTest, SendNowCallOrderForTwoPages) {
  profile_.WriteString("Subscriber", "SenderID", "Ann");
  COutMessage* fresh = AddPage("one");
  AddPage("two", "M-9");

  SendNow(doc_, ui_);

  Lines expected = {"root.Subscriber get", "subscriber.Type put I4 1", "subscriber.Pin put '5551234'",
                    "root.SecurityCode put 'c0de'", "root.SenderID put 'Ann'", "root.TimeZone put 'TZ=CST6CDT'",
                    "root.MEDLevel put I4 2", "root.Device get", "device.Type put I4 4",
                    "device.IP_Host put '127.0.0.1'", "device.PortNumber put I4 2502", "root.OutBox get",
                    "outbox.Add call empty", "root.AddCallBack call unknown", "device.Connect call"};
  for (const Lines& page : {PageCalls("one", "one Ann", ""), PageCalls("two", "two", "M-9")})
    expected.insert(expected.end(), page.begin(), page.end());
  expected.insert(expected.end(), {"device.DisConnect call", "root.RemoveCallBack call unknown"});
  EXPECT_EQ(state_->log, expected);
  // The fill put 0 as the number, so 500 can only have come in through the refresh after Send.
  EXPECT_EQ(fresh->GetNumber(), 500);
  EXPECT_EQ(fresh->GetText(), "one");
  EXPECT_TRUE(Released());
  EXPECT_EQ(reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(module_, "DllCanUnloadNow"))(), S_OK);
}

// What each adapter puts, by its settings.
TEST_F(RecordingTest, AttachTables) {
  const auto device = [](const CPagerSession& s) { CPagerDevice().Attach(s.Root()); };
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, int>> ints;
    std::vector<std::pair<const char*, const char*>> strings;
    // What the engine answers to FindLine. With -1 the expected port is 0, with 2 it is 2.
    int32_t findLine;
    std::function<void(const CPagerSession&)> attach;
    // Bounds for Slice. They cut away the calls of session.Attach, except in the e-mail case,
    // where those calls are the subject and attach does nothing.
    std::string from, to;
    Lines calls;
  } cases[] = {
      {"tcp",
       {{"Communication/Type", 4}, {"Communication/IP Port", 2600}},
       {{"Communication/IP Host", "pager.example"}},
       -1,
       device,
       "root.Device",
       "",
       {"root.Device get", "device.Type put I4 4", "device.IP_Host put 'pager.example'", "device.PortNumber put I4 2600"}},
      {"tapi line gone",
       {{"Communication/Type", 5}, {"Communication/TAPI Line", 77}},
       {},
       -1,
       device,
       "root.Device",
       "",
       {"root.Device get", "device.Type put I4 5", "device.BaudRate put I4 9600",
        "device.PhoneNumber put '18005550100'", "device.FindLine get I4 77", "device.PortNumber put I4 0"}},
      {"tapi line found",
       {{"Communication/Type", 5}, {"Communication/TAPI Line", 77}, {"Communication/BaudRate", 2400}},
       {{"Communication/PhoneNumber", "5551000"}},
       2,
       device,
       "root.Device",
       "",
       {"root.Device get", "device.Type put I4 5", "device.BaudRate put I4 2400", "device.PhoneNumber put '5551000'",
        "device.FindLine get I4 77", "device.PortNumber put I4 2"}},
      {"other device type",
       {{"Communication/Type", 1}},
       {},
       -1,
       device,
       "root.Device",
       "",
       {"root.Device get"}},
      {"e-mail subscriber",
       {{"Subscriber/PinType", 3}},
       {{"Subscriber/Pin", "me@example.com"}, {"Subscriber/TimeZone", "TZ=UTC0"}},
       -1,
       [](const CPagerSession&) {},
       "root.Subscriber",
       "",
       {"root.Subscriber get", "subscriber.Type put I4 3", "subscriber.Pin put 'me@example.com'",
        "root.SecurityCode put 'c0de'", "root.SenderID put ''", "root.TimeZone put 'TZ=UTC0'",
        "root.MEDLevel put I4 2"}},
      {"retrieval 1-0-1",
       {{"Retrieval/New", 1}, {"Retrieval/Filed", 0}, {"Retrieval/Held", 1}},
       {},
       -1,
       [](const CPagerSession& s) { CPagerInBox().Attach(s.Root()); },
       "root.InBox",
       "",
       {"root.InBox get", "inbox.States put I4 5", "inbox.Hours put I4 24", "inbox.Types put I4 3"}},
      {"responses",
       {},
       {},
       -1,
       [](const CPagerSession& s) {
         CPagerOutBox box;
         box.Attach(s.Root());
         CPagerOutMessage m;
         m.Attach(box.OutBox());
         COutMessage page;
         page.GetResponses()->Add("Yes");
         page.GetResponses()->Add("No");
         m.FillFrom(page);
       },
       "message.Responses",
       "message.MsgID",
       {"message.Responses put array from 0 {'Yes','No'}"}},
      {"cancel",
       {},
       {},
       -1,
       [](const CPagerSession& s) {
         // The callback is not registered with the engine here; SetSession alone gives Cancel its
         // way to the root object. The expected -1 is how COM writes a true BOOL.
         ProgressCallback callback;
         callback.SetSession(&s);
         callback.Cancel();
       },
       "root.Interrupt",
       "",
       {"root.Interrupt put BOOL -1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *state_ = RecordingState{};
    state_->findLine = c.findLine;
    MemoryProfile profile;
    // A new profile per case hides the fixture's for one round, so no setting leaks into the next
    // case and the fixture's PIN is absent.
    ScopedProfile scoped(profile);
    profile.WriteString("Subscriber", "SecurityCode", "c0de");
    for (const auto& [key, value] : c.ints) {
      // "Communication/IP Port" splits into section and entry. A key without a slash would leave
      // no k[1] to read.
      const QStringList k = QString(key).split('/');
      profile.WriteInt(k[0], k[1], value);
    }
    for (const auto& [key, value] : c.strings) {
      const QStringList k = QString(key).split('/');
      profile.WriteString(k[0], k[1], value);
    }
    {
      // The inner block ends the session before the live count is checked; while it is held the
      // count could not be 0.
      CPagerSession session;
      ASSERT_EQ(session.Attach(), S_OK);
      c.attach(session);
    }
    EXPECT_EQ(Slice(c.from, c.to), c.calls);
    EXPECT_EQ(state_->live, 0);
  }
}

// A mailbox message named for the engine, and the same message read back.
TEST_F(RecordingTest, InMessageFillsAndReadsBack) {
  CInMessage record;
  record.SetText("see you\nat 5");
  record.SetMsgID("X-1");
  record.SetNumber(12);
  record.SetSenderID("Bob");
  record.SetOptions(4);
  record.SetTime(PageTime());
  record.GetSender()->SetType(3);
  record.GetSender()->SetAddress("bob@example.com");
  record.GetResponses()->Add("OK");
  record.SetNew(false);
  CPagerSession session;
  ASSERT_EQ(session.Attach(), S_OK);
  CPagerInBox inBox;
  inBox.Attach(session.Root());
  CPagerInMessage message;
  message.Attach(inBox.InBox());
  // Only the log is cleared. A fresh RecordingState would also reset the live count while the
  // session, the inbox and the message are still held.
  state_->log.clear();

  message.FillFrom(record);
  EXPECT_EQ(state_->log, (Lines{"inmessage.From get", "from.Type put I4 3", "from.Pin put 'bob@example.com'",
                                "from.UsageCode put ''", "inmessage.Options put I4 4", "inmessage.MsgNumber put I4 12",
                                "inmessage.SenderID put 'Bob'", "inmessage.Text put 'see you\r\nat 5'",
                                "inmessage.Time put date 2026-06-01 10:00:04", "inmessage.MsgID put 'X-1'",
                                "inmessage.Responses put array from 0 {'OK'}"}));

  const auto back = InMessageFromEngine(message.Message());
  // The record was filled with SetNew(false), but no call carries that flag, so a record read from
  // the engine starts as new.
  EXPECT_TRUE(back->IsNew());
  EXPECT_EQ(back->GetText(), "see you\r\nat 5");
  EXPECT_EQ(back->GetMsgID(), "X-1");
  EXPECT_EQ(back->GetNumber(), 12);
  EXPECT_EQ(back->GetSenderID(), "Bob");
  EXPECT_EQ(back->GetOptions(), 4u);
  // The second taken off on the way out is not added on the way back: 10:00:05 is put as 10:00:04
  // and read as that.
  EXPECT_EQ(back->GetTime(), PageTime() - 1);
  EXPECT_EQ(back->GetSender()->GetAddress(), "bob@example.com");
  EXPECT_EQ(back->GetSender()->GetType(), 3);
  EXPECT_EQ(back->GetResponses()->Strings(), QStringList{"OK"});
}

// Failures the engine reports, where they happen, and what the user sees.
TEST_F(RecordingTest, FailuresInjected) {
  const std::string exclaim = "sound SystemExclamation", asterisk = "sound SystemAsterisk";
  struct Case {
    const char* name;
    // Call name, which occurrence of it fails, result code and error text. In the refresh case the
    // count is 2 because page one's fill puts message.Options once and its refresh reads it next,
    // after Send.
    RecordedFailure failure;
    // Texts from the head of each list. Sent Items takes new pages at the head, hence "two" before
    // "one". After a cancel the second page is not tried and both stay waiting.
    Lines sent, waiting;  // texts
    std::string firstStatus;
    Lines sounds;
    Lines boxes;
    // False when Connect itself fails: then neither DisConnect nor RemoveCallBack is called, yet
    // the objects and the callback must still be released.
    bool disconnected;
  } cases[] = {
      // The service took the page, then its refresh failed: it is in Sent Items with the error.
      {"refresh", {"message.Options", 2, E_FAIL, "Refresh broke."}, {"two", "one"}, {}, "Refresh broke.",
       {exclaim, asterisk}, {}, true},
      {"limit", {"message.Send", 1, E_FAIL, "Limit exceeded 79."}, {"two"}, {"one"},
       "Maximum number of list receipients exceeds 50!", {exclaim, asterisk}, {}, true},
      // A failure without exception information: the page stays without a text, the walk goes on.
      {"bare failure", {"message.Send", 1, E_OUTOFMEMORY, ""}, {"two"}, {"one"}, "", {exclaim, asterisk}, {}, true},
      {"cancel", {"message.Send", 1, E_ABORT, "User cancel"}, {}, {"one", "two"}, "User cancel", {exclaim, asterisk},
       {}, true},
      {"connect", {"device.Connect", 1, E_FAIL, "No dial tone."}, {}, {"one", "two"}, "", {exclaim},
       {"box No dial tone."}, false},
      {"connect bare", {"device.Connect", 1, E_OUTOFMEMORY, ""}, {}, {"one", "two"}, "", {exclaim}, {"box Failed!"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *state_ = RecordingState{};
    state_->failures = {c.failure};
    // The cases share one fixture, so pages and recorded calls of the previous round have to go
    // first.
    doc_.GetOutBox()->RemoveAll();
    doc_.GetSentItems()->RemoveAll();
    ui_.calls.clear();
    COutMessage* first = AddPage("one");
    AddPage("two");

    SendNow(doc_, ui_);

    auto texts = [](const CObList* list) {
      Lines out;
      for (const auto& ob : *list) out.push_back(static_cast<const COutMessage*>(ob.get())->GetText().toStdString());
      return out;
    };
    EXPECT_EQ(texts(doc_.GetSentItems()), c.sent);
    EXPECT_EQ(texts(doc_.GetOutBox()), c.waiting);
    EXPECT_EQ(first->GetStatusText().toStdString(), c.firstStatus);
    EXPECT_EQ(ui_.Only("sound"), c.sounds);
    EXPECT_EQ(ui_.Only("box"), c.boxes);
    const Lines disconnect = Slice("device.DisConnect");
    EXPECT_EQ(!disconnect.empty(), c.disconnected);
    EXPECT_EQ(!Slice("root.RemoveCallBack").empty(), c.disconnected);
    EXPECT_TRUE(Released());
  }
}

}  // namespace
}  // namespace clientengine
