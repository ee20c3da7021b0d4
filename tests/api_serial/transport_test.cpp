// Transport layer as dialogues with a scripted far end, over the framing layer and a scripted device.
#include <gtest/gtest.h>

#include <numeric>

#include "script_device.h"
#include "far_end.h"
#include "link/zelframe.h"
#include "link/zeltransport.h"

using namespace zeltest;

namespace {

// The size test comes first so that t[1] here, and the number byte t[4] in callers that have
// checked with IsDT, can be read.
bool IsDT(const Bytes& t) { return t.size() >= 5 && t[1] == 0xF0; }

// The layers are built in declaration order, each on a pointer to the one below it, so that order
// must stay. The far end runs inside the library's own writes: dev.onWrite unframes a unit,
// records it and calls peer, whose Reply queues bytes on the virtual clock for the library's next
// read. Long time-outs therefore cost no real time.
struct TransportFixture : ::testing::Test {
  zel::VirtualClock clock{1000};
  zel::ScopedTickSource tick{&clock};
  ScriptDevice dev{clock};
  cZelFrame frame{&dev};
  cZelTransport tp{&frame};
  std::vector<Bytes> sent;   // TPDUs from the library, in order
  std::vector<int32_t> eom;  // their end-of-message marks
  std::function<void(const Bytes&)> peer;

  void SetUp() override {
    // The carriage return and the marker are answered here and never reach sent, so the tests see
    // TPDUs only. A failed ASSERT leaves just this lambda, not the test.
    dev.onWrite = [this](const Bytes& b) {
      if (b == Bytes{'\r'}) return dev.Feed(Text("ID="));
      if (b == kMarker) return dev.Feed(kMarker);
      auto t = Unframed(b);
      ASSERT_TRUE(t) << "library wrote a damaged frame";
      sent.push_back(*t);
      // The device stores a write before it calls the hook, so writes.back() is the unit in hand.
      eom.push_back(dev.writes.back().endOfMessage);
      // Units go down with a 60-second limit, whatever time-out the test gave to Read or Write.
      EXPECT_EQ(dev.writes.back().seconds, 60.0f);
      if (peer) peer(*t);
    };
  }
  void Reply(const Bytes& tpdu, uint32_t delayMs = 10) { dev.Feed(Framed(tpdu), delayMs); }
  // Acknowledges every data unit, as the service does.
  void AckEveryUnit() {
    // The acknowledgement names the next unit expected: the last-unit bit 0x80 is dropped, one is
    // added and the sum wraps at 128. Unit 0x82 gets AK(3) and unit 0x7F gets AK(0).
    peer = [this](const Bytes& t) {
      if (IsDT(t)) Reply(AK(static_cast<uint8_t>(((t[4] & 0x7F) + 1) & 0x7F)));
    };
  }
  void Open() { Open(tp); }
  // Connects x with the service confirming, then forgets what was sent.
  void Open(cZelTransport& x) {
    peer = [this](const Bytes& t) {
      if (t == kCR) Reply(kCC);
    };
    ASSERT_EQ(x.Connect(), 0);
    sent.clear();
    eom.clear();
    // Since peer is emptied here, a test must install its own after Open, not before.
    peer = nullptr;
  }
  std::vector<Bytes> Units() const {
    std::vector<Bytes> out;
    for (const auto& t : sent)
      if (IsDT(t)) out.push_back(t);
    return out;
  }
  int Count(const Bytes& tpdu) const { return static_cast<int>(std::count(sent.begin(), sent.end(), tpdu)); }
};

// i * 7 alone repeats after 256 bytes; adding i / 256 shifts each block, so byte 0 is 0 but byte
// 256 is 1. A lost, doubled or swapped unit then shows in the joined data.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return b;
}

}  // namespace

