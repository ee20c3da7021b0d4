// The engine's pager-unit path, late-bound and in-process against the simulated unit, in virtual time:
// sends with their texts and refusals, retrieves with custom responses, replies, cancel, and Connect.
#include <gtest/gtest.h>

#include <algorithm>

#include "pmu_engine_fixture.h"
#include "statusmap.h"

namespace {

using namespace pmuengine;

// True when want appears in texts in this order (others may come between).
bool InOrder(const std::vector<std::string>& texts, const std::vector<std::string>& want) {
  // The search resumes after each match, so order counts and a text wanted twice must occur twice.
  // An empty want is always found.
  auto it = texts.begin();
  for (const std::string& w : want) {
    it = std::find(it, texts.end(), w);
    if (it == texts.end()) return false;
    ++it;
  }
  return true;
}

TEST_F(PmuEngineTest, APageToTenAddressesReachesTheUnitWithTheFirstEight) {
  std::vector<std::u16string> pins;
  for (int i = 0; i < 10; ++i) pins.push_back(u"55500" + std::u16string(1, u'0' + i / 10) + std::u16string(1, u'0' + i % 10));
  IDispatch* m = NewMessage(u"Meeting at noon", pins);
  ASSERT_EQ(Put(m, msg::kResponses, Strings({u"Yes", u"", u"No"})).hr, S_OK);
  Outcome o = Call(m, msg::kSend);
  ASSERT_EQ(o.hr, S_OK) << Utf8(o.description);
  EXPECT_EQ(o.result.boolVal, VARIANT_TRUE);

  std::vector<peer::PmuSent> sent = sim_.Sent();
  ASSERT_EQ(sent.size(), 1u);
  // Ten addresses were added but the unit gets eight: 5550008 and 5550009 are dropped, and Send
  // still returns true.
  ASSERT_EQ(sent[0].recipients.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(sent[0].recipients[i].type, 'P');
    EXPECT_EQ(sent[0].recipients[i].pin, "55500" + std::to_string(i / 10) + std::to_string(i % 10));
  }
  // A 0x1C byte stands before each response that follows the text. Three responses were set, but
  // only Yes and No arrive, with no separator left for the third.
  EXPECT_EQ(sent[0].text, "Meeting at noon\x1cYes\x1cNo");
  EXPECT_TRUE(InOrder(recorder_.texts, {"Initializing...", "Opening pager...", "Pager open.",
                                        "Uploading message to PMU...", "Uploading block 1 of 1...", "Message sent.",
                                        "Closing pager...", "Pager closed."}))
      << ::testing::PrintToString(recorder_.texts);
  // Send opened the unit itself, so it also closes it; a unit opened by Connect stays open, as the
  // last test shows.
  EXPECT_FALSE(Connected());
  // A pager-unit send leaves the message's number alone.
  EXPECT_EQ(Get(m, msg::kMsgNumber).result.lVal, 0);
}

TEST_F(PmuEngineTest, SendRefusalsTable) {
  struct Case {
    const char* what;
    const OLECHAR* text;
    std::vector<std::u16string> pins;
    LONG type;
    HRESULT scode;
    std::u16string description;
  } cases[] = {
      {"no text", u"", {u"5550001"}, 1, E_FAIL, u"No message text."},
      {"no address", u"hi", {}, 1, E_FAIL, u"Atleast one TO: address must be specified in order to send a message."},
      {"an empty PIN", u"hi", {u""}, 1, E_UNEXPECTED, u"Invalid address."},
  };
  for (const Case& c : cases) {
    IDispatch* m = NewMessage(c.text, c.pins, c.type);
    Outcome o = Call(m, msg::kSend);
    EXPECT_EQ(o.scode, c.scode) << c.what;
    EXPECT_EQ(o.description, c.description) << c.what;
  }
  // An address whose type changed after it was added.
  IDispatch* m = NewMessage(u"hi", {u"5550001"});
  IDispatch* list = Keep(Child(m, msg::kAddresses));
  Outcome item = Get(list, box::kItem, {Var::I4(1)});
  ASSERT_EQ(item.result.vt, VT_DISPATCH);
  // Changing the type through the stored item bypasses whatever Add checks, so the refusal has to
  // come from Send.
  ASSERT_EQ(Put(item.result.pdispVal, addr::kType, Var::I4(4)).hr, S_OK);
  Outcome o = Call(m, msg::kSend);
  EXPECT_EQ(o.scode, E_FAIL);
  EXPECT_EQ(o.description, u"Invalid Pin Type.");
  // Covers the table rows as well, since they ran against the same simulated unit.
  EXPECT_TRUE(sim_.Sent().empty());
  EXPECT_TRUE(sim_.Commands().empty()) << "the unit is not opened for a refused page";
}

TEST_F(PmuEngineTest, UnitStatusesComeWithTheirTexts) {
  struct Case {
    const char* what;
    void (*setup)(peer::PmuUnitSim&);
    int32_t status;
    std::u16string description;
  } cases[] = {
      {"transmitter off", [](peer::PmuUnitSim& s) { s.SetTransmitter(false); }, 30046,
       u"PMU transmitter is turned off."},
      {"busy", [](peer::PmuUnitSim& s) { s.SetBusy(true); }, 30040,
       u"Message transmission already in progress on PMU."},
      {"failed", [](peer::PmuUnitSim& s) { s.SetOutcome(peer::PmuOutcome::Failed, 1000); }, 30006,
       u"Out of range or battery low."},
      {"silent unit", [](peer::PmuUnitSim& s) { s.SetFaults({.silent = true}); }, 30076,
       u"Bad connection to PMU or wrong serial port selected."},
  };
  for (const Case& c : cases) {
    c.setup(sim_);
    IDispatch* m = NewMessage(u"hello", {u"5550001"});
    Outcome o = Call(m, msg::kSend);
    EXPECT_EQ(o.scode, ItfHresult(c.status)) << c.what;
    EXPECT_EQ(o.description, c.description) << c.what;
    EXPECT_FALSE(Connected()) << c.what;
    // All the settings are put back, whichever one the row changed, so that the next row fails
    // only for its own reason.
    sim_.SetTransmitter(true);
    sim_.SetBusy(false);
    sim_.SetFaults({});
    sim_.SetOutcome(peer::PmuOutcome::Transmitted, 1000);
  }
}

TEST_F(PmuEngineTest, InterruptDuringTheTransmissionCancelsIt) {
  // The unit never reports an outcome, so success cannot end the wait and the interrupt has to.
  sim_.SetOutcome(peer::PmuOutcome::Never, 0);
  // Runs inside the engine's progress report, so the interrupt is set while Send is still under
  // way. The prefix match accepts any block number.
  recorder_.action = [this](const std::string& text) {
    if (text.rfind("Uploading block", 0) == 0) Put(root_, root::kInterrupt, Var::Bool(true));
  };
  IDispatch* m = NewMessage(u"hello", {u"5550001"});
  const uint32_t start = clock_.Peek();
  Outcome o = Call(m, msg::kSend);
  EXPECT_EQ(o.description, u"User interrupt: Message may still be delivered.");
  // The clock is virtual, so this bounds simulated waiting, not run time; the unsigned difference
  // stays right if the counter wraps.
  EXPECT_LT(clock_.Peek() - start, 60000u);
  EXPECT_TRUE(InOrder(recorder_.texts, {"Message send failed.", "Pager closed."}));
}

TEST_F(PmuEngineTest, AnotherPagerUnitOperationDuringASendIsRefused) {
  // Gives the nested Retrieve something to fetch, so that a refusal can only be due to the send in
  // progress.
  sim_.AddMessage({7, 0, "stored"});
  IDispatch* second = NewMessage(u"second", {u"5550002"});
  std::vector<Outcome> nested;
  recorder_.action = [&](const std::string& text) {
    // Fires once: without the nested.empty() test, an upload report from a nested send that got
    // through would start further nested calls.
    if (text != "Uploading block 1 of 1..." || !nested.empty()) return;
    nested.push_back(Call(second, msg::kSend));
    nested.push_back(Call(inBox_, inbox::kRetrieve));
  };
  IDispatch* first = NewMessage(u"first", {u"5550001"});
  Outcome o = Call(first, msg::kSend);
  EXPECT_EQ(o.hr, S_OK) << Utf8(o.description);
  ASSERT_EQ(nested.size(), 2u);
  for (const Outcome& n : nested) EXPECT_EQ(n.description, u"The connection is busy with another operation.");
  std::vector<peer::PmuSent> sent = sim_.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "first");
}

