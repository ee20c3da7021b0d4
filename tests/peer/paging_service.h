// The simulated paging service: subscribers, mailboxes, sent pages and the answer to every operation.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apdu_codec.h"
#include "peer_link.h"
#include "tcp_link.h"

namespace peer {

// Operation codes.
enum Op : int {
  kOpSignOn = 1,
  kOpSignOff = 2,
  kOpSubmit = 3,
  kOpRetrieve = 6,
  kOpProfile = 9,
  kOpSetState = 28,
  kOpStatus = 29,
  kOpWait = 40,
};

// Result codes the service answers with.
enum ResultCode : int {
  kRequiredValueNotFound = 2,
  kOutOfRange = 3,
  kPinOrCodeNotValid = 10,
  kSubscribersOnly = 11,
  kNotAuthorized = 12,
  kLimitExceeded = 13,
  kAddressInvalid = 14,
  kMsgIdNotFound = 15,
  kMsgNumberNotFound = 16,
};

constexpr int kMaxRecipients = 50;
constexpr int kRecipientLimitParam = 79;
constexpr int kSecurityCodeParam = 62;

struct Address {
  int kind = 1;  // 1 two-way PIN, 12 one-way PIN, 8 mail address, ...
  std::string number;
  std::string usage;
  bool operator==(const Address&) const = default;
};

struct Body {
  int kind = 0x12;  // 0x12 text, 0x14 binary
  int role = 0;     // 1: the custom responses
  uint32_t attributes = 0;
  std::vector<uint8_t> content;
  std::string Text() const { return std::string(content.begin(), content.end()); }
};
Body TextBody(const std::string& text, int role = 0);

// A message in a subscriber's mailbox.
struct MailMessage {
  std::string msgId;
  int state = 1;  // 1 New, 3 Filed, 4 Held, 5 Deferred, 6 Deleted
  std::optional<Address> from;
  std::string senderId;
  uint32_t time = 0;  // seconds since 1970; 0: the service's time when it arrives
  int priority = 1;
  int sensitivity = 1;
  std::optional<std::string> replyMsgId;
  std::vector<Address> recipients;
  std::vector<Address> replyAddresses;
  uint32_t msgNumber = 0;
  std::vector<Body> bodies;
};

// A delivery event: 0 submitted, 1 delivered, 2 read, 3 replied (as on the wire).
struct DeliveryEvent {
  int type = 0;
  uint32_t afterMs = 0;  // after the submission, on the tick
  std::optional<std::string> replyText;
};

// A page as the service took it.
struct SentPage {
  int32_t confirmation = 0;
  uint32_t time = 0;
  std::string senderPin;
  std::vector<Address> recipients;
  std::vector<Address> replyAddresses;
  std::string senderId;
  std::optional<std::string> replyMsgId;
  std::vector<Body> bodies;
  std::vector<Field> messageFields;  // the message SEQ as decoded
  uint32_t submitTick = 0;
  std::vector<std::vector<DeliveryEvent>> events;  // per recipient
};

// A scripted answer that replaces the normal one. Error, Reject, Silence, ServiceInvoke, EmptyResult and
// Result leave the request undone; WrongInvokeId and CloseMidPacket carry it out and spoil only its answer.
enum class FaultKind {
  Error,           // an Error with the fault's code, detail and parameters
  Reject,          // a Reject with the fault's tag and code
  WrongInvokeId,   // the normal answer under the next invoke ID
  Silence,         // no answer
  CloseMidPacket,  // the first half of the normal answer, then the connection ends
  ServiceInvoke,   // an Invoke of the service's own
  EmptyResult,     // a Result without operation code or fields
  Result,          // a Result of the operation carrying the fault's fields
};
struct Fault {
  FaultKind kind = FaultKind::Error;
  int code = 0;                   // Error: the result code
  std::optional<int32_t> detail;  // Error: [1] INT
  std::vector<Node> params;       // Error: up to two of [10] INT, [11] STRING, [12] BOOL, [13] BITS, [14] BINARY
  bool bareInteger = false;       // Error: the value is a bare INTEGER code
  uint8_t rejectTag = 0x80, rejectCode = 1;
  std::vector<Node> fields;       // Result: its fields
};
Fault ErrorFault(int code, std::vector<Node> params = {}, std::optional<int32_t> detail = std::nullopt);
Fault SimpleFault(FaultKind kind);
Fault ResultFault(std::vector<Node> fields);

// What the service saw of one sign-on.
struct SignOnSeen {
  std::string user;
  unsigned userTag = 0;
  std::optional<std::string> password;
  std::string platform;
  std::string clientName;
  int32_t medLevel = -1;
  bool accepted = false;
};

// One APDU received from the client.
struct Received {
  int connection = 0;
  std::vector<uint8_t> bytes;
  std::optional<Apdu> apdu;  // empty when malformed
  std::string error;
};

// Every Invoke but a sign-off gets one answer with its invoke ID; an unknown operation gets a Reject
// (80 01 01) and an APDU that cannot be decoded a Reject (80 01 02). Mailbox, status and profile
// operations need a signed-on subscriber (else result code 11); a submit without sign-on is taken.
class PagingService {
 public:
  PagingService();
  virtual ~PagingService() = default;

