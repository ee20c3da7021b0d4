// The simulated service over TCP on 127.0.0.1: the client's APDU bytes in, the service's bytes checked.
#include <gtest/gtest.h>

#include <memory>

#include "client.h"
#include "pagesim.h"
#include "tick.h"

using peer::Node;
using peertest::Bytes;
using peertest::Client;
using peertest::Hex;
using peertest::Text;

namespace {

constexpr uint32_t kTime = 0x5F000000;

Node Pin(const std::string& pin) { return Node::Seq({Node::Bcd(10, pin)}); }
Node Mail(const std::string& address) { return Node::Seq({Node::Int(0, 8), Node::Str(11, address)}); }

Bytes SignOn(const std::string& user, const char* code, unsigned userTag = 0, uint16_t id = 0) {
  Node arg = Node::Seq({Node::Str(userTag, user), Node::Int(3, 1), Node::Int(4, 1)});
  if (code) arg.Add(Node::Str(5, code));
  arg.Add(Node::Ctx(11, {Node::Str(0, "WIN32"), Node::Str(1, "UNINITIALIZED"), Node::Int(2, 2), Node::Int(3, 22)}));
  return peer::BuildInvoke(id, 1, {arg});
}

Bytes Submit(uint16_t id, std::vector<Node> recipients, std::vector<Node> more = {}, std::vector<Node> bodies = {}) {
  Node message = Node::Seq({Node::Seq(std::move(recipients))});
  for (Node& n : more) message.Add(std::move(n));
  Node arg = Node::Seq({message});
  if (!bodies.empty()) arg.Add(Node::Seq(std::move(bodies)));
  return peer::BuildInvoke(id, 3, {arg});
}

Node TextBodyNode(const std::string& text) { return Node::Seq({Node::Bin(9, Text(text))}); }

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
  void SetUp() override {
    sim.AddSubscriber("5551234", "1234");
    sim.AddSubscriber("5559876", "4321");
    sim.AddSubscriber("7001", "77", /*oneWay=*/true);
    sim.SetServiceTime(kTime);
    port = sim.StartTcp(0);
  }

  // A connection signed on as 5551234.
  std::unique_ptr<Client> SignedOn(const std::string& pin = "5551234", const char* code = "1234") {
    auto c = std::make_unique<Client>(port);
    c->Send(SignOn(pin, code));
    auto a = Decode(c->Read());
    EXPECT_EQ(a.type, peer::kResult);
    return c;
  }

  // Retrieves with the given query fields and gives the message IDs of the answer.
  std::vector<std::string> RetrieveIds(Client& c, std::vector<Node> query, uint16_t id = 9) {
    c.Send(peer::BuildInvoke(id, 6, query.empty() ? std::vector<Node>{} : std::vector<Node>{Node::Seq(query)}));
    auto a = Decode(c.Read());
    std::vector<std::string> ids;
    if (a.type != peer::kResult || a.fields.empty()) return {"not a result"};
    const peer::Field& seq = a.fields[0];
    uint32_t n = seq.Find(peer::Prim(0))->AsUInt();
    const peer::Field* list = seq.Find(peer::Cons(1));
    for (uint32_t i = 0; list && i < list->children.size(); ++i)
      ids.push_back(list->children[i].Find(peer::Cons(0))->Find(peer::Prim(0))->AsString());
    EXPECT_EQ(ids.size(), n);
    return ids;
  }

  peer::PageSim sim;
  uint16_t port = 0;
};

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
    Client client(port);
    client.Send(c.request);
    EXPECT_EQ(client.Read(), c.answer) << c.name;
  }
  auto seen = sim.SignOns();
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
  EXPECT_EQ(Decode(c.Read()).type, peer::kResult);
  c.Send(peer::BuildInvoke(0, 2, {Node::Int(0, 0)}));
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
    auto c = SignedOn();
    c->Close();
  }
  // Without a user the client sends requests without signing on.
  Client anonymous(port);
  anonymous.Send(Submit(5, {Pin("5559876")}));
  EXPECT_EQ(Decode(anonymous.Read()).type, peer::kResult);
  EXPECT_EQ(sim.Connections(), 4);
}

TEST_F(ServiceTest, SubmitToThreeRecipientsIsConfirmed) {
  auto c = SignedOn();
  sim.SetNextConfirmation(1001);
  c->Send(Submit(12, {Pin("5559876"), Pin("123"), Mail("a@b.example")},
                 {Node::Str(12, "Bob"), Node::Ctx(13, {Pin("5551234")})},
                 {TextBodyNode("Lunch?"), Node::Seq({Node::Int(1, 1), Node::Bin(9, Text("Yes\nNo"))})}));
  // SEQ { [0] INT 1001, [1] UINT time }
  EXPECT_EQ(c->Read(), Hex("A2 14 02 01 0C 30 0F 02 01 03 30 0A 80 02 03 E9 81 04 5F 00 00 00"));
  auto sent = sim.SentPages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].senderPin, "5551234");
  ASSERT_EQ(sent[0].recipients.size(), 3u);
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
  EXPECT_EQ(box[0].msgNumber, 1001u);
  EXPECT_EQ(box[0].from->number, "5551234");
}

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
  EXPECT_EQ(sim.SentPages().size(), 1u);
}

TEST_F(ServiceTest, LargePageIsKeptWhole) {
  auto c = SignedOn();
  std::string text(40000, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  c->Send(Submit(3, {Pin("5559876")}, {}, {TextBodyNode(text)}));
  EXPECT_EQ(Decode(c->Read()).type, peer::kResult);
  auto sent = sim.SentPages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bodies.at(0).Text(), text);
}

}  // namespace