TEST_F(PmuEngineTest, TextOverWhatTheUnitTakesIsRefusedNotCut) {
  // Unlike surplus addresses, which are dropped while the send goes on, text beyond the limit
  // fails the whole send; cutting it would deliver a changed message unnoticed.
  IDispatch* m = NewMessage(std::u16string(70000, u'x').c_str(), {u"5550001"});
  Outcome o = Call(m, msg::kSend);
  EXPECT_EQ(o.description, u"Message length invalid.");
  EXPECT_TRUE(sim_.Sent().empty());
}

TEST_F(PmuEngineTest, RetrieveTakesEveryStoredMessageWithItsResponses) {
  // The first 0x1C ends the text, and the pieces after it are the responses. The doubled separator
  // encloses a blank piece, which is skipped, so the list is Yes and No.
  sim_.AddMessage({7, 0, "Lunch today?\x1cYes\x1c\x1cNo"});
  sim_.AddMessage({8, 0, "plain text"});
  Outcome o = Call(inBox_, inbox::kRetrieve);
  ASSERT_EQ(o.hr, S_OK) << Utf8(o.description);
  ASSERT_EQ(Get(inBox_, inbox::kCount).result.lVal, 2);
  IDispatch* first = InItem(1);
  EXPECT_EQ(Text(Get(first, inmsg::kText).result.bstrVal), u"Lunch today?");
  EXPECT_EQ(StringsOf(Get(first, inmsg::kResponses).result), (std::vector<std::u16string>{u"Yes", u"No"}));
  EXPECT_EQ(Get(first, inmsg::kState).result.lVal, zelStatePmu);
  EXPECT_EQ(Get(first, inmsg::kType).result.lVal, zelMsgText);
  EXPECT_EQ(Text(Get(first, inmsg::kMsgID).result.bstrVal), u"7");
  IDispatch* second = InItem(2);
  EXPECT_EQ(Text(Get(second, inmsg::kText).result.bstrVal), u"plain text");
  // A message without separators has no responses, and the property is then VT_EMPTY, not an array
  // of length 0.
  EXPECT_EQ(Get(second, inmsg::kResponses).result.vt, VT_EMPTY);
  EXPECT_FALSE(Connected());

  // Nothing left: nothing added, and no failure.
  o = Call(inBox_, inbox::kRetrieve);
  EXPECT_EQ(o.hr, S_OK);
  EXPECT_EQ(Get(inBox_, inbox::kCount).result.lVal, 2);
}