TEST_F(TransportFixture, ConnectOutcomes) {
  struct Case {
    const char* name;
    std::vector<Bytes> answers;  // to each connection request in turn
    ZelStatus result;
    int requests;
    std::vector<Bytes> alsoSent;
  } cases[] = {
      {"confirm", {kCC}, 0, 1, {}},
      {"disconnect", {DR(0)}, ZEL_READING_TPDU, 1, {}},
      {"error", {ER(2)}, ZEL_READING_TPDU, 1, {}},
      {"stray ack repeats the request", {AK(5), kCC}, 0, 2, {}},
      {"confirm too short", {{0x04, 0xD1, 0, 0, 0}}, ZEL_READING_TPDU, 1, {ER(3)}},
      {"unknown code", {{0x04, 0x20, 0, 0, 0}}, ZEL_READING_TPDU, 1, {ER(2)}},
  };
  for (const auto& c : cases) {
    // A stack of its own gives each case fresh connect and disconnect counts and a closed layer to
    // start from.
    zel::VirtualClock clk{1000};
    zel::ScopedTickSource t{&clk};
    ScriptDevice d{clk};
    cZelFrame f{&d};
    cZelTransport x{&f};
    std::vector<Bytes> out;
    size_t next = 0;
    d.onWrite = [&](const Bytes& b) {
      if (b == Bytes{'\r'}) return d.Feed(Text("ID="));
      if (b == kMarker) return d.Feed(kMarker);
      out.push_back(*Unframed(b));
      // Only an exact connection request uses up an answer. Requests beyond the list stay
      // unanswered, and error units the library sends are recorded without a reply.
      if (out.back() == kCR && next < c.answers.size()) d.Feed(Framed(c.answers[next++]), 10);
    };
    EXPECT_EQ(x.Connect(), c.result) << c.name;
    EXPECT_EQ(std::count(out.begin(), out.end(), kCR), c.requests) << c.name;
    for (const auto& b : c.alsoSent) EXPECT_NE(std::find(out.begin(), out.end(), b), out.end()) << c.name;
    EXPECT_EQ(x.State(), c.result == 0 ? ZEL_CALLING : ZEL_CLOSED) << c.name;
    EXPECT_EQ(d.disconnects, c.result == 0 ? 0 : 1) << c.name;
  }
}

TEST_F(TransportFixture, UnansweredConnectTimesOutAfterNinePeriodsWithOneRequest) {
  const uint32_t t0 = clock.Peek();
  EXPECT_EQ(tp.Connect(), ZEL_DEVICE_TIMEOUT);
  ASSERT_EQ(sent.size(), 1u) << "no acknowledgement and no second request while connecting";
  EXPECT_EQ(sent[0], kCR);
  EXPECT_EQ(eom[0], 1);
  // The nine periods last 11 seconds each, 99 in all; the upper bound leaves no room for a tenth.
  EXPECT_GE(clock.Peek() - t0, 99000u);
  EXPECT_LT(clock.Peek() - t0, 100000u);
  EXPECT_EQ(dev.disconnects, 1);
}

// 3,000 bytes go out as units of 1019, 1019 and 962 bytes, numbered 0 to 2, the last one marked.
TEST_F(TransportFixture, MessageGoesOutInThreeUnits) {
  const Bytes msg = Pattern(3000);
  // Both ways of writing must give the same units. In pieces, 962 bytes are still short of a full
  // unit after the 30th write, so only the closing write can send them with the last-unit bit.
  for (bool pieces : {true, false}) {
    SetUp();
    cZelTransport x{&frame};
    // The transport is new in each round but the frame layer is shared, so it is closed before
    // Open connects it again.
    frame.Disconnect();
    Open(x);
    AckEveryUnit();
    if (pieces) {  // the APDU layer's many small writes and its closing empty one
      for (size_t at = 0; at < msg.size(); at += 100) ASSERT_EQ(x.Write(msg.data() + at, 100, 600.0f, 0), 100);
      ASSERT_EQ(x.Write(nullptr, 0, 600.0f, 1), 0);
    } else {
      ASSERT_EQ(x.Write(msg.data(), 3000, 600.0f, 1), 3000);
    }
    auto units = Units();
    ASSERT_EQ(units.size(), 3u);
    const size_t sizes[] = {1019, 1019, 962};
    // The last byte is number 2 with the last-unit bit: 0x02 | 0x80.
    const uint8_t seq[] = {0x00, 0x01, 0x82};
    Bytes joined;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(units[i].size(), 5 + sizes[i]);
      EXPECT_EQ(Bytes(units[i].begin(), units[i].begin() + 5), (Bytes{0x04, 0xF0, 0x00, 0x00, seq[i]}));
      joined.insert(joined.end(), units[i].begin() + 5, units[i].end());
    }
    EXPECT_EQ(joined, msg);
    EXPECT_EQ(eom, (std::vector<int32_t>{0, 0, 1})) << "end of message only with the last unit";
    frame.Disconnect();
  }
}

