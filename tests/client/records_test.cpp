// Record behaviour: text and time forms, overall status, copy rules and the status text.
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <random>

#include "data/address.h"
#include "data/event1.h"
#include "data/inmessage.h"
#include "data/outmessage.h"
#include "data/person.h"
#include "data/recordtext.h"
#include "testutil.h"

namespace {

// Pins the time zone to UTC, because the expected dates and sort keys are written for it and would
// differ on a machine in another zone.
class RecordsTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (const char* tz = std::getenv("TZ")) oldTz = tz;
    setenv("TZ", "UTC0", 1);
    // The C library may keep the old zone until tzset rereads TZ, so it follows each change of the
    // variable.
    tzset();
  }
  void TearDown() override {
    if (oldTz.empty()) unsetenv("TZ"); else setenv("TZ", oldTz.c_str(), 1);
    tzset();
    ClientTest::TearDown();
  }
  std::string oldTz;
};

TEST_F(RecordsTest, LineBreakForms) {
  struct Case {
    QString text, multi, single;
  };
  // For multi-line text a lone CR or LF becomes CR LF, and a pair in that order is left alone; LF
  // CR is therefore two breaks. For single-line text every CR and every LF turns into one space,
  // so a CR LF gives two.
  const Case cases[] = {
      {"a\r\nb", "a\r\nb", "a  b"},  // an existing CR LF stays one break
      {"a\nb", "a\r\nb", "a b"},
      {"a\rb", "a\r\nb", "a b"},
      {"a\n\rb", "a\r\n\r\nb", "a  b"},
      {"\r\n\r\n", "\r\n\r\n", "    "},
      {"\n\n", "\r\n\r\n", "  "},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    COutMessage out;
    out.SetText(c.text);
    CInMessage in;
    in.SetText(c.text);
    EXPECT_EQ(out.ToMultiLineText(), c.multi) << c.text.toStdString();
    EXPECT_EQ(in.ToMultiLineText(), c.multi);
    EXPECT_EQ(ToMultiLineText(c.multi), c.multi);  // converting again changes nothing
    EXPECT_EQ(out.ToSingleLineText(), c.single);
    EXPECT_EQ(in.ToSingleLineText(), c.single);
  }
}

TEST_F(RecordsTest, OverallStatusIsTheHighestKnownEventType) {
  struct Case {
    std::vector<int32_t> types;
    int32_t status;
  };
  const Case cases[] = {
      {{}, 0}, {{1, 3, 2}, 3}, {{4, 1}, 4}, {{2, 2}, 2},
      {{200}, 0}, {{255, 2}, 2}, {{-1, 1}, 1}, {{5}, 0},  // types read from a file beyond 0..4 count as none
  };
  for (const Case& c : cases) {
    COutMessage m;
    // Events are added in the order listed, so {1, 3, 2} shows that the highest type counts, not
    // the last, and {4, 1} that it need not come last.
    for (int32_t t : c.types) {
      auto e = std::make_unique<CEvent1>();
      e->SetType(t);
      m.GetEvents()->AddTail(std::move(e));
    }
    EXPECT_EQ(m.GetOverallStatus(), c.status) << ::testing::PrintToString(c.types);
  }
}

TEST_F(RecordsTest, TimeForms) {
  const int64_t t = 1577872805;  // 2020-01-01 10:00:05
  COutMessage m;
  m.SetTime(t);
  // Automation day 43831 is 2020-01-01; the odd second is lost on the way.
  VARIANT date = m.GetTimeAsDate();
  EXPECT_EQ(date.vt, VT_DATE);
  // 10:00:05 is expected as 10:00:04, or 36004 seconds of the day. The tolerance of 1e-9 days is
  // under a tenth of a millisecond, so being a second off fails.
  EXPECT_NEAR(date.date, 43831 + (10 * 3600 + 4) / 86400.0, 1e-9);
  // The key keeps the odd second that the date form drops. Its fixed width, from year down to
  // second, makes text order the same as time order.
  EXPECT_EQ(m.GetSortKey(), "20200101100005");
  CInMessage in;
  // A negative time has no key, while 0 is a real time, the start of 1970.
  in.SetTime(-1);
  EXPECT_EQ(in.GetSortKey(), "");
  in.SetTime(0);
  EXPECT_EQ(in.GetSortKey(), "19700101000000");
  EXPECT_FALSE(m.GetTimeText().isEmpty());
  m.SetNumber(7);
  // Numbers are padded to four digits, and longer ones are not cut.
  EXPECT_EQ(m.GetNumberText(), "0007");
  m.SetNumber(123456);
  EXPECT_EQ(m.GetNumberText(), "123456");
}

