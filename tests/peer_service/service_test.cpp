// The simulated service over TCP on 127.0.0.1: the client's APDU bytes in, the service's bytes checked.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "client.h"
#include "pagesim.h"
#include "tick.h"

using peer::Node;
using peertest::Bytes;
using peertest::Client;
using peertest::Hex;
using peertest::Text;

namespace {

// A fixed service time makes the stamps in the answers predictable; in the expected bytes it
// appears as 5F 00 00 00.
constexpr uint32_t kTime = 0x5F000000;

// A recipient or reply address given by number: the digits go as BCD under tag 10.
Node Pin(const std::string& pin) { return Node::Seq({Node::Bcd(10, pin)}); }
// A mail address differs from a PIN entry by its type 8 under tag 0 and by text under tag 11.
Node Mail(const std::string& address) { return Node::Seq({Node::Int(0, 8), Node::Str(11, address)}); }

// A null code leaves field 5 out altogether. With userTag 3 the argument holds two fields with the
// tag byte 83, the user first and then the INT 1, so the order in which they are added matters.
Bytes SignOn(const std::string& user, const char* code, unsigned userTag = 0, uint16_t id = 0) {
  Node arg = Node::Seq({Node::Str(userTag, user), Node::Int(3, 1), Node::Int(4, 1)});
  if (code) arg.Add(Node::Str(5, code));
  arg.Add(Node::Ctx(11, {Node::Str(0, "WIN32"), Node::Str(1, "UNINITIALIZED"), Node::Int(2, 2), Node::Int(3, 22)}));
  return peer::BuildInvoke(id, 1, {arg});
}

// Builds operation 3. The fields in more follow the recipient list inside the message, while the
// bodies form a second SEQ beside the message. That second SEQ is left out when there are no
// bodies, so a page without text has no empty list.
Bytes Submit(uint16_t id, std::vector<Node> recipients, std::vector<Node> more = {}, std::vector<Node> bodies = {}) {
  Node message = Node::Seq({Node::Seq(std::move(recipients))});
  for (Node& n : more) message.Add(std::move(n));
  Node arg = Node::Seq({message});
  if (!bodies.empty()) arg.Add(Node::Seq(std::move(bodies)));
  return peer::BuildInvoke(id, 3, {arg});
}

Node TextBodyNode(const std::string& text) { return Node::Seq({Node::Bin(9, Text(text))}); }

// Reports a missing or malformed answer without stopping the test and returns an empty Apdu. The
// caller's checks on type or ID then run on harmless defaults, but at(0) on its fields throws.
peer::Apdu Decode(const std::optional<Bytes>& b) {
  EXPECT_TRUE(b.has_value());
  if (!b) return {};
  auto a = peer::DecodeApdu(*b);
  EXPECT_TRUE(a.has_value());
  return a.value_or(peer::Apdu{});
}

// A service on a free port with two subscribers.
class ServiceTest : public ::testing::Test {
 protected:
  // Runs before each test on a new fixture, so no mailbox, counter or scripted fault carries over.
  // The subscribers are in place before the port opens.
  void SetUp() override {
    sim.AddSubscriber("5551234", "1234");
    sim.AddSubscriber("5559876", "4321");
    sim.AddSubscriber("7001", "77", /*oneWay=*/true);
    sim.SetServiceTime(kTime);
    port = sim.StartTcp(0);
  }

  // A connection signed on as 5551234.
  std::unique_ptr<Client> SignedOn(const std::string& pin = "5551234", const char* code = "1234") {
    // The connection is returned even when the sign-on was refused; the EXPECT below records the
    // failure and the test goes on with an unsigned connection.
    auto c = std::make_unique<Client>(port);
    c->Send(SignOn(pin, code));
    auto a = Decode(c->Read());
    EXPECT_EQ(a.type, peer::kResult);
    return c;
  }

  // Retrieves with the given query fields and gives the message IDs of the answer.
  std::vector<std::string> RetrieveIds(Client& c, std::vector<Node> query, uint16_t id = 9) {
    // An empty query sends no argument at all, not an empty SEQ.
    c.Send(peer::BuildInvoke(id, 6, query.empty() ? std::vector<Node>{} : std::vector<Node>{Node::Seq(query)}));
    auto a = Decode(c.Read());
    std::vector<std::string> ids;
    // This marker keeps an error from looking like an answer without messages, which would satisfy
    // a test that expects an empty list.
    if (a.type != peer::kResult || a.fields.empty()) return {"not a result"};
    const peer::Field& seq = a.fields[0];
    uint32_t n = seq.Find(peer::Prim(0))->AsUInt();
    const peer::Field* list = seq.Find(peer::Cons(1));
    // The list is absent when nothing matched, hence the check for null in the condition. The
    // count in field 0 must still agree with the number of IDs collected.
    for (uint32_t i = 0; list && i < list->children.size(); ++i)
      ids.push_back(list->children[i].Find(peer::Cons(0))->Find(peer::Prim(0))->AsString());
    EXPECT_EQ(ids.size(), n);
    return ids;
  }