// A message of exactly one full unit, written as the APDU layer does (pieces, then an empty closing
// write), leaves in one unit without the last-unit bit: the service delimits messages by their length.
TEST_F(TransportFixture, FullUnitThenEmptyClosingWrite) {
  // The closing write must not add an empty second unit. The one unit holds 5 header bytes and
  // 1000 + 19 data bytes, 1024 in all.
  Open();
  AckEveryUnit();
  const Bytes msg = Pattern(1019);
  ASSERT_EQ(tp.Write(msg.data(), 1000, 600.0f, 0), 1000);
  ASSERT_EQ(tp.Write(msg.data() + 1000, 19, 600.0f, 0), 19);
  ASSERT_EQ(tp.Write(nullptr, 0, 600.0f, 1), 0);
  auto u = Units();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0][4], 0x00);
  EXPECT_EQ(u[0].size(), 1024u);
}

TEST_F(TransportFixture, RepeatedAckResendsTheSameUnit) {
  Open();
  int units = 0;
  // AK(0) still asks for unit 0, which makes the library send it again; AK(1) then completes the
  // write.
  peer = [&](const Bytes& t) {
    if (!IsDT(t)) return;
    Reply(AK(++units == 1 ? 0 : 1));  // the first copy "did not arrive"
  };
  const Bytes msg = Pattern(40);
  EXPECT_EQ(tp.Write(msg.data(), 40, 600.0f, 1), 40);
  auto u = Units();
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0], u[1]);
  EXPECT_EQ(u[0][4], 0x80);
}

TEST_F(TransportFixture, AnswersToAUnitInFlight) {
  // A disconnect that answers a unit ends the write with ZEL_READING_TPDU, unlike one already
  // waiting when Write is called, which gives ZEL_DISCONNECT_REQUESTED.
  struct Case {
    const char* name;
    Bytes answer;
    ZelStatus result;
    Bytes sentBack;
  } cases[] = {
      {"reject", RJ(0), ZEL_READING_TPDU, {}},
      {"error", ER(0), ZEL_READING_TPDU, {}},
      {"disconnect", DR(1), ZEL_READING_TPDU, {}},
      {"unknown code", {0x04, 0x90, 0, 0, 0}, ZEL_READING_TPDU, ER(2)},
  };
  for (const auto& c : cases) {
    SetUp();
    cZelTransport x{&frame};
    frame.Disconnect();
    Open(x);
    peer = [&](const Bytes& t) {
      if (IsDT(t)) Reply(c.answer);
    };
    const uint8_t d[] = {1, 2, 3};
    EXPECT_EQ(x.Write(d, 3, 600.0f, 1), c.result) << c.name;
    if (!c.sentBack.empty()) {
      EXPECT_EQ(Count(c.sentBack), 1) << c.name;
    }
    frame.Disconnect();
  }
}