TEST_F(PmuEngineTest, ReplyGoesToTheMessageItAnswers) {
  sim_.AddMessage({7, 0, "Lunch today?\x1cYes\x1cNo"});
  ASSERT_EQ(Call(inBox_, inbox::kRetrieve).hr, S_OK);
  Outcome o = Call(InItem(1), inmsg::kSendReply, {Var::I4(1)});
  ASSERT_EQ(o.hr, S_OK) << Utf8(o.description);
  EXPECT_EQ(o.result.boolVal, VARIANT_TRUE);
  std::vector<peer::PmuSent> sent = sim_.Sent();
  ASSERT_EQ(sent.size(), 1u);
  // The kind is the negated number of the message answered, -7 for message 7. Retrieve has already
  // split the responses off the text, and index 1 goes out as the plain byte 1.
  EXPECT_EQ(sent[0].kind, -7);
  EXPECT_EQ(sent[0].msgNumber, 7);
  ASSERT_EQ(sent[0].text.size(), 2u);
  EXPECT_EQ(sent[0].text[0], 1);

  // A text that still holds its responses: the index names one of them.
  Outcome added = Call(inBox_, inbox::kAdd);
  ASSERT_EQ(added.result.vt, VT_DISPATCH);
  IDispatch* m = Keep(added.result.pdispVal);
  m->AddRef();
  Put(m, inmsg::kState, Var::I4(zelStatePmu));
  Put(m, inmsg::kMsgID, Var::Str(u"12"));
  Put(m, inmsg::kText, Var::Str(u"Lunch?\x1cYes\x1cNo"));
  ASSERT_EQ(Call(m, inmsg::kSendReply, {Var::I4(1)}).hr, S_OK);
  sent = sim_.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].msgNumber, 12);
  // Here the byte is the index with the top bit set, 0x80 + 1 = 0x81. The cast is needed because
  // char may be signed and would then compare as a negative number.
  EXPECT_EQ(static_cast<uint8_t>(sent[1].text[0]), 0x81);
}