  // Waits (real time, briefly) until the service has taken n requests in all.
  void AwaitRequests(size_t n) {
    // Polls for up to about three seconds. The sleep is in real time on purpose: tests that
    // install a virtual clock need to know that a request was taken before they advance it.
    for (int i = 0; i < 3000 && sim.Requests().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(sim.Requests().size(), n);
  }

  peer::PageSim sim;
  uint16_t port = 0;
};

// Every refusal gives the same error 10, so the answer does not tell an unknown PIN from a wrong
// code. The tag also has to fit the subscriber: a one-way PIN is accepted only under tag 3 and a
// two-way PIN only under tag 0.
TEST_F(ServiceTest, SignOnIsCheckedAndAnswered) {
  struct Case {
    const char* name;
    Bytes request;
    Bytes answer;
  } cases[] = {
      {"right code", SignOn("5551234", "1234"), Hex("A2 10 02 01 00 30 0B 02 01 01 30 06 80 01 00 81 01 00")},
      {"wrong code", SignOn("5551234", "9999"), Hex("A3 08 02 01 00 30 03 80 01 0A")},
      {"no code", SignOn("5551234", nullptr), Hex("A3 08 02 01 00 30 03 80 01 0A")},
      {"unknown PIN", SignOn("5550000", "1234"), Hex("A3 08 02 01 00 30 03 80 01 0A")},
      {"one-way PIN under tag 3", SignOn("7001", "77", 3), Hex("A2 10 02 01 00 30 0B 02 01 01 30 06 80 01 00 81 01 00")},
      {"one-way PIN under tag 0", SignOn("7001", "77", 0), Hex("A3 08 02 01 00 30 03 80 01 0A")},
      {"two-way PIN under tag 3", SignOn("5551234", "1234", 3), Hex("A3 08 02 01 00 30 03 80 01 0A")},
  };
  for (const Case& c : cases) {
    // A new connection for each case keeps an accepted sign-on from affecting the next one.
    Client client(port);
    client.Send(c.request);
    EXPECT_EQ(client.Read(), c.answer) << c.name;
  }
  auto seen = sim.SignOns();
  // Refused attempts are recorded too, in the order sent, so the indices below match the rows of
  // the table.
  ASSERT_EQ(seen.size(), std::size(cases));
  EXPECT_EQ(seen[0].user, "5551234");
  EXPECT_EQ(seen[0].password, "1234");
  EXPECT_EQ(seen[0].platform, "WIN32");
  EXPECT_EQ(seen[0].clientName, "UNINITIALIZED");
  EXPECT_EQ(seen[0].medLevel, 2);
  EXPECT_FALSE(seen[2].password.has_value());
  EXPECT_EQ(seen[4].userTag, 3u);
  EXPECT_TRUE(seen[4].accepted);
  EXPECT_FALSE(seen[5].accepted);
}

TEST_F(ServiceTest, HelloIsReadAndSignOffIsNotAnswered) {
  Client c(port);
  // Hello for client name "ABC" from 127.0.0.1; the name is masked.
  Bytes hello = Hex("AA 55 17 00 01 02 03 01 00 04 03");
  for (char ch : std::string("ABC")) hello.push_back(static_cast<uint8_t>(ch ^ peer::kHelloNameMask));
  hello.push_back(0x01);
  hello.push_back(9);
  for (char ch : std::string("127.0.0.1")) hello.push_back(static_cast<uint8_t>(ch));
  c.Send(hello);
  c.Send(SignOn("5551234", "1234"));
  // The first APDU to come back is already the sign-on result, so the hello itself draws no
  // answer.
  EXPECT_EQ(Decode(c.Read()).type, peer::kResult);
  c.Send(peer::BuildInvoke(0, 2, {Node::Int(0, 0)}));
  // Besides proving the silence, this short wait gives the service time to count the sign-off
  // before the next line looks at it.
  EXPECT_FALSE(c.Read(200));
  EXPECT_EQ(sim.SignOffs(), 1);
  auto hellos = sim.Hellos();
  ASSERT_EQ(hellos.size(), 1u);
  EXPECT_TRUE(hellos[0].wellFormed);
  EXPECT_EQ(hellos[0].clientName, "ABC");
  EXPECT_EQ(hellos[0].addressItem, 1);
  EXPECT_EQ(hellos[0].addressText, "127.0.0.1");
}

TEST_F(ServiceTest, ConnectionsFollowOneAnother) {
  for (int i = 0; i < 3; ++i) {
    // The client is closed before the next one connects, so these three connections never overlap.
    auto c = SignedOn();
    c->Close();
  }
  // Without a user the client sends requests without signing on.
  Client anonymous(port);
  // Submitting needs no sign-on, unlike the mailbox operations.
  anonymous.Send(Submit(5, {Pin("5559876")}));
  EXPECT_EQ(Decode(anonymous.Read()).type, peer::kResult);
  EXPECT_EQ(sim.Connections(), 4);
}

TEST_F(ServiceTest, SubmitToThreeRecipientsIsConfirmed) {
  auto c = SignedOn();
  // Set just before the submission so that the answer is known: 1001 is 03 E9.
  sim.SetNextConfirmation(1001);
  c->Send(Submit(12, {Pin("5559876"), Pin("123"), Mail("a@b.example")},
                 {Node::Str(12, "Bob"), Node::Ctx(13, {Pin("5551234")})},
                 {TextBodyNode("Lunch?"), Node::Seq({Node::Int(1, 1), Node::Bin(9, Text("Yes\nNo"))})}));
  // SEQ { [0] INT 1001, [1] UINT time }
  EXPECT_EQ(c->Read(), Hex("A2 14 02 01 0C 30 0F 02 01 03 30 0A 80 02 03 E9 81 04 5F 00 00 00"));
  auto sent = sim.SentPages();
  ASSERT_EQ(sent.size(), 1u);
  // The sender's PIN appears nowhere in the request; the service takes it from the sign-on of this
  // connection.
  EXPECT_EQ(sent[0].senderPin, "5551234");
  ASSERT_EQ(sent[0].recipients.size(), 3u);
  // This number belongs to no subscriber, and the page is accepted all the same.
  EXPECT_EQ(sent[0].recipients[1].number, "123");
  EXPECT_EQ(sent[0].recipients[2], (peer::Address{8, "a@b.example", ""}));
  EXPECT_EQ(sent[0].senderId, "Bob");
  ASSERT_EQ(sent[0].replyAddresses.size(), 1u);
  ASSERT_EQ(sent[0].bodies.size(), 2u);
  EXPECT_EQ(sent[0].bodies[0].Text(), "Lunch?");
  EXPECT_EQ(sent[0].bodies[1].role, 1);

  // The subscriber among the recipients finds the page in the mailbox.
  auto box = sim.Mailbox("5559876");
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(box[0].bodies.at(0).Text(), "Lunch?");
  // The mailbox copy carries the confirmation number that was returned to the sender, which ties
  // the two records together.
  EXPECT_EQ(box[0].msgNumber, 1001u);
  EXPECT_EQ(box[0].from->number, "5551234");
}

TEST_F(ServiceTest, SubmitAnswerCarriesPerAddressResultsWhenAsked) {
  auto c = SignedOn();
  sim.SetNextConfirmation(1001);
  // Scripting a result for one number makes the answer list every recipient: 5678 gets the
  // scripted 14, and 1234, which was not named, gets 0.
  sim.ReportSubmitResults({{"5678", 14}});
  c->Send(Submit(12, {Pin("1234"), Pin("5678")}));
  // SEQ { [0] INT 1001, [1] UINT time, [10] { SEQ { SEQ { [10] BCD 1234 }, [1] INT 0 },
  //                                           SEQ { SEQ { [10] BCD 5678 }, [1] INT 14 } } }
  EXPECT_EQ(c->Read(), Hex("A2 2C 02 01 0C 30 27 02 01 03 30 22 80 02 03 E9 81 04 5F 00 00 00 AA 16"
                           " 30 09 30 04 8A 02 12 34 81 01 00 30 09 30 04 8A 02 56 78 81 01 0E"));
  // A failing result for one address does not undo the submission; the page is still recorded
  // once.
  EXPECT_EQ(sim.SentPages().size(), 1u);
}

// The limit is 50 recipients: the 51st brings error 13 with 79. A bad address brings error 14 with
// its text under tag 11, even if it is a reply address or stands beside a valid recipient. The
// text shows what was received: the nibble A in 12 A3 comes back as a colon, the character ten
// places after 0, and an entry without a number gives an empty string.
TEST_F(ServiceTest, SubmitRecipientLimitAndAddressChecks) {
  auto c = SignedOn();
  std::vector<Node> fifty, fiftyOne;
  for (int i = 0; i < 50; ++i) fifty.push_back(Pin(std::to_string(1000 + i)));
  fiftyOne = fifty;
  fiftyOne.push_back(Pin("2000"));
  sim.RefuseAddress("5550001");

  struct Case {
    const char* name;
    Bytes request;
    Bytes answer;  // empty: any Result
  } cases[] = {
      {"50 recipients", Submit(1, fifty), {}},
      // SEQ { [0] INT 13, [10] INT 79 }
      {"51 recipients", Submit(2, fiftyOne), Hex("A3 0B 02 01 02 30 06 80 01 0D 8A 01 4F")},
      // SEQ { [0] INT 14, [11] STRING "nobody" }
      {"mail address without @", Submit(3, {Pin("5559876"), Mail("nobody")}),
       Hex("A3 10 02 01 03 30 0B 80 01 0E 8B 06 6E 6F 62 6F 64 79")},
      {"refused PIN", Submit(4, {Pin("5550001")}), Hex("A3 11 02 01 04 30 0C 80 01 0E 8B 07 35 35 35 30 30 30 31")},
      {"PIN with a non-digit", Submit(5, {Node::Seq({Node::Raw(0x8A, {0x12, 0xA3})})}),
       Hex("A3 0E 02 01 05 30 09 80 01 0E 8B 04 31 32 3A 33")},
      {"entry without a number", Submit(6, {Node::Seq({})}), Hex("A3 0A 02 01 06 30 05 80 01 0E 8B 00")},
      {"bad reply address", Submit(7, {Pin("5559876")}, {Node::Ctx(13, {Mail("x y@z")})}),
       Hex("A3 0F 02 01 07 30 0A 80 01 0E 8B 05 78 20 79 40 7A")},
  };
  for (const Case& k : cases) {
    c->Send(k.request);
    auto got = c->Read();
    if (k.answer.empty())
      EXPECT_EQ(Decode(got).type, peer::kResult) << k.name;
    else
      EXPECT_EQ(got, k.answer) << k.name;
  }
  // Only the case with 50 recipients left a page, so a refused submission keeps nothing, not even
  // for its valid recipients.
  EXPECT_EQ(sim.SentPages().size(), 1u);
}

TEST_F(ServiceTest, LargePageIsKeptWhole) {
  auto c = SignedOn();
  std::string text(40000, 'x');
  // The running alphabet makes a lost or shifted piece visible, which a text of equal letters
  // would show only by its length. At 40000 bytes the field length takes three bytes: 2 * 16384 +
  // 56 * 128 + 64 gives 82 B8 40.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  c->Send(Submit(3, {Pin("5559876")}, {}, {TextBodyNode(text)}));
  EXPECT_EQ(Decode(c->Read()).type, peer::kResult);
  auto sent = sim.SentPages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bodies.at(0).Text(), text);
}

// Builds a mailbox entry with one body. The kind is set afterwards because TextBody is given only
// the text; a query selects kind k by bit k - 1, so the default 0x12, which is 18, answers to bit
// 17.
peer::MailMessage Message(const std::string& id, uint32_t time, int state, const std::string& text, int kind = 0x12) {
  peer::MailMessage m;
  m.msgId = id;
  m.time = time;
  m.state = state;
  m.bodies.push_back(peer::TextBody(text));
  m.bodies[0].kind = kind;
  return m;
}

// Both time bounds include their own value: message B at 2000 is found by since 2000 and by until
// 2000. State s is selected by bit s - 1, so Filed, state 3, is 0x4 and Deleted, state 6, is 0x20.
// Without a state filter the deleted message D stays out of the answer.
TEST_F(ServiceTest, RetrieveFiltersByTimeStateAndType) {
  sim.PutMessage("5551234", Message("A", 1000, 1, "first"));
  sim.PutMessage("5551234", Message("B", 2000, 3, "filed"));
  sim.PutMessage("5551234", Message("C", 3000, 1, "binary", 0x14));
  sim.PutMessage("5551234", Message("D", 4000, 6, "deleted"));
  sim.PutMessage("5559876", Message("X", 1500, 1, "someone else's"));
  auto c = SignedOn();
  // These are the bits for the kinds 0x12 and 0x14, at positions 17 and 19.
  const uint32_t text = 1u << 17, binary = 1u << 19;
  struct Case {
    const char* name;
    std::vector<Node> query;
    std::vector<std::string> ids;
  } cases[] = {
      {"no argument", {}, {"A", "B", "C"}},
      {"since", {Node::UInt(1, 2000)}, {"B", "C"}},
      {"until", {Node::UInt(2, 2000)}, {"A", "B"}},
      {"since and until", {Node::UInt(1, 1500), Node::UInt(2, 2500)}, {"B"}},
      {"New", {Node::Bits(3, 0x1)}, {"A", "C"}},
      {"Filed", {Node::Bits(3, 0x4)}, {"B"}},
      {"Deleted", {Node::Bits(3, 0x20)}, {"D"}},
      {"text", {Node::Bits(6, text)}, {"A", "B"}},
      {"binary", {Node::Bits(6, binary)}, {"C"}},
      {"New text since", {Node::UInt(1, 500), Node::Bits(3, 0x1), Node::Bits(6, text | binary)}, {"A", "C"}},
      {"nothing matches", {Node::UInt(1, 9000)}, {}},
  };
  for (const Case& k : cases) EXPECT_EQ(RetrieveIds(*c, k.query), k.ids) << k.name;

  // A message in full, and an answer without messages.
  sim.PutMessage("5559876", Message("M9", 0x10, 1, "hi"));
  auto d = SignedOn("5559876", "4321");
  // The bound 0x10 equals the time of M9 and shuts out message X at 1500, which lies in the same
  // mailbox.
  d->Send(peer::BuildInvoke(4, 6, {Node::Seq({Node::UInt(2, 0x10)})}));
  // SEQ { [0] UINT 1, [1] { SEQ { [0] { [0] "M9", [1] INT 1, [5] UINT 16 }, [1] { SEQ { [9] "hi" } } } } }
  EXPECT_EQ(d->Read(), Hex("A2 25 02 01 04 30 20 02 01 06 30 1B 80 01 01 A1 16 30 14 A0 0A 80 02 4D 39 81 01 01 85"
                           " 01 10 A1 06 30 04 89 02 68 69"));
  d->Send(peer::BuildInvoke(5, 6, {Node::Seq({Node::UInt(1, 5000)})}));
  // With no match the answer is only the count 0; the list field is missing, not empty.
  EXPECT_EQ(d->Read(), Hex("A2 0D 02 01 05 30 08 02 01 06 30 03 80 01 00"));
}

TEST_F(ServiceTest, RetrieveReturnsALargeBodyWhole) {
  std::string big(20000, 'z');
  // Different first and last characters show a body that was cut or shifted at either end.
  big[0] = 'a';
  big.back() = 'b';
  sim.PutMessage("5551234", Message("BIG", 100, 1, big));
  auto c = SignedOn();
  c->Send(peer::BuildInvoke(2, 6, {}));
  auto a = Decode(c->Read());
  // The path runs from the message list to the first message, then to its body list, its first
  // body and the content under tag 9.
  const peer::Field* body = a.fields.at(0).Find(peer::Cons(1))->children.at(0).Find(peer::Cons(1))->children.at(0).Find(peer::Prim(9));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->AsString(), big);
}