TEST_F(RecordsTest, CopiesTakeNoFlagsStatusEventsOrTime) {
  COutMessage out;
  out.SetTime(5);
  out.SetText("t");
  out.SetMsgID("id");
  out.SetNumber(9);
  out.SetOptions(4);
  out.SetStatusText("failed");
  // SetStatusText has already raised a flag of its own, so the source carries two flags that the
  // copy must drop.
  out.SetFlags(out.GetFlags() | CVorData::kFlagSelected);
  out.GetRecipients()->AddTail(std::make_unique<CAddress>(1, "123"));
  out.GetReplyTo()->AddTail(std::make_unique<CAddress>(3, "a@b"));
  out.GetResponses()->Add("Yes");
  out.GetEvents()->AddTail(std::make_unique<CEvent1>());
  // Taken before the copy is made, so the copy's fresh time can't be earlier. The source's time of
  // 5 would fail the check if it were copied.
  const int64_t before = std::time(nullptr);
  COutMessage copy(out);
  EXPECT_GE(copy.GetTime(), before);
  EXPECT_TRUE(copy.GetEvents()->IsEmpty());
  EXPECT_EQ(copy.GetFlags(), 0u);
  EXPECT_EQ(copy.GetStatusText(), "");
  EXPECT_EQ(copy.GetText(), "t");
  EXPECT_EQ(copy.GetMsgID(), "id");
  EXPECT_EQ(copy.GetNumber(), 9);
  EXPECT_EQ(copy.GetOptions(), 4u);
  EXPECT_EQ(copy.GetResponses()->Strings(), QStringList{"Yes"});
  ASSERT_EQ(copy.GetRecipients()->GetCount(), 1u);
  // The copy holds address objects of its own, so changing or deleting one message leaves the
  // other's recipients alone.
  EXPECT_NE(copy.GetRecipients()->At<CAddress>(0), out.GetRecipients()->At<CAddress>(0));
  EXPECT_EQ(copy.GetReplyTo()->At<CAddress>(0)->GetAddress(), "a@b");

  CInMessage in;
  in.SetTime(5);
  in.SetNew(false);
  in.GetSender()->SetAddress("77");
  in.SetSenderID("Bob");
  in.SetStatusText("x");
  CInMessage inCopy;
  inCopy.CopyFrom(in);
  // Unlike an outgoing message, an incoming one keeps its time when copied. The copy still counts
  // as new although the source does not.
  EXPECT_EQ(inCopy.GetTime(), 5);
  EXPECT_TRUE(inCopy.IsNew());
  EXPECT_EQ(inCopy.GetSender()->GetAddress(), "77");
  EXPECT_NE(inCopy.GetSender(), in.GetSender());
  EXPECT_EQ(inCopy.GetSenderID(), "Bob");
  EXPECT_EQ(inCopy.GetFlags(), 0u);

  CPerson p;
  p.SetName("Ann");
  p.GetAddresses()->AddTail(std::make_unique<CAddress>(1, "1"));
  p.SetStatusText("s");
  CPerson pCopy(p);
  EXPECT_EQ(pCopy.GetName(), "Ann");
  EXPECT_EQ(pCopy.GetAddresses()->GetCount(), 1u);
  EXPECT_EQ(pCopy.GetFlags(), 0u);

  CAddress a(2, "555");
  a.SetUsageCode("U");
  a.SetStatusText("s");
  CAddress aCopy(a);
  EXPECT_EQ(aCopy.GetUsageCode(), "U");
  EXPECT_EQ(aCopy.GetType(), 2);
  EXPECT_EQ(aCopy.GetFlags(), 0u);
  EXPECT_EQ(aCopy.GetStatusText(), "");
}