TEST_F(TransportFixture, AckOfAnotherNumberIsRejected) {
  Open();
  int units = 0;
  // With unit 0 in flight, AK(0) would ask for a repeat and AK(1) would confirm it. 7 is neither,
  // so the library answers RJ(0) and keeps waiting until AK(1) arrives.
  peer = [&](const Bytes& t) {
    if (IsDT(t)) Reply(AK(7));
    if (t == RJ(0) && ++units) Reply(AK(1));
  };
  const uint8_t d[] = {1};
  EXPECT_EQ(tp.Write(d, 1, 600.0f, 1), 1);
  EXPECT_EQ(Count(RJ(0)), 1);
}

TEST_F(TransportFixture, UnitsAreAcknowledgedAndDuplicatesDeliveredOnce) {
  Open();
  int aks = 0;
  // The far end repeats unit 0 after the first AK(1). The copy is acknowledged with AK(1) again
  // but not delivered, and that second AK(1) releases unit 1, sent as 0x81.
  peer = [&](const Bytes& t) {
    if (t != AK(1)) return;
    if (++aks == 1) Reply(DT(0x00, Text("abc")));  // the service did not see the first ack
    if (aks == 2) Reply(DT(0x81, Text("def")));
  };
  Reply(DT(0x00, Text("abc")));
  char buf[7] = {};
  EXPECT_EQ(tp.Read(buf, 6, -1.0f), 6);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(sent, (std::vector<Bytes>{AK(1), AK(1), AK(2)}));
}

TEST_F(TransportFixture, MalformedHeadersAreAnsweredWithErrorAndTheWaitGoesOn) {
  Open();
  // Each bad unit breaks one rule only: this one has the 4 bytes its LI of 3 announces, the next
  // has enough bytes for an LI of 21, and the third has 5 bytes where an LI of 6 needs 7. None
  // uses up a number, so the good unit is still number 0.
  Reply({0x03, 0xF0, 0x00, 0x00});                 // LI below 4
  Reply(Cat({21, 0xF0}, Bytes(21, 0)), 20);         // LI above 20
  Reply({0x06, 0xF0, 0x00, 0x00, 0x00}, 30);        // shorter than its LI
  Reply(DT(0x80, Text("ok")), 40);
  char buf[3] = {};
  EXPECT_EQ(tp.Read(buf, 2, -1.0f), 2);
  EXPECT_STREQ(buf, "ok");
  EXPECT_EQ(Count(ER(0)), 3);
  EXPECT_EQ(Count(AK(1)), 1);
}

TEST_F(TransportFixture, DisconnectFromTheServiceDuringRead) {
  Open();
  Reply(DR(0));
  uint8_t b[4];
  EXPECT_EQ(tp.Read(b, 4, -1.0f), ZEL_DISCONNECT_REQUESTED);
  EXPECT_EQ(tp.State(), ZEL_CLOSED);
  EXPECT_EQ(sent.back(), DR(0x80));
  EXPECT_EQ(dev.disconnects, 1);
  EXPECT_EQ(tp.Read(b, 4, -1.0f), ZEL_NOT_INITIALIZED);
}

TEST_F(TransportFixture, DisconnectPendingIsReportedByTheNextWrite) {
  Open();
  // With no delay the disconnect has arrived before Write starts, so Write must look at the input
  // before it sends a unit.
  Reply(DR(0), 0);
  const uint8_t d[] = {1};
  EXPECT_EQ(tp.Write(d, 1, 600.0f, 1), ZEL_DISCONNECT_REQUESTED);
  EXPECT_TRUE(Units().empty());
}

TEST_F(TransportFixture, SilentReadAcknowledgesEachPeriodThenTimesOut) {
  Open();
  const uint32_t t0 = clock.Peek();
  uint8_t b[4];
  EXPECT_EQ(tp.Read(b, 4, -1.0f), ZEL_DEVICE_TIMEOUT);
  EXPECT_GE(clock.Peek() - t0, 99000u);
  EXPECT_LT(clock.Peek() - t0, 100000u);
  // Nine silent periods give eight repeats, because the ninth ends the wait with DR(0x80) instead.
  // The number is 0 as no unit has come in yet.
  EXPECT_EQ(Count(AK(0)), 8) << "the last acknowledgement repeated after each silent period but the last";
  EXPECT_EQ(sent.back(), DR(0x80));
}