// Deleting is nothing but a change to state 6: the message leaves the plain retrieve but can still
// be found by asking for Deleted. A successful update answers with the bare operation number 28
// (1C). State 2 is refused with error 3, which repeats the value under tag 10.
TEST_F(ServiceTest, StateUpdateAndDeleteShowInTheNextRetrieve) {
  sim.PutMessage("5551234", Message("A", 1000, 1, "one"));
  sim.PutMessage("5551234", Message("B", 2000, 1, "two"));
  auto c = SignedOn();
  struct Case {
    const char* name;
    std::vector<Node> arg;
    Bytes answer;
  } cases[] = {
      {"Filed", {Node::Str(0, "A"), Node::Int(1, 3)}, Hex("A2 08 02 01 07 30 03 02 01 1C")},
      {"delete", {Node::Str(0, "B"), Node::Int(1, 6)}, Hex("A2 08 02 01 07 30 03 02 01 1C")},
      {"unknown ID", {Node::Str(0, "Z"), Node::Int(1, 6)}, Hex("A3 08 02 01 07 30 03 80 01 0F")},
      {"state out of range", {Node::Str(0, "A"), Node::Int(1, 2)}, Hex("A3 0B 02 01 07 30 06 80 01 03 8A 01 02")},
  };
  // The rows share one mailbox and run in order; the retrieves after the loop depend on the
  // changes made by the first two.
  for (const Case& k : cases) {
    c->Send(peer::BuildInvoke(7, 28, {Node::Seq(k.arg)}));
    EXPECT_EQ(c->Read(), k.answer) << k.name;
  }
  EXPECT_EQ(RetrieveIds(*c, {Node::Bits(3, 0x4)}), std::vector<std::string>{"A"});
  EXPECT_EQ(RetrieveIds(*c, {}), std::vector<std::string>{"A"});
  EXPECT_EQ(RetrieveIds(*c, {Node::Bits(3, 0x20)}), std::vector<std::string>{"B"});

  // Another subscriber cannot touch the mailbox.
  auto other = SignedOn("5559876", "4321");
  other->Send(peer::BuildInvoke(8, 28, {Node::Seq({Node::Str(0, "A"), Node::Int(1, 6)})}));
  EXPECT_EQ(Decode(other->Read()).type, peer::kError);
  // State 3 is what the owner set earlier, so the refused delete changed nothing.
  EXPECT_EQ(sim.Mailbox("5551234").at(0).state, 3);
}

