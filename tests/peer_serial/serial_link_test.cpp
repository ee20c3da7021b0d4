// The service's side of a serial call over a pseudo-terminal: the test plays the client, writes its
// bytes to the line and checks the bytes the service sends back.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <thread>

#include "hex.h"
#include "pty_pair.h"
#include "serial_frames.h"
#include "serial_link.h"
#include "serial_tpdu.h"
#include "tick.h"

namespace {

using peer::LinkResult;
using peer::SerialLink;
using peer::SerialOptions;
using peertest::Bytes;
using peertest::Cat;
using peertest::Hex;
using peertest::ToHex;

// Runs a SerialLink on the master end of a pseudo-terminal while the test acts as the client on
// the slave end. Connected() plays the dial-in and the connect request and reads off the answers,
// so a test that uses it starts with a quiet line and both unit numbers at zero. Client bytes are
// queued ahead where the link may find them early; where a reply must come after the service's
// unit, Dialogue sends it from a second thread. Long silences are measured on a virtual clock, so
// they cost little real time.
const Bytes kCr = Hex("0B E1 00 00 00 00 C0 01 0A 85 01 01");
const std::string kCcFrame = "7E 08 D1 00 00 00 00 C0 01 0A 2A FB 7E 0D";
const std::string kDrFrame = "7E 06 80 00 00 00 00 80 78 60 7E 0D";
// An acknowledgement carries the number expected next, so this one answers unit 0. Its check
// begins with 0D, which is stuffed, making the frame one byte longer than kAk2 and kAk3.
const std::string kAk1 = "7E 04 C1 00 00 01 7D 2D FC 7E 0D";
const std::string kAk2 = "7E 04 C1 00 00 02 4D FD 7E 0D";
const std::string kAk3 = "7E 04 C1 00 00 03 8C 3D 7E 0D";

Bytes Frame(const Bytes& tpdu) { return peer::EncodeFrame(tpdu); }
// The first byte counts the four header bytes after it. In seqByte the low seven bits are the
// unit's number and 0x80 marks the last unit, so 0x82 is unit 2 and the last. With five header
// bytes, 1019 data bytes fill a unit of 1024.
Bytes Dt(uint8_t seqByte, const Bytes& data) { return Cat({Hex("04 F0 00 00"), Bytes{seqByte}, data}); }
// A unit of the short form: header length 4, code, two reference bytes, one value.
Bytes Short(uint8_t code, uint8_t value) { return Bytes{0x04, code, 0x00, 0x00, value}; }
Bytes Ak(uint8_t n) { return Short(0xC1, n); }

// An Invoke of the given total size, its length in the long form.
Bytes Apdu(size_t total) {
  // Needs a total of at least 4, as the header is written unconditionally. For 3000 the body is
  // 2996, or 0x0BB4, giving A1 81 0B B4. The rest is filled from the index, so units joined in the
  // wrong order do not compare equal.
  Bytes a(total);
  const size_t body = total - 4;
  a[0] = 0xA1;
  a[1] = 0x81;
  a[2] = static_cast<uint8_t>(body >> 8);
  a[3] = static_cast<uint8_t>(body);
  for (size_t i = 4; i < total; ++i) a[i] = static_cast<uint8_t>(i);
  return a;
}

// Does no range check: from + n must not exceed the size, so callers test the size first where the
// input came off the line.
Bytes Slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
    // O_NONBLOCK makes a write to a full line return at once, which Send relies on to wait with
    // poll.
    client_ = open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(client_, 0);
    // The tests compare exact bytes, while a terminal in its default mode echoes input and
    // translates carriage returns.
    zeltest::PtyPair::MakeRaw(client_);
  }
  void TearDown() override { close(client_); }

  void Send(const Bytes& bytes) {
    size_t done = 0;
    // A write may take only part of the bytes, so the rest is offered again. When nothing is
    // taken, the loop waits up to 100 ms for room and retries; it ends only when everything is
    // written.
    while (done < bytes.size()) {
      const ssize_t n = write(client_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else {
        pollfd p{client_, POLLOUT, 0};
        poll(&p, 1, 100);
      }
    }
  }
  void SendFrames(std::initializer_list<Bytes> tpdus) {
    for (const Bytes& t : tpdus) Send(Frame(t));
  }

  // What the service sent: reads until quietMs of real time pass without a byte, or count bytes came.
  Bytes Received(int quietMs = 50, size_t count = SIZE_MAX) {
    Bytes out;
    // The count is looked at between reads, not within one, so the result can be longer than count
    // if more bytes were already waiting.
    while (out.size() < count) {
      pollfd p{client_, POLLIN, 0};
      // Silence and a poll error both end the read with what has come so far; the quiet time
      // starts afresh after each chunk.
      if (poll(&p, 1, quietMs) <= 0) return out;
      uint8_t buf[4096];
      const ssize_t n = read(client_, buf, sizeof buf);
      if (n <= 0) return out;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

  // Plays the client on a thread of its own: at each step waits for so many bytes from the
  // service (kept in heard), then sends its reply.
  struct Step {
    size_t expect;
    Bytes reply;
  };
  // The thread writes to heard and uses the fixture, so the caller must keep heard alive and join
  // the thread before looking at it.
  std::thread Dialogue(std::vector<Step> steps, Bytes& heard) {
    return std::thread([this, steps = std::move(steps), &heard] {
      for (const Step& step : steps) {
        // If the service stays quiet for two seconds the reply is sent anyway; the test then fails
        // on the short content of heard instead of hanging.
        const Bytes got = Received(2000, step.expect);
        heard.insert(heard.end(), got.begin(), got.end());
        Send(step.reply);
      }
    });
  }

  // A link that has answered a proper call; the service's side of the handshake is checked.
  std::unique_ptr<SerialLink> Connected(SerialOptions options = {}) {
    auto link = std::make_unique<SerialLink>(pty_.master(), std::move(options));
    // The whole client side is queued before Accept runs; the line holds it until the link reads,
    // so no second thread is needed.
    Send(Cat({Hex("0D"), peer::kDialInMarker, Frame(kCr)}));
    EXPECT_EQ(link->Accept(2000), LinkResult::Ok);
    const std::string prompt = "\r\nlogin ID=";
    // Besides checking the handshake, this takes it off the line, so that a later Received()
    // returns only what the test itself caused.
    EXPECT_EQ(ToHex(Received()), ToHex(Cat({Bytes(prompt.begin(), prompt.end()), peer::kDialInMarker})) + " " + kCcFrame);
    return link;
  }

  // Outlives the links that the tests make on its master end; some tests run several links over
  // it, one after another.
  zeltest::PtyPair pty_;
  int client_ = -1;
};

TEST_F(SerialLinkTest, DialInAnswersPromptMarkerAndConfirmsTheConnection) {
  auto link = Connected();
  EXPECT_TRUE(link->Connected());
}

TEST_F(SerialLinkTest, ClientRedialsAfterABrokenMarkerEcho) {
  SerialOptions options;
  // With one entry in the list, only the first marker gets the broken echo; the second gets the
  // normal marker.
  options.dialIn.markerReplies = {Hex("7E 00 7E 0D")};
  SerialLink link(pty_.master(), options);
  // The client missed the marker, sends a carriage return again and then the marker.
  Send(Cat({Hex("0D"), peer::kDialInMarker, Hex("0D"), peer::kDialInMarker, Frame(kCr)}));
  ASSERT_EQ(link.Accept(2000), LinkResult::Ok);
  EXPECT_EQ(ToHex(Received()), "0D 0A 6C 6F 67 69 6E 20 49 44 3D 7E 00 7E 0D 0D 0A 6C 6F 67 69 6E 20 49 44 3D "
                               "7E 00 00 7E 0D " + kCcFrame);
}

TEST_F(SerialLinkTest, ConnectAnswers) {
  struct Case {
    peer::ConnectAnswer answer;
    LinkResult result;
    std::string after;  // what follows the prompt and marker
  } cases[] = {
      {peer::ConnectAnswer::Disconnect, LinkResult::Closed, kDrFrame},
      {peer::ConnectAnswer::Error, LinkResult::Error, "7E 04 70 00 00 02 6A C1 7E 0D"},
      {peer::ConnectAnswer::StrayAck, LinkResult::Ok, "7E 04 C1 00 00 00 CC 3C 7E 0D " + kCcFrame},
  };
  // Disconnect and Error end Accept with their own results. StrayAck answers the first request
  // with an acknowledgement of number 0 and confirms only the second, so that case needs the
  // request twice.
  for (const Case& c : cases) {
    SerialOptions options;
    options.connect = c.answer;
    SerialLink link(pty_.master(), options);
    Send(Cat({Hex("0D"), peer::kDialInMarker, Frame(kCr)}));
    if (c.answer == peer::ConnectAnswer::StrayAck) Send(Frame(kCr));  // the client asks again
    EXPECT_EQ(link.Accept(2000), c.result);
    const Bytes got = Received();
    // The prompt is 11 bytes and the marker 5, so the connect answer begins at byte 16. The
    // assertion keeps Slice within the received bytes.
    ASSERT_GE(got.size(), 16u);
    EXPECT_EQ(ToHex(Slice(got, 16, got.size() - 16)), c.after);
    EXPECT_EQ(link.Connected(), c.result == LinkResult::Ok);
  }
}

TEST_F(SerialLinkTest, WrongConnectRequestGetsAnErrorAndNoConfirm) {
  SerialLink link(pty_.master());
  Send(Cat({Hex("0D"), peer::kDialInMarker, Frame(Hex("0B E1 00 00 00 00 C0 01 0B 85 01 01"))}));
  // The request differs from kCr in one byte, 0B for 0A. The link answers with an error unit but
  // goes on waiting for a proper request until the time is up.
  EXPECT_EQ(link.Accept(300), LinkResult::Timeout);
  const Bytes got = Received();
  ASSERT_GE(got.size(), 16u);
  EXPECT_EQ(ToHex(Slice(got, 16, got.size() - 16)), "7E 04 70 00 00 00 EB 00 7E 0D");
}

TEST_F(SerialLinkTest, SilencesRunOutInVirtualTime) {
  struct Case {
    const char* name;
    SerialOptions options;
    Bytes client;
    std::string reply;
  } cases[3];
  cases[0].name = "no prompt";
  cases[0].options.dialIn.firstAnsweredCr = 0;
  cases[0].client = Hex("0D 0D 0D");
  cases[1].name = "marker never answered";
  cases[1].client = Cat({Hex("0D"), peer::kDialInMarker});
  cases[1].options.dialIn.answerMarker = false;
  cases[1].reply = "0D 0A 6C 6F 67 69 6E 20 49 44 3D";
  cases[2].name = "connect request unanswered";
  cases[2].options.connect = peer::ConnectAnswer::Silence;
  cases[2].client = Cat({Hex("0D"), peer::kDialInMarker, Frame(kCr)});
  cases[2].reply = "0D 0A 6C 6F 67 69 6E 20 49 44 3D 7E 00 00 7E 0D";
  for (Case& c : cases) {
    // Declared before the tick source and the link, so it is destroyed after both. A new clock per
    // case starts the count at 0 again.
    zel::VirtualClock clock(0, 500);
    zel::ScopedTickSource tick(&clock);
    SerialLink link(pty_.master(), c.options);
    Send(c.client);
    EXPECT_EQ(link.Accept(99000), LinkResult::Timeout) << c.name;
    // Shows that Accept waited out its full time on the virtual clock and did not give up early.
    EXPECT_GE(clock.Peek(), 99000u) << c.name;
    EXPECT_EQ(ToHex(Received()), c.reply) << c.name;
  }
}

TEST_F(SerialLinkTest, ReceivesAMessageInThreeUnitsAndAcknowledgesEach) {
  auto link = Connected();
  const Bytes apdu = Apdu(3000);
  // 3000 bytes split into 1019, 1019 and 962. Only the third unit carries the 0x80 mark, and the
  // acknowledgements name 1, 2 and 3.
  SendFrames({Dt(0x00, Slice(apdu, 0, 1019)), Dt(0x01, Slice(apdu, 1019, 1019)), Dt(0x82, Slice(apdu, 2038, 962))});
  Bytes got;
  ASSERT_EQ(link->ReadMessage(got, 2000), LinkResult::Ok);
  EXPECT_EQ(got, apdu);
  EXPECT_TRUE(link->LastMessageMarked());
  EXPECT_EQ(ToHex(Received()), kAk1 + " " + kAk2 + " " + kAk3);
}

TEST_F(SerialLinkTest, RepeatedUnitIsAcknowledgedAgainAndNotDeliveredTwice) {
  auto link = Connected();
  const Bytes first = Hex("A1 03 02 01 07");
  const Bytes second = Hex("A1 04 02 01 02 09");
  SendFrames({Dt(0x80, first), Dt(0x80, first), Dt(0x81, second)});
  Bytes got;
  ASSERT_EQ(link->ReadMessage(got, 2000), LinkResult::Ok);
  EXPECT_EQ(got, first);
  ASSERT_EQ(link->ReadMessage(got, 2000), LinkResult::Ok);
  EXPECT_EQ(got, second);
  // The repeat of unit 0 is answered with 1 again, not 2: it does not advance the expected number,
  // so unit 1 is still accepted after it.
  EXPECT_EQ(ToHex(Received()), kAk1 + " " + kAk1 + " " + kAk2);
}

TEST_F(SerialLinkTest, MessagesAreDelimitedByTheirLengthNotTheLastUnitBit) {
  auto link = Connected();
  // Exactly one full unit without the last-unit bit, then a message whose length field is split
  // between two units, the second also carrying the start of a third message.
  const Bytes full = Apdu(1019);
  // Nine bytes in all: unit 1 brings only A2 81, so the length 00 05 is not known until unit 2,
  // which holds the other seven bytes and the first two of the tail.
  const Bytes split = Hex("A2 81 00 05 01 02 03 04 05");
  const Bytes tail = Hex("A4 03 02 01 00");
  SendFrames({Dt(0x00, full), Dt(0x01, Slice(split, 0, 2)), Dt(0x82, Cat({Slice(split, 2, 7), Slice(tail, 0, 2)})),
              Dt(0x83, Slice(tail, 2, 3))});
  Bytes got;
  ASSERT_EQ(link->ReadMessage(got, 2000), LinkResult::Ok);
  EXPECT_EQ(got, full);
  EXPECT_FALSE(link->LastMessageMarked());
  ASSERT_EQ(link->ReadMessage(got, 2000), LinkResult::Ok);
  EXPECT_EQ(ToHex(got), ToHex(split));
  // Unit 2 had the mark, but the message ended before the unit did, so the mark does not count for
  // it. The tail ends exactly with marked unit 3 and does count.
  EXPECT_FALSE(link->LastMessageMarked());
  ASSERT_EQ(link->ReadMessage(got, 2000), LinkResult::Ok);
  EXPECT_EQ(ToHex(got), ToHex(tail));
  EXPECT_TRUE(link->LastMessageMarked());
}

TEST_F(SerialLinkTest, UnreadableLengthEndsTheMessageAtTheMarkedUnit) {
  auto link = Connected();
  // No total can be taken from A1 84 01 02, so the link gathers data until a unit with the mark,
  // and all six bytes are delivered.
  SendFrames({Dt(0x00, Hex("A1 84 01 02")), Dt(0x81, Hex("03 04"))});
  Bytes got;
  ASSERT_EQ(link->ReadMessage(got, 2000), LinkResult::Ok);
  EXPECT_EQ(ToHex(got), "A1 84 01 02 03 04");
}

TEST_F(SerialLinkTest, SendsAReplyInUnitsEachAfterItsAcknowledgement) {
  auto link = Connected();
  const Bytes apdu = Apdu(3000);
  // Queued in advance, the acknowledgements are used up one per unit: 1 releases the second unit,
  // 2 the third, and 3 completes the write.
  SendFrames({Ak(1), Ak(2), Ak(3)});
  ASSERT_EQ(link->WriteMessage(apdu), LinkResult::Ok);
  const std::string expected = ToHex(Cat({Frame(Dt(0x00, Slice(apdu, 0, 1019))), Frame(Dt(0x01, Slice(apdu, 1019, 1019))),
                                          Frame(Dt(0x82, Slice(apdu, 2038, 962)))}));
  const Bytes got = Received();
  EXPECT_EQ(ToHex(got), expected);
  EXPECT_EQ(ToHex(Slice(got, 0, 5)), "7E 04 F0 00 00");
  EXPECT_EQ(link->UnitsSent(), 3);
}

TEST_F(SerialLinkTest, UnitGoesAgainWhenTheClientStillExpectsIt) {
  auto link = Connected();
  const Bytes apdu = Hex("A2 03 02 01 07");
  // An acknowledgement of the old number, then a reject of it.
  for (uint8_t code : {uint8_t{0xC1}, uint8_t{0x51}}) {
    // UnitsSent() does not count repeats: it is 0 in the first round and, although the unit went
    // out twice, 1 in the second, which is also the next number to use.
    const uint8_t seq = static_cast<uint8_t>(link->UnitsSent());
    const Bytes unit = Frame(Dt(static_cast<uint8_t>(0x80 | seq), apdu));
    Bytes heard;
    // The old number must arrive after the unit to mean that it was missed, so the client answers
    // from a thread. The next number then ends the write.
    std::thread client = Dialogue({{unit.size(), Frame(Short(code, seq))}, {unit.size(), Frame(Ak(static_cast<uint8_t>(seq + 1)))}}, heard);
    const LinkResult r = link->WriteMessage(apdu);
    client.join();
    EXPECT_EQ(r, LinkResult::Ok);
    EXPECT_EQ(ToHex(heard), ToHex(Cat({unit, unit}))) << std::hex << int{code};
  }
}

TEST_F(SerialLinkTest, AcknowledgementsRepeatedBeforeTheReplyDoNotResendIt) {
  auto link = Connected();
  Bytes got;
  SendFrames({Dt(0x80, Hex("A1 03 02 01 28"))});
  ASSERT_EQ(link->ReadMessage(got, 2000), LinkResult::Ok);
  EXPECT_EQ(ToHex(Received()), kAk1);
  // While the service holds its answer, the client acknowledges again after every silent period.
  for (int i = 0; i < 12; ++i) SendFrames({Ak(0)});
  // The link numbers its own units separately from those it receives, so its first reply is unit 0
  // although it has already accepted one.
  const Bytes unit = Frame(Dt(0x80, Hex("A2 03 02 01 28")));
  Bytes heard;
  std::thread client = Dialogue({{unit.size(), Frame(Ak(1))}}, heard);
  const LinkResult r = link->WriteMessage(Hex("A2 03 02 01 28"));
  client.join();
  EXPECT_EQ(r, LinkResult::Ok);
  EXPECT_EQ(ToHex(heard), ToHex(unit));
  // None of the twelve old acknowledgements led to another copy of the unit.
  EXPECT_EQ(ToHex(Received()), "");
}

TEST_F(SerialLinkTest, UnacknowledgedUnitIsResentEachSilentPeriodThenGivenUp) {
  SerialOptions options;
  options.tries = 3;
  // The call is set up before the virtual clock takes over, so the handshake still runs in real
  // time.
  auto link = Connected(options);
  zel::VirtualClock clock(0, 500);
  zel::ScopedTickSource tick(&clock);
  const Bytes apdu = Hex("A2 03 02 01 07");
  EXPECT_EQ(link->WriteMessage(apdu), LinkResult::Timeout);
  const std::string dt = ToHex(Frame(Dt(0x80, apdu)));
  // tries counts all sendings, the first included: three copies, each followed by a silence of
  // 11000 virtual ms, hence at least 33000 on the clock.
  EXPECT_EQ(ToHex(Received()), dt + " " + dt + " " + dt);
  EXPECT_GE(clock.Peek(), 3u * 11000u);
}

// A read that is not to wait still takes a whole message whose units follow the acknowledgements one by one.
TEST_F(SerialLinkTest, ImmediateReadTakesAMessageWhoseUnitsAreStillComing) {
  auto link = Connected();
  const Bytes apdu = Apdu(3000);
  Bytes heard;
  Send(Frame(Dt(0x00, Slice(apdu, 0, 1019))));
  std::thread client = Dialogue({{Hex(kAk1).size(), Frame(Dt(0x01, Slice(apdu, 1019, 1019)))},
                                 {Hex(kAk2).size(), Frame(Dt(0x82, Slice(apdu, 2038, 962)))}},
                                heard);
  Bytes got;
  // A time limit of 0 applies to the start of a message. Once its first unit is there, the link
  // waits for the others, which come only after their acknowledgements.
  const LinkResult r = link->ReadMessage(got, 0);
  client.join();
  ASSERT_EQ(r, LinkResult::Ok);
  EXPECT_EQ(got, apdu);
  EXPECT_EQ(ToHex(heard), kAk1 + " " + kAk2);
  // The client thread has no step for the third acknowledgement, so it is still on the line here.
  EXPECT_EQ(ToHex(Received()), kAk3);
}

TEST_F(SerialLinkTest, SequenceNumbersWrapInBothDirections) {
  auto link = Connected();
  const Bytes apdu = Hex("A1 03 02 01 07");
  Bytes got;
  // 130 rounds pass the wrap at 128 and go on for two more. In round 127 the unit byte is FF and
  // the acknowledgement names 0.
  for (int i = 0; i < 130; ++i) {
    const uint8_t seq = static_cast<uint8_t>(i % 128);
    SendFrames({Dt(static_cast<uint8_t>(0x80 | seq), apdu)});
    ASSERT_EQ(link->ReadMessage(got, 2000), LinkResult::Ok) << i;
    const Bytes ak = Frame(Ak(static_cast<uint8_t>((i + 1) % 128)));
    // Asking for the exact size lets Received return at once, without a quiet period in each of
    // the rounds.
    ASSERT_EQ(ToHex(Received(2000, ak.size())), ToHex(ak)) << i;
  }
  // The sending number starts from 0 here, whatever the first loop received.
  for (int i = 0; i < 130; ++i) {
    const uint8_t seq = static_cast<uint8_t>(i % 128);
    SendFrames({Ak(static_cast<uint8_t>((i + 1) % 128))});
    ASSERT_EQ(link->WriteMessage(apdu), LinkResult::Ok) << i;
    const Bytes dt = Frame(Dt(static_cast<uint8_t>(0x80 | seq), apdu));
    ASSERT_EQ(ToHex(Received(2000, dt.size())), ToHex(dt)) << i;
  }
}

TEST_F(SerialLinkTest, MalformedUnitsAreAnsweredWithErrors) {
  auto link = Connected();
  // The answer's last byte gives the reason: 00 for a bad header length, 02 for a code not
  // handled, 03 for a disconnect that is too short. In the second case 0x15 is 21 and 21 bytes do
  // follow, so the length itself is refused, not a lack of bytes.
  struct Case {
    Bytes tpdu;
    std::string answer;
  } cases[] = {
      {Hex("03 C1 00 00"), "7E 04 70 00 00 00 EB 00 7E 0D"},                    // header length too small
      {Cat({Hex("15 C1"), Bytes(20, 0)}), "7E 04 70 00 00 00 EB 00 7E 0D"},     // header length too large
      {Hex("04 C1 00"), "7E 04 70 00 00 00 EB 00 7E 0D"},                       // shorter than its header length
      {Hex("04 A0 00 00 00"), "7E 04 70 00 00 02 6A C1 7E 0D"},                 // code not handled
      {Hex("04 80 00 00 00"), "7E 04 70 00 00 03 AB 01 7E 0D"},                 // disconnect too short
  };
  Bytes got;
  for (const Case& c : cases) {
    SendFrames({c.tpdu});
    // The error is answered inside the read, which then keeps waiting for a message; a bad unit
    // does not end the call.
    EXPECT_EQ(link->ReadMessage(got, 200), LinkResult::Timeout);
    EXPECT_EQ(ToHex(Received()), c.answer) << ToHex(c.tpdu);
  }
  EXPECT_TRUE(link->Connected());
}

TEST_F(SerialLinkTest, DisconnectFromEitherSide) {
  {
    auto link = Connected();
    SendFrames({Hex("06 80 00 00 00 00 80")});
    Bytes got;
    EXPECT_EQ(link->ReadMessage(got, 2000), LinkResult::Closed);
    EXPECT_FALSE(link->Connected());
    EXPECT_EQ(link->WriteMessage(Hex("A2 03 02 01 07")), LinkResult::Closed);
    link->Close();
    // After the client's disconnect the link sends none of its own; in the second half, where the
    // service closes first, it does.
    EXPECT_EQ(ToHex(Received()), "");
  }
  auto link = Connected();
  link->Close();
  EXPECT_EQ(ToHex(Received()), kDrFrame);
  EXPECT_FALSE(link->Connected());
}

// Scripted faults.

TEST_F(SerialLinkTest, BadCheckOnAChosenFrameThenTheUnitGoesAgain) {
  auto link = Connected();
  // Frames are counted from the start of the call, handshake included, so the current count is the
  // index of the next frame.
  link->Faults().badCheckFrames = {link->FramesSent()};
  const Bytes apdu = Hex("A2 03 02 01 07");
  const Bytes bad = peer::EncodeFrame(Dt(0x80, apdu), true);
  const Bytes good = Frame(Dt(0x80, apdu));
  // The client cannot read the unit and acknowledges its old number; the good unit follows.
  Bytes heard;
  std::thread client = Dialogue({{bad.size(), Frame(Ak(0))}, {good.size(), Frame(Ak(1))}}, heard);
  const LinkResult r = link->WriteMessage(apdu);
  client.join();
  EXPECT_EQ(r, LinkResult::Ok);
  EXPECT_EQ(ToHex(heard), ToHex(Cat({bad, good})));
  // Leaves out the opening flag and the closing 7E 0D, so the check runs over the data and its
  // check bytes, where a good frame gives 0.
  EXPECT_NE(peer::SerialCrc16(Slice(bad, 1, bad.size() - 3)), 0);
}

TEST_F(SerialLinkTest, DuplicatedUnitIsWrittenTwiceInARow) {
  auto link = Connected();
  // Units count from 0, so this doubles the second one. The client acknowledges both copies, which
  // is why 2 is queued twice.
  link->Faults().duplicateUnits = {1};
  const Bytes apdu = Apdu(1500);
  SendFrames({Ak(1), Ak(2), Ak(2)});
  ASSERT_EQ(link->WriteMessage(apdu), LinkResult::Ok);
  const Bytes second = Frame(Dt(0x81, Slice(apdu, 1019, 481)));
  EXPECT_EQ(ToHex(Received()), ToHex(Cat({Frame(Dt(0x00, Slice(apdu, 0, 1019))), second, second})));
}

TEST_F(SerialLinkTest, DroppedAckIsSentWhenTheClientAcknowledgesOnItsSide) {
  auto link = Connected();
  // Acknowledgements count from 0 too. The unit is still accepted and delivered; only its answer
  // is held back.
  link->Faults().droppedAcks = {0};
  const Bytes apdu = Hex("A1 03 02 01 07");
  SendFrames({Dt(0x80, apdu)});
  Bytes got;
  ASSERT_EQ(link->ReadMessage(got, 2000), LinkResult::Ok);
  EXPECT_EQ(ToHex(Received()), "");
  // After its silent period the client repeats its own acknowledgement.
  SendFrames({Ak(0)});
  // The client's repeated acknowledgement brings no message, so the read times out, but it makes
  // the link send the one it held back.
  EXPECT_EQ(link->ReadMessage(got, 200), LinkResult::Timeout);
  EXPECT_EQ(ToHex(Received()), kAk1);
  // Only once: a further acknowledgement of the client's gets no answer.
  SendFrames({Ak(0), Dt(0x81, apdu)});
  ASSERT_EQ(link->ReadMessage(got, 2000), LinkResult::Ok);
  EXPECT_EQ(ToHex(Received()), kAk2);
}

TEST_F(SerialLinkTest, SilenceFromAChosenUnitSendsNothingMore) {
  auto link = Connected();
  link->Faults().silentFromUnit = 1;
  const Bytes apdu = Hex("A1 03 02 01 07");
  // Unit 0 is acknowledged. Unit 1 is delivered without an answer, and its repeat is neither
  // delivered nor answered.
  SendFrames({Dt(0x80, apdu), Dt(0x81, apdu), Dt(0x81, apdu)});
  Bytes got;
  ASSERT_EQ(link->ReadMessage(got, 2000), LinkResult::Ok);
  ASSERT_EQ(link->ReadMessage(got, 2000), LinkResult::Ok);
  EXPECT_EQ(link->ReadMessage(got, 200), LinkResult::Timeout);
  EXPECT_EQ(ToHex(Received()), kAk1);
  zel::VirtualClock clock(0, 1000);
  zel::ScopedTickSource tick(&clock);
  // The write puts nothing on the line yet still waits for acknowledgements until its tries run
  // out, as it would with a client that does not answer.
  EXPECT_EQ(link->WriteMessage(apdu), LinkResult::Timeout);
  EXPECT_EQ(ToHex(Received()), "");
  // A scripted unit still goes.
  ASSERT_EQ(link->SendTpdu(Hex("04 51 00 00 02")), LinkResult::Ok);
  EXPECT_EQ(ToHex(Received()), ToHex(Frame(Hex("04 51 00 00 02"))));
}

TEST_F(SerialLinkTest, RandomUnitsAndNoiseNeverBreakTheService) {
  auto link = Connected();
  // The fixed seed gives the same units in each run, so a failure at a given i can be repeated.
  std::mt19937 random(1234);
  const uint8_t codes[] = {0xF0, 0xC1, 0x51, 0x70, 0xE0, 0xD0, 0x30, 0x80};
  Bytes got;
  for (int i = 0; i < 300 && link->Connected(); ++i) {
    Bytes tpdu(random() % 40);
    for (uint8_t& b : tpdu) b = static_cast<uint8_t>(random());
    if (tpdu.size() >= 5) {
      // Seven in eight units get the valid header length 4, the rest a random one from 0 to 23.
      // Units under five bytes stay wholly random.
      tpdu[0] = static_cast<uint8_t>(random() % 8 == 0 ? random() % 24 : 4);
      tpdu[1] = codes[random() % 8];
      if (tpdu[1] == 0x80 && random() % 4 != 0) tpdu[1] = 0xF0;  // keep the call up most of the time
      // Data units get the number expected next, so that their content reaches the message
      // assembly and is not turned away as out of order.
      if (tpdu[1] == 0xF0) tpdu[4] = static_cast<uint8_t>((link->UnitsReceived() & 0x7F) | (random() % 2 ? 0x80 : 0));
    }
    // One in five goes out without flags or check, as noise between the frames.
    Send(random() % 5 == 0 ? tpdu : Frame(tpdu));
    const LinkResult r = link->ReadMessage(got, 5);
    EXPECT_TRUE(r == LinkResult::Ok || r == LinkResult::Timeout || r == LinkResult::Closed) << i;
    // Takes the answers off the line so that they do not pile up over the 300 rounds.
    Received(0);
  }
}

}  // namespace