  // Subscribers; a one-way PIN must sign on under tag 3, a two-way one under tag 0.
  void AddSubscriber(const std::string& pin, const std::string& securityCode, bool oneWay = false);
  std::optional<std::string> SecurityCode(const std::string& pin) const;

  // Puts a message into a mailbox, visible after delayMs on the tick. Returns its message ID.
  std::string PutMessage(const std::string& pin, MailMessage message, uint32_t delayMs = 0);
  std::vector<MailMessage> Mailbox(const std::string& pin) const;

  // Delivery events given to every later submission, after the submitted event.
  void SetDeliverySchedule(std::vector<DeliveryEvent> schedule);
  // Adds an event to a sent page's recipient now; false when there is no such page or recipient.
  bool AddDeliveryEvent(int32_t confirmation, size_t recipient, int type,
                        std::optional<std::string> replyText = std::nullopt);
  std::vector<SentPage> SentPages() const;

  // Addresses the service refuses with result code 14 besides malformed ones.
  void RefuseAddress(const std::string& number);
  // From now on a submit answer carries a result per recipient, in order: the code given here for its
  // number, 0 for any other.
  void ReportSubmitResults(std::map<std::string, int32_t> codes = {});

  // Scripts the next `times` answers to operation op (0: any operation but sign-off).
  void ScriptFault(int op, Fault fault, int times = 1);

  // Fixes the service's clock (seconds since 1970); 0 follows the system time.
  void SetServiceTime(uint32_t seconds);
  void SetNextConfirmation(int32_t n);

  std::vector<Received> Requests() const;
  std::vector<std::vector<uint8_t>> Answers() const;
  std::vector<Hello> Hellos() const;
  std::vector<SignOnSeen> SignOns() const;
  int SignOffs() const;
  int Connections() const;
  int ConnectionsEnded() const;

  // Serves one connection until the client closes it, a fault closes it or stop is set.
  void Serve(Link& link, const std::atomic<bool>& stop);
  void RecordHello(const Hello& hello);

 private:
  struct Subscriber {
    std::string pin;
    std::string code;
    bool oneWay = false;
    std::map<int32_t, Field> profile;  // ParamID -> value field (tag and bytes)
    std::vector<MailMessage> mailbox;
    std::vector<uint32_t> dueTick;  // per mailbox entry
    std::vector<bool> handedOut;    // per mailbox entry: already answered to a retrieve or wait
  };
  struct Connection {
    Connection(Link& l, int i) : link(l), id(i) {}
    Link& link;
    int id;
    std::optional<std::string> pin;  // the signed-on subscriber
    bool closed = false;
    // A wait being held.
    bool holding = false;
    uint16_t holdInvokeId = 0;
    uint32_t holdStart = 0, holdMs = 0;
  };
  uint32_t NowSeconds() const;
  Subscriber* FindSubscriber(const std::string& pin);
  bool Visible(const Subscriber& s, size_t i) const;
  // A message a wait hands out: visible, not handed out before, not deleted.
  bool IsNews(const Subscriber& s, size_t i) const;
  bool HasNews(const Subscriber* s) const;
  std::optional<Fault> TakeFault(int op);

  void Handle(Connection& c, const std::vector<uint8_t>& bytes);
  void Emit(Connection& c, const std::vector<uint8_t>& bytes);

  std::vector<uint8_t> DoSignOn(Connection& c, const Apdu& a);
  std::vector<uint8_t> DoSubmit(Connection& c, const Apdu& a);
  std::vector<uint8_t> DoRetrieve(Connection& c, const Apdu& a);
  std::optional<std::vector<uint8_t>> DoWait(Connection& c, const Apdu& a);
  std::vector<uint8_t> DoSetState(Connection& c, const Apdu& a);
  std::vector<uint8_t> DoStatus(Connection& c, const Apdu& a);
  std::vector<uint8_t> DoProfile(Connection& c, const Apdu& a);
  std::vector<uint8_t> WaitAnswer(Connection& c, uint16_t invokeId);

  mutable std::mutex mu_;
  std::map<std::string, Subscriber> subscribers_;
  std::vector<SentPage> sent_;
  std::vector<DeliveryEvent> schedule_;
  std::vector<std::string> refused_;
  std::optional<std::map<std::string, int32_t>> submitResults_;
  std::vector<std::pair<int, Fault>> faults_;
  uint32_t fixedTime_ = 0;
  int32_t nextConfirmation_ = 1001;
  int nextMsgId_ = 1;
  std::vector<Received> requests_;
  std::vector<std::vector<uint8_t>> answers_;
  std::vector<Hello> hellos_;
  std::vector<SignOnSeen> signOns_;
  int signOffs_ = 0;
  int connections_ = 0;
  int connectionsEnded_ = 0;
};

}  // namespace peer