TEST_F(ServiceTest, MailboxOperationsNeedASignedOnSubscriber) {
  // This connection never signs on. The same one carries all four requests, so a refusal must
  // leave it open for the next.
  Client c(port);
  for (Bytes request : {peer::BuildInvoke(1, 6, {}), peer::BuildInvoke(2, 40, {Node::Seq({Node::Int(0, 5)})}),
                        peer::BuildInvoke(3, 28, {Node::Seq({Node::Str(0, "A"), Node::Int(1, 6)})}),
                        peer::BuildInvoke(4, 9, {Node::Seq({Node::Str(0, "Vorlan"), Node::Ctx(31, {})})})}) {
    c.Send(request);
    auto a = Decode(c.Read());
    EXPECT_EQ(a.type, peer::kError);
    EXPECT_EQ(a.fields.at(0).Find(peer::Prim(0))->AsInt(), peer::kSubscribersOnly);
  }
}

// Operation 40 holds the answer for up to the given number of seconds.
Bytes Wait(uint16_t id, int seconds) { return peer::BuildInvoke(id, 40, {Node::Seq({Node::Int(0, seconds)})}); }

// Gives an empty vector when the answer has no fields or no list; unlike RetrieveIds, it makes no
// check of the type or the count.
std::vector<std::string> AnswerIds(const peer::Apdu& a) {
  std::vector<std::string> ids;
  const peer::Field* list = a.fields.empty() ? nullptr : a.fields[0].Find(peer::Cons(1));
  for (size_t i = 0; list && i < list->children.size(); ++i)
    ids.push_back(list->children[i].Find(peer::Cons(0))->Find(peer::Prim(0))->AsString());
  return ids;
}