// Damaged frames take tries off without ending the wait; once they have used up every try the next
// silence must still end it, not wrap the count into an endless wait.
TEST_F(TransportFixture, DamagedFramesCannotMakeTheWaitEndless) {
  Open();
  // Twelve frames with a spoilt check, 100 ms apart, are more than the nine tries of one wait.
  for (int i = 0; i < 12; ++i) dev.Feed(Framed(DT(0, Text("x")), true), static_cast<uint32_t>(100 * i));
  int aks = 0;
  peer = [&](const Bytes& t) {
    if (t == AK(0) && ++aks == 50) Reply(DR(0));  // guard: a wrapped counter would wait on
  };
  uint8_t b[4];
  EXPECT_EQ(tp.Read(b, 4, -1.0f), ZEL_DEVICE_TIMEOUT);
  EXPECT_LT(aks, 50);
}

TEST_F(TransportFixture, SequenceNumbersWrapBothWays) {
  Open();
  AckEveryUnit();
  // Numbers run from 0 to 127 and start again, so units 128 and 129 carry 0 and 1, the last as
  // 0x81.
  const size_t units = 130;
  const Bytes msg = Pattern(units * 1019);
  ASSERT_EQ(tp.Write(msg.data(), static_cast<int32_t>(msg.size()), -1.0f, 1), static_cast<int32_t>(msg.size()));
  auto u = Units();
  ASSERT_EQ(u.size(), units);
  for (size_t i = 0; i < units; ++i)
    EXPECT_EQ(u[i][4], static_cast<uint8_t>((i % 128) | (i + 1 == units ? 0x80 : 0))) << i;

  sent.clear();
  size_t next = 0;
  peer = [&](const Bytes& t) {
    // An acknowledgement that names unit next releases it. The data byte is next itself, up to
    // 129, which tells unit 128 from unit 0 although both are numbered 0.
    if (t[1] == 0xC1 && next < units && t[4] == next % 128) {
      Reply(DT(static_cast<uint8_t>(next % 128), Bytes(10, static_cast<uint8_t>(next))));
      ++next;
    }
  };
  Reply(DT(0, Bytes(10, 0)));
  // Unit 0 is queued by hand, so next must be 1 before Read starts and the first acknowledgement,
  // AK(1), arrives.
  next = 1;
  Bytes in(units * 10);
  ASSERT_EQ(tp.Read(in.data(), static_cast<int32_t>(in.size()), -1.0f), static_cast<int32_t>(in.size()));
  for (size_t i = 0; i < units; ++i) EXPECT_EQ(in[i * 10], static_cast<uint8_t>(i)) << i;
  // Entry k acknowledges unit k with (k + 1) % 128, so the wrap falls between entries 126 and 127.
  EXPECT_EQ(sent[126], AK(127));
  EXPECT_EQ(sent[127], AK(0));
}

TEST_F(TransportFixture, ClosedLayer) {
  uint8_t b[2] = {};
  EXPECT_EQ(tp.LayerNumber(), 3);
  EXPECT_EQ(tp.Read(b, 2, 1.0f), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(tp.Write(b, 2, 1.0f, 1), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(tp.Disconnect(), ZEL_NOT_INITIALIZED);
  Open();
  EXPECT_EQ(tp.Connect(), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(tp.Disconnect(), 0);
  // Open has cleared sent, so the library's own disconnect is its only unit; closing the transport
  // also closes the frame layer below.
  EXPECT_EQ(sent, (std::vector<Bytes>{DR(0x80)}));
  EXPECT_EQ(frame.State(), ZEL_CLOSED);
}