TEST_F(RecordsTest, StatusTextAndAddressDefaults) {
  CAddress a;
  a.SetStatusText("bad");
  EXPECT_EQ(a.GetFlags(), DWORD{CVorData::kFlagStatusText});
  a.SetFlags(a.GetFlags() | CVorData::kFlagExpanded);
  // Clearing the text drops only its own flag; the expanded flag set beside it must survive.
  a.ClearStatusText();
  EXPECT_EQ(a.GetFlags(), DWORD{CVorData::kFlagExpanded});
  EXPECT_EQ(a.GetStatusText(), "");

  EXPECT_EQ(CAddress(1, "1").GetMaxLength(), 500);
  profile.WriteInt(kSectionAddressBook, kEntryDefMsgLen, 240);
  // The profile is consulted at each construction, so the new value applies at once. Only the
  // constructor given a type and an address uses it; the default one stays at 500.
  EXPECT_EQ(CAddress(1, "1").GetMaxLength(), 240);
  EXPECT_EQ(CAddress().GetMaxLength(), 500);
  COutMessage m;
  EXPECT_EQ(m.GetOptions(), 0x12u);
  EXPECT_EQ(m.GetType(), 1);
  CInMessage in;
  EXPECT_TRUE(in.IsNew());
  EXPECT_EQ(in.GetOptions(), 0u);
}

// The list against a model: every change at the head, the tail and in between keeps the order, and the
// objects handed out stay where they are.
TEST_F(RecordsTest, ListKeepsItsOrderThroughEveryChange) {
  CObList list;
  // Pairs each id with the address of its object. The list owns the objects, and the model only
  // compares the pointers.
  std::deque<std::pair<int, const CObject*>> model;
  // A fixed seed repeats the same steps on every run, so a failing step number can be reproduced.
  std::mt19937 random(7);
  // The id is stored as the maximum length, so an object's content can be checked as well as its
  // address.
  auto item = [](int id) {
    auto a = std::make_unique<CAddress>();
    a->SetMaxLength(id);
    return a;
  };
  for (int step = 0; step < 4000; ++step) {
    // Ranges from 0 to the size inclusive: inserting at the size appends, while removal has to
    // rule that position out.
    const size_t at = model.empty() ? 0 : random() % (model.size() + 1);
    // Four cases in seven add at an end, one inserts and one removes, so the list tends to grow.
    // It is emptied about once in 280 steps, which lets it reach a good length in between.
    switch (random() % 7) {
      case 0:
      case 1: model.emplace_front(step, list.AddHead(item(step))); break;
      case 2:
      case 3: model.emplace_back(step, list.AddTail(item(step))); break;
      case 4: model.emplace(model.begin() + static_cast<std::ptrdiff_t>(at), step,
                            list.InsertBefore(list.begin() + at, item(step))); break;
      case 5:
        if (at < model.size()) {
          auto ob = list.RemoveAt(list.begin() + at);
          // RemoveAt hands ownership back, so the object is still alive here and dies at the end
          // of this block.
          ASSERT_EQ(ob.get(), model[at].second);
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        }
        break;
      case 6:
        if (random() % 40 == 0) {
          list.RemoveAll();
          model.clear();
        }
        break;
    }
    // Checked before the walk, since equal counts keep model[i] within range.
    ASSERT_EQ(list.GetCount(), model.size()) << step;
    size_t i = 0;
    for (const auto& ob : list) {
      ASSERT_EQ(ob.get(), model[i].second) << step;
      ASSERT_EQ(static_cast<const CAddress*>(ob.get())->GetMaxLength(), model[i].first) << step;
      ++i;
    }
    if (!model.empty()) {
      EXPECT_EQ(list.At<CAddress>(model.size() - 1), model.back().second);
    }
    // One past the last item gives null; for an empty list that is index 0.
    EXPECT_EQ(list.At<CAddress>(model.size()), nullptr);
  }
}

}  // namespace