TEST_F(ServiceTest, WaitHoldsUntilAMessageArrivesOrTheHoldEnds) {
  zel::VirtualClock clock(1000);
  // From here on delays and holds follow the virtual clock, while the timeouts of Read stay in
  // real time.
  zel::ScopedTickSource use(&clock);
  auto c = SignedOn();

  // A message put during the hold ends it at once.
  sim.PutMessage("5551234", Message("DURING", 1, 1, "now"), 5000);
  c->Send(Wait(3, 60));
  // The sign-on is the first request and the wait the second. Advancing the clock before the
  // service has taken the wait would start the hold too late, so this order matters.
  AwaitRequests(2);
  EXPECT_FALSE(c->Read(50));
  clock.Advance(5000);
  auto a = Decode(c->Read());
  EXPECT_EQ(a.invokeId, 3);
  EXPECT_EQ(a.op, 40);
  EXPECT_EQ(AnswerIds(a), std::vector<std::string>{"DURING"});

  // Nothing new: the hold runs out and the answer carries no message; one arriving later is not in it.
  sim.PutMessage("5551234", Message("AFTER", 2, 1, "later"), 15000);
  c->Send(Wait(4, 10));
  AwaitRequests(3);
  // One millisecond before the end there must be no answer yet; the next single step releases it.
  // Together they pin the hold to exactly 10 seconds.
  clock.Advance(9999);
  EXPECT_FALSE(c->Read(100));
  clock.Advance(1);
  EXPECT_EQ(c->Read(), Hex("A2 0D 02 01 04 30 08 02 01 28 30 03 80 01 00"));

  // A message that came while nobody waited is answered without a hold; it is handed out once.
  clock.Advance(5000);
  c->Send(Wait(5, 170));
  EXPECT_EQ(AnswerIds(Decode(c->Read())), std::vector<std::string>{"AFTER"});
  // A hold of zero seconds returns at once; the empty answer shows that AFTER was not handed out a
  // second time.
  c->Send(Wait(6, 0));
  EXPECT_EQ(AnswerIds(Decode(c->Read())), std::vector<std::string>{});

  // The longest hold accepted is 170 seconds, as used above; 171 is refused with error 3.
  c->Send(Wait(7, 171));
  EXPECT_EQ(c->Read(), Hex("A3 08 02 01 07 30 03 80 01 03"));
  // The service belongs to the fixture and outlives the local clock, so it is stopped here, before
  // the clock and its tick source go out of scope.
  sim.Stop();
}