// The first row has a usable MsgID, so only its state can be at fault; the others have the right
// state, to get as far as the MsgID checks. The text x7 is refused although it contains a digit,
// and 0 is refused although it is a number.
TEST_F(PmuEngineTest, ReplyRefusalsTable) {
  struct Case {
    const char* what;
    LONG state;
    const OLECHAR* msgId;
    const OLECHAR* text;
    std::u16string description;
  } cases[] = {
      {"state 1", zelStateNew, u"7", u"hi", u"Not a PMU message."},
      {"no MsgID", zelStatePmu, u"", u"hi", u"No MsgID."},
      {"a MsgID that is no number", zelStatePmu, u"x7", u"hi", u"Invalid MsgID."},
      {"MsgID 0", zelStatePmu, u"0", u"hi", u"Invalid MsgID."},
  };
  for (const Case& c : cases) {
    Outcome added = Call(inBox_, inbox::kAdd);
    ASSERT_EQ(added.result.vt, VT_DISPATCH);
    IDispatch* m = added.result.pdispVal;
    m->AddRef();
    Keep(m);
    Put(m, inmsg::kState, Var::I4(c.state));
    Put(m, inmsg::kMsgID, Var::Str(c.msgId));
    Put(m, inmsg::kText, Var::Str(c.text));
    Outcome o = Call(m, inmsg::kSendReply, {Var::I4(1)});
    EXPECT_EQ(o.scode, E_UNEXPECTED) << c.what;
    EXPECT_EQ(o.description, c.description) << c.what;
  }
  EXPECT_TRUE(sim_.Commands().empty());
}

TEST_F(PmuEngineTest, ConnectOpensTheUnitAndDisConnectClosesIt) {
  Outcome o = Call(device_, dev::kConnect);
  ASSERT_EQ(o.hr, S_OK) << Utf8(o.description);
  EXPECT_EQ(o.result.boolVal, VARIANT_TRUE);
  EXPECT_TRUE(Connected());
  // A send on the open unit leaves it open.
  ASSERT_EQ(Call(NewMessage(u"hi", {u"5550001"}), msg::kSend).hr, S_OK);
  // Connect opened the unit here, so Send must not close it; the closing texts below come from
  // DisConnect.
  EXPECT_TRUE(Connected());
  EXPECT_EQ(Call(device_, dev::kDisConnect).hr, S_OK);
  EXPECT_FALSE(Connected());
  EXPECT_TRUE(InOrder(recorder_.texts, {"Pager open.", "Message sent.", "Closing pager...", "Pager closed."}));

  // The unit falls silent after it was closed, so this Connect has to open it afresh and fails,
  // leaving the device unconnected.
  sim_.SetFaults({.silent = true});
  o = Call(device_, dev::kConnect);
  EXPECT_EQ(o.description, u"Bad connection to PMU or wrong serial port selected.");
  EXPECT_FALSE(Connected());
}

}  // namespace