TEST_F(ServiceTest, DeliveryStatusFollowsTheSchedule) {
  zel::VirtualClock clock(1000);
  zel::ScopedTickSource use(&clock);
  // Each entry gives an event type and its delay in milliseconds after the submission. Event 0,
  // submitted, is not listed because the service adds it by itself.
  sim.SetDeliverySchedule({{1, 1000, std::nullopt}, {2, 3000, std::nullopt}});
  sim.SetNextConfirmation(77);
  auto c = SignedOn();
  c->Send(Submit(1, {Pin("1234"), Pin("5559876")}));
  EXPECT_EQ(Decode(c->Read()).type, peer::kResult);

  // Right after the submission: the submitted event of the asked recipient.
  c->Send(peer::BuildInvoke(2, 29, {Node::Seq({Node::Int(0, 77), Node::Str(1, "1234")})}));
  // SEQ { SEQ { SEQ { [0] { [10] BCD 1234 }, SEQ { SEQ { [0] INT 0, [2] UINT time } } } } }
  EXPECT_EQ(c->Read(), Hex("A2 21 02 01 02 30 1C 02 01 1D 30 17 30 15 30 13 A0 04 8A 02 12 34 30 0B 30 09 80 01 00 82"
                           " 04 5F 00 00 00"));

  // At 3000 ms both scheduled events are due, so the reply added next comes last in the list.
  clock.Advance(3000);
  // The recipient is given by position: index 1 is 5559876. Type 3 is a reply and carries its
  // text.
  ASSERT_TRUE(sim.AddDeliveryEvent(77, 1, 3, std::string("Yes")));
  c->Send(peer::BuildInvoke(3, 29, {Node::Seq({Node::Int(0, 77)})}));
  auto a = Decode(c->Read());
  const peer::Field& recipients = a.fields.at(0).children.at(0);
  ASSERT_EQ(recipients.children.size(), 2u);
  auto types = [](const peer::Field& r) {
    std::vector<int> t;
    for (const peer::Field& e : r.children.at(1).children) t.push_back(e.Find(peer::Prim(0))->AsInt());
    return t;
  };
  EXPECT_EQ(types(recipients.children[0]), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(types(recipients.children[1]), (std::vector<int>{0, 1, 2, 3}));
  const peer::Field& replied = recipients.children[1].children.at(1).children.at(3);
  // The service time moves with the virtual clock, counted in seconds: 3000 ms after the
  // submission it is kTime + 3.
  EXPECT_EQ(replied.Find(peer::Prim(2))->AsUInt(), kTime + 3);
  const peer::Field* reply = replied.Find(peer::kSeqTag);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Find(peer::Cons(1))->children.at(0).Find(peer::Prim(9))->AsString(), "Yes");
  EXPECT_EQ(reply->Find(peer::Cons(0))->Find(peer::Cons(2))->Find(peer::Prim(10))->AsBcd(), "5559876");

  // Only the sender learns the status; an unknown number is not found.
  auto other = SignedOn("5559876", "4321");
  // Both numbers bring the same error 16, so a stranger cannot learn from the answer that page 77
  // exists.
  for (int32_t number : {77, 5}) {
    other->Send(peer::BuildInvoke(4, 29, {Node::Seq({Node::Int(0, number)})}));
    EXPECT_EQ(other->Read(), Hex("A3 08 02 01 04 30 03 80 01 10")) << number;
  }
  sim.Stop();
}

TEST_F(ServiceTest, AReplyShowsInTheStatusOfThePageItAnswers) {
  sim.SetNextConfirmation(500);
  auto sender = SignedOn();
  sender->Send(Submit(1, {Pin("5559876")}, {}, {TextBodyNode("Lunch?")}));
  EXPECT_EQ(Decode(sender->Read()).type, peer::kResult);

  auto recipient = SignedOn("5559876", "4321");
  auto ids = RetrieveIds(*recipient, {});
  ASSERT_EQ(ids.size(), 1u);
  // Field 14 names the message being answered by its ID in the recipient's own mailbox. That ID
  // links this submission to page 500; the address alone would make it an ordinary page.
  recipient->Send(Submit(2, {Pin("5551234")}, {Node::Str(14, ids[0])}, {TextBodyNode("Sure")}));
  EXPECT_EQ(Decode(recipient->Read()).type, peer::kResult);

  sender->Send(peer::BuildInvoke(3, 29, {Node::Seq({Node::Int(0, 500)})}));
  auto a = Decode(sender->Read());
  const peer::Field& events = a.fields.at(0).children.at(0).children.at(0).children.at(1);
  // No schedule was set in this test, so the list holds just the submitted event and the reply.
  ASSERT_EQ(events.children.size(), 2u);
  EXPECT_EQ(events.children[1].Find(peer::Prim(0))->AsInt(), 3);
  const peer::Field* reply = events.children[1].Find(peer::kSeqTag);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Find(peer::Cons(1))->children.at(0).Find(peer::Prim(9))->AsString(), "Sure");
}

// Asks for profile element 62, the security code, under tag 31. The PIN is part of the request, so
// a subscriber can name a PIN other than its own.
Bytes GetProfile(const std::string& pin) {
  return peer::BuildInvoke(
      5, 9,
      {Node::Seq({Node::Str(0, "Vorlan"),
                  Node::Ctx(31, {Node::Str(0, pin), Node::Seq({Node::Ctx(0, {Node::Seq({Node::Int(1, 62)})})})})})});
}

// Sets element 62 under tag 30 with the new code in field 13. It names no PIN; the change applies
// to whoever is signed on.
Bytes SetCode(const std::string& code) {
  return peer::BuildInvoke(
      6, 9,
      {Node::Seq({Node::Str(0, "Vorlan"),
                  Node::Ctx(30, {Node::Seq({Node::Ctx(0, {Node::Seq({Node::Seq({Node::Int(1, 62), Node::Str(13, code)})})})})})})});
}

TEST_F(ServiceTest, ProfileSecurityCodeChangeTakesEffectAtNextSignOn) {
  auto c = SignedOn();
  c->Send(GetProfile("5551234"));
  // SEQ { [0] "Vorlan", [31] { SEQ { [0] { SEQ { [0] INT 62, [13] "1234" } } } } }
  EXPECT_EQ(c->Read(), Hex("A2 23 02 01 05 30 1E 02 01 09 30 19 80 06 56 6F 72 6C 61 6E BF 0F 30 0D A0 0B 30 09 80 01"
                           " 3E 8D 04 31 32 33 34"));
  // Asking for another subscriber's profile is refused with error 12, even after a valid sign-on.
  c->Send(GetProfile("5559876"));
  EXPECT_EQ(c->Read(), Hex("A3 08 02 01 05 30 03 80 01 0C"));

  c->Send(SetCode("9999"));
  EXPECT_EQ(Decode(c->Read()).type, peer::kResult);
  // An empty code is refused and leaves 9999 in force, as the check on the stored code shows.
  c->Send(SetCode(""));
  EXPECT_EQ(Decode(c->Read()).type, peer::kError);
  EXPECT_EQ(sim.SecurityCode("5551234"), "9999");

  // New connections are used because the code is tested only at sign-on; the one already signed on
  // keeps working after the change.
  Client old(port);
  old.Send(SignOn("5551234", "1234"));
  EXPECT_EQ(Decode(old.Read()).type, peer::kError);
  Client fresh(port);
  fresh.Send(SignOn("5551234", "9999"));
  EXPECT_EQ(Decode(fresh.Read()).type, peer::kResult);
}

TEST_F(ServiceTest, ScriptedFaultsReplaceTheAnswer) {
  struct Case {
    const char* name;
    peer::Fault fault;
    Bytes answer;     // exact bytes, when given
    uint8_t type;     // else the type of the answer (0: none)
    bool processed;   // the page was taken
  } cases[] = {
      {"error with detail and text", peer::ErrorFault(12, {Node::Str(11, "abc")}, 3),
       Hex("A3 10 02 01 21 30 0B 80 01 0C 81 01 03 8B 03 61 62 63"), 0, false},
      {"error 13 with 79", peer::ErrorFault(13, {Node::Int(10, 79)}), Hex("A3 0B 02 01 21 30 06 80 01 0D 8A 01 4F"), 0,
       false},
      {"reject", peer::SimpleFault(peer::FaultKind::Reject), Hex("A4 06 02 01 21 80 01 01"), 0, false},
      {"empty result", peer::SimpleFault(peer::FaultKind::EmptyResult), Hex("A2 03 02 01 21"), 0, false},
      {"scripted result", peer::ResultFault({Node::Seq({Node::Int(0, 5)})}),
       Hex("A2 0D 02 01 21 30 08 02 01 03 30 03 80 01 05"), 0, false},
      {"service's own invoke", peer::SimpleFault(peer::FaultKind::ServiceInvoke), {}, peer::kInvoke, false},
      {"wrong invoke ID", peer::SimpleFault(peer::FaultKind::WrongInvokeId), {}, peer::kResult, true},
      {"silence", peer::SimpleFault(peer::FaultKind::Silence), {}, 0, false},
  };
  peer::Fault bare = peer::ErrorFault(7);
  bare.bareInteger = true;
  auto c = SignedOn();
  size_t taken = 0;
  // Each round scripts one fault, checks the answer it causes, and then sends an ordinary
  // submission. Only the wrong invoke ID lets the page through; the other faults take the place of
  // the processing as well.
  for (const Case& k : cases) {
    sim.ScriptFault(peer::kOpSubmit, k.fault);
    c->Send(Submit(0x21, {Pin("5559876")}));
    // Where silence is expected the wait is short, since it always runs to its end; otherwise the
    // longer limit is reached only on failure.
    auto got = c->Read(k.type || !k.answer.empty() ? 3000 : 200);
    if (!k.answer.empty()) {
      EXPECT_EQ(got, k.answer) << k.name;
    } else if (k.type == 0) {
      EXPECT_FALSE(got) << k.name;
    } else {
      auto a = Decode(got);
      EXPECT_EQ(a.type, k.type) << k.name;
      // Neither the service's own invoke nor the result with a wrong ID may carry the ID of the
      // request, since a client could take it for its answer.
      EXPECT_NE(a.invokeId, 0x21) << k.name;
    }
    taken += k.processed;
    EXPECT_EQ(sim.SentPages().size(), taken) << k.name;
    // The connection goes on: the next request is answered normally.
    c->Send(Submit(0x30, {Pin("5559876")}));
    EXPECT_EQ(Decode(c->Read()).invokeId, 0x30) << k.name;
    // Counts the ordinary submission just sent. Its normal answer also shows that a fault scripted
    // without a count is used up after one request.
    ++taken;
  }

  // A fault for any operation, twice; the bare INTEGER form.
  sim.ScriptFault(0, bare, 2);
  c->Send(peer::BuildInvoke(0x40, 6, {}));
  EXPECT_EQ(c->Read(), Hex("A3 06 02 01 40 02 01 07"));
  c->Send(Submit(0x41, {Pin("5559876")}));
  EXPECT_EQ(c->Read(), Hex("A3 06 02 01 41 02 01 07"));
  c->Send(peer::BuildInvoke(0x42, 6, {}));
  EXPECT_EQ(Decode(c->Read()).type, peer::kResult);

  // A close in the middle of the answer: fewer bytes than the APDU announces, then the end.
  sim.ScriptFault(peer::kOpRetrieve, peer::SimpleFault(peer::FaultKind::CloseMidPacket));
  c->Send(peer::BuildInvoke(0x43, 6, {}));
  EXPECT_TRUE(c->WaitClosed());
  const Bytes& part = c->Pending();
  ASSERT_FALSE(part.empty());
  int64_t announced = peer::ApduTotalLength(part.data(), part.size());
  // Zero is accepted because the close may come before the length itself is complete.
  EXPECT_TRUE(announced == 0 || announced > static_cast<int64_t>(part.size()));
  EXPECT_EQ(part[0], peer::kResult);
}

TEST_F(ServiceTest, ScriptedSignOnFaultAndTheRecordOfRequests) {
  // The code sent below is the right one; the scripted error replaces the sign-on as well as its
  // answer, so the connection stays unsigned.
  sim.ScriptFault(peer::kOpSignOn, peer::ErrorFault(10));
  Client c(port);
  c.Send(SignOn("5551234", "1234"));
  EXPECT_EQ(c.Read(), Hex("A3 08 02 01 00 30 03 80 01 0A"));
  // Not signed on: mailbox operations are refused.
  c.Send(peer::BuildInvoke(1, 6, {}));
  EXPECT_EQ(Decode(c.Read()).type, peer::kError);
  // A malformed APDU is recorded and rejected.
  c.Send(Hex("A1 05 02 01 02 02 09"));
  EXPECT_EQ(c.Read(), Hex("A4 06 02 01 00 80 01 02"));
  auto seen = sim.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].apdu->op, 1);
  EXPECT_EQ(seen[1].apdu->op, 6);
  // A request that cannot be decoded is kept with its raw bytes and no apdu, so readers of the
  // record must check before they dereference it.
  EXPECT_FALSE(seen[2].apdu);
  EXPECT_EQ(seen[2].bytes, Hex("A1 05 02 01 02 02 09"));
  EXPECT_EQ(sim.Answers().size(), 3u);
}

TEST_F(ServiceTest, DamagedRequestsAreRefusedWithoutHarm) {
  // Seeded mutations of well-formed requests: every one is answered or refused, and the service goes on.
  const Bytes seeds[] = {SignOn("5551234", "1234"),
                         Submit(2, {Pin("5559876"), Mail("a@b.example")}, {Node::Str(12, "x")}, {TextBodyNode("hello")}),
                         peer::BuildInvoke(3, 6, {Node::Seq({Node::UInt(1, 5), Node::Bits(3, 1), Node::Bits(6, 1u << 17)})}),
                         GetProfile("5551234"), SetCode("1"), Wait(4, 0),
                         peer::BuildInvoke(5, 29, {Node::Seq({Node::Int(0, 1001)})})};
  // The fixed seed makes every run send the same 400 requests, so the index in a failure message
  // is enough to find the mutation again.
  uint32_t rng = 12345;
  // A linear congruential step that wraps at 32 bits; the upper half is returned because the low
  // bits of such a generator repeat quickly.
  auto next = [&rng] { return rng = rng * 1103515245u + 12345u, rng >> 16; };
  auto c = SignedOn();
  for (int i = 0; i < 400; ++i) {
    Bytes b = seeds[i % std::size(seeds)];
    // Overwrites one to three bytes. The offset of 2 spares the type and the first length byte,
    // which the next step reads to find where the body starts.
    for (int k = 0, n = 1 + next() % 3; k < n; ++k) b[2 + next() % (b.size() - 2)] = static_cast<uint8_t>(next());
    // Keep the APDU's own length right so each mutation arrives as one whole APDU.
    Bytes body(b.begin() + (b[1] < 0x80 ? 2 : 2 + (b[1] & 0x7F) + 1), b.end());
    Bytes apdu{peer::kInvoke};
    peer::WriteApduLength(apdu, static_cast<int64_t>(body.size()));
    apdu.insert(apdu.end(), body.begin(), body.end());
    c->Send(apdu);
    auto decoded = peer::DecodeApdu(apdu);
    // A mutation can turn the operation into a sign-off; waiting for an answer to that would fail
    // the test wrongly.
    if (decoded && decoded->op == peer::kOpSignOff) continue;  // never answered
    auto got = c->Read(2000);
    ASSERT_TRUE(got) << "no answer to mutation " << i;
  }
  // The same connection must still serve a well-formed request after all the mutations.
  c->Send(Submit(9, {Pin("5559876")}));
  EXPECT_EQ(Decode(c->Read()).invokeId, 9);
}

}  // namespace
