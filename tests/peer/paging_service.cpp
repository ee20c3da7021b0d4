/*
 * Answers the requests of paging clients from state held in memory: subscribers with their
 * mailboxes, the pages sent so far and the faults a test has scripted. Serve runs the loop of one
 * connection and passes each message to Handle, which decodes and records it, applies a scripted
 * fault if one matches, and calls the handler for the operation; Emit records the answer and
 * writes it. A submitted page lands in the mailboxes of recipients served here, where retrieve and
 * wait find it, while status reads the events kept with the page. Connections may run on several
 * threads, so mu_ guards all shared state; the handlers and lookup helpers take no lock themselves
 * and need the caller to hold it.
 */
#include "paging_service.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "tick.h"

namespace peer {

namespace {

const std::string kVendor = "Vorlan";

bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Address fields: [0] INT kind (absent for 1), then [10] BCD, [11] STRING or [12] INT; [3] STRING usage.
std::optional<Address> ParseAddress(const std::vector<Field>& fields) {
  // Fields may come in any order and unknown tags are skipped. If several number fields are
  // present the last one wins. An [12] integer becomes decimal text, so 5551234 compares equal to
  // the same number sent as a string.
  Address a;
  bool haveNumber = false;
  for (const Field& f : fields) {
    if (f.tag == Prim(0)) a.kind = f.AsInt();
    else if (f.tag == Prim(10)) a.number = f.AsBcd(), haveNumber = true;
    else if (f.tag == Prim(11)) a.number = f.AsString(), haveNumber = true;
    else if (f.tag == Prim(12)) a.number = std::to_string(f.AsUInt()), haveNumber = true;
    else if (f.tag == Prim(3)) a.usage = f.AsString();
  }
  if (!haveNumber) return std::nullopt;
  return a;
}

// A list of SEQ {address entry}; an entry without a number is kept as an address with no number.
std::vector<std::optional<Address>> ParseAddressList(const Field* list) {
  // A missing list gives an empty result. Bad entries keep their place as nullopt, so DoSubmit can
  // count them and refuse the page instead of silently dropping a recipient.
  std::vector<std::optional<Address>> out;
  if (!list) return out;
  for (const Field& e : list->children) out.push_back(e.tag == kSeqTag ? ParseAddress(e.children) : std::nullopt);
  return out;
}

// Drops the entries without a number. DoSubmit calls it after its checks have refused such
// entries, so there the positions stay the same.
std::vector<Address> Present(const std::vector<std::optional<Address>>& list) {
  std::vector<Address> out;
  for (const auto& a : list)
    if (a) out.push_back(*a);
  return out;
}

// Kind 1 is left out because ParseAddress takes an absent kind as 1. Kinds 1, 6 and 12 go out as
// BCD, which fits because DoSubmit accepts only digits for them; the others go out as text. The
// usage field is not written.
std::vector<Node> AddressNodes(const Address& a) {
  std::vector<Node> out;
  if (a.kind != 1) out.push_back(Node::Int(0, a.kind));
  if (a.kind == 1 || a.kind == 6 || a.kind == 12)
    out.push_back(Node::Bcd(10, a.number));
  else
    out.push_back(Node::Str(11, a.number));
  return out;
}

Node AddressList(unsigned tag, const std::vector<Address>& list) {
  Node n = Node::Ctx(tag, {});
  for (const Address& a : list) n.Add(Node::Seq(AddressNodes(a)));
  return n;
}

// Fields holding their default (kind 0x12, role 0, attributes 0) are omitted; the content is
// written even when empty.
Node BodyNode(const Body& b) {
  Node n = Node::Seq({});
  if (b.kind != 0x12) n.Add(Node::Int(0, b.kind));
  if (b.role != 0) n.Add(Node::Int(1, b.role));
  if (b.attributes != 0) n.Add(Node::UInt(3, b.attributes));
  n.Add(Node::Bin(9, b.content));
  return n;
}

// Fields that are absent keep the defaults of Body, and unknown tags are ignored.
Body ParseBody(const Field& seq) {
  Body b;
  for (const Field& f : seq.children) {
    if (f.tag == Prim(0)) b.kind = f.AsInt();
    else if (f.tag == Prim(1)) b.role = f.AsInt();
    else if (f.tag == Prim(3)) b.attributes = f.AsUInt();
    else if (f.tag == Prim(9)) b.content = f.value;
  }
  return b;
}

// A message as a retrieve answer, a wait answer or a reply in a delivery event carries it.
Node MessageNode(const MailMessage& m) {
  // Optional header fields are written only when they differ from their default: priority 1,
  // sensitivity 1, message number 0, empty lists. The tags are added in ascending order. The body
  // list is present even when the message has no bodies.
  Node header = Node::Ctx(0, {Node::Str(0, m.msgId), Node::Int(1, m.state)});
  if (m.from) header.Add(Node::Ctx(2, AddressNodes(*m.from)));
  if (!m.senderId.empty()) header.Add(Node::Str(4, m.senderId));
  header.Add(Node::UInt(5, m.time));
  if (m.priority != 1) header.Add(Node::Int(9, m.priority));
  if (m.sensitivity != 1) header.Add(Node::Int(10, m.sensitivity));
  if (m.replyMsgId) header.Add(Node::Str(15, *m.replyMsgId));
  if (!m.recipients.empty()) header.Add(AddressList(17, m.recipients));
  if (!m.replyAddresses.empty()) header.Add(AddressList(19, m.replyAddresses));
  if (m.msgNumber != 0) header.Add(Node::Int(22, static_cast<int32_t>(m.msgNumber)));
  Node bodies = Node::Ctx(1, {});
  for (const Body& b : m.bodies) bodies.Add(BodyNode(b));
  return Node::Seq({header, bodies});
}

// The bare form carries the code alone, so detail and params are lost with it.
Node ErrorValue(const Fault& f) {
  if (f.bareInteger) return Node::Integer(f.code);
  Node n = Node::Seq({Node::Int(0, f.code)});
  if (f.detail) n.Add(Node::Int(1, *f.detail));
  for (const Node& p : f.params) n.Add(p);
  return n;
}

// The result points into the given Apdu and must not outlive it. Null stands for a missing
// argument or one that is not a sequence.
const Field* Argument(const Apdu& a) {
  return !a.fields.empty() && a.fields[0].tag == kSeqTag ? &a.fields[0] : nullptr;
}

}  // namespace

Body TextBody(const std::string& text, int role) {
  Body b;
  b.role = role;
  b.content.assign(text.begin(), text.end());
  return b;
}

// Used both for faults a test scripts and for the refusals the handlers build, so both are encoded
// by the same ErrorValue.
Fault ErrorFault(int code, std::vector<Node> params, std::optional<int32_t> detail) {
  Fault f;
  f.kind = FaultKind::Error;
  f.code = code;
  f.params = std::move(params);
  f.detail = detail;
  return f;
}

Fault SimpleFault(FaultKind kind) {
  Fault f;
  f.kind = kind;
  return f;
}

Fault ResultFault(std::vector<Node> fields) {
  Fault f;
  f.kind = FaultKind::Result;
  f.fields = std::move(fields);
  return f;
}

PagingService::PagingService() = default;

// Adding a known PIN again changes its code and kind but keeps its mailbox and profile.
void PagingService::AddSubscriber(const std::string& pin, const std::string& securityCode, bool oneWay) {
  std::lock_guard lock(mu_);
  Subscriber& s = subscribers_[pin];
  s.pin = pin;
  s.code = securityCode;
  s.oneWay = oneWay;
}

std::optional<std::string> PagingService::SecurityCode(const std::string& pin) const {
  std::lock_guard lock(mu_);
  auto it = subscribers_.find(pin);
  if (it == subscribers_.end()) return std::nullopt;
  return it->second.code;
}

// Takes no lock: the caller holds mu_ for the call and for as long as it uses the pointer.
PagingService::Subscriber* PagingService::FindSubscriber(const std::string& pin) {
  auto it = subscribers_.find(pin);
  return it == subscribers_.end() ? nullptr : &it->second;
}

// A fixed time of 0 means the system clock, so SetServiceTime(0) goes back to it.
uint32_t PagingService::NowSeconds() const {
  return fixedTime_ ? fixedTime_ : static_cast<uint32_t>(std::time(nullptr));
}

// Puts a message straight into a mailbox without a submitted page, creating the subscriber when
// the PIN is unknown. A preset ID or time is kept; otherwise the time includes the delay in whole
// seconds, so 2500 ms adds 2.
std::string PagingService::PutMessage(const std::string& pin, MailMessage message, uint32_t delayMs) {
  std::lock_guard lock(mu_);
  Subscriber& s = subscribers_[pin];
  if (s.pin.empty()) s.pin = pin;
  if (message.msgId.empty()) message.msgId = "M" + std::to_string(nextMsgId_++);
  if (message.time == 0) message.time = NowSeconds() + delayMs / 1000;
  std::string id = message.msgId;
  // mailbox, dueTick and handedOut are parallel lists joined by index, so a message must be added
  // to all three under one lock.
  s.mailbox.push_back(std::move(message));
  s.dueTick.push_back(zel::TickCount() + delayMs);
  s.handedOut.push_back(false);
  return id;
}

// A delayed message stays hidden from retrieve, wait and set-state until its due tick is reached.
bool PagingService::Visible(const Subscriber& s, size_t i) const {
  return !zel::TickAfter(s.dueTick[i], zel::TickCount());
}

// News is what a wait may deliver. Both DoRetrieve and WaitAnswer set handedOut, so a message
// already retrieved does not end a later wait; one in state 6 is never news.
bool PagingService::IsNews(const Subscriber& s, size_t i) const {
  return Visible(s, i) && !s.handedOut[i] && s.mailbox[i].state != 6;
}

bool PagingService::HasNews(const Subscriber* s) const {
  for (size_t i = 0; s && i < s->mailbox.size(); ++i)
    if (IsNews(*s, i)) return true;
  return false;
}

std::vector<MailMessage> PagingService::Mailbox(const std::string& pin) const {
  std::lock_guard lock(mu_);
  auto it = subscribers_.find(pin);
  if (it == subscribers_.end()) return {};
  std::vector<MailMessage> out;
  for (size_t i = 0; i < it->second.mailbox.size(); ++i)
    if (Visible(it->second, i)) out.push_back(it->second.mailbox[i]);
  return out;
}

// DoSubmit copies the schedule into each page, so a change affects only pages submitted
// afterwards.
void PagingService::SetDeliverySchedule(std::vector<DeliveryEvent> schedule) {
  std::lock_guard lock(mu_);
  schedule_ = std::move(schedule);
}

// Adds an event to a page already sent; recipient counts from 0 in the page's recipient list.
// Returns false for an unknown confirmation number or a recipient out of range.
bool PagingService::AddDeliveryEvent(int32_t confirmation, size_t recipient, int type,
                                     std::optional<std::string> replyText) {
  std::lock_guard lock(mu_);
  for (SentPage& p : sent_) {
    if (p.confirmation != confirmation) continue;
    if (recipient >= p.events.size()) return false;
    DeliveryEvent e;
    e.type = type;
    // Event times are relative to the submission, so the time elapsed until now makes the event
    // due at once for DoStatus.
    e.afterMs = zel::TickCount() - p.submitTick;
    e.replyText = std::move(replyText);
    p.events[recipient].push_back(std::move(e));
    return true;
  }
  return false;
}

std::vector<SentPage> PagingService::SentPages() const {
  std::lock_guard lock(mu_);
  return sent_;
}

// The number must match exactly as text, and it is refused as a recipient and as a reply address
// alike.
void PagingService::RefuseAddress(const std::string& number) {
  std::lock_guard lock(mu_);
  refused_.push_back(number);
}

// Turns on the per-recipient result list in submit answers. Even an empty map does so; numbers it
// does not name report 0.
void PagingService::ReportSubmitResults(std::map<std::string, int32_t> codes) {
  std::lock_guard lock(mu_);
  submitResults_ = std::move(codes);
}

void PagingService::ScriptFault(int op, Fault fault, int times) {
  std::lock_guard lock(mu_);
  // One entry per use: TakeFault removes an entry when it applies, so times = 2 affects two
  // matching requests.
  for (int i = 0; i < times; ++i) faults_.emplace_back(op, fault);
}

// The oldest matching entry wins, and op 0 matches any operation but sign-off. With an op 0 entry
// queued before one for submit, a submit takes the op 0 entry first and the next submit takes its
// own.
std::optional<Fault> PagingService::TakeFault(int op) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->first == op || (it->first == 0 && op != kOpSignOff)) {
      Fault f = it->second;
      faults_.erase(it);
      return f;
    }
  }
  return std::nullopt;
}

void PagingService::SetServiceTime(uint32_t seconds) {
  std::lock_guard lock(mu_);
  fixedTime_ = seconds;
}

void PagingService::SetNextConfirmation(int32_t n) {
  std::lock_guard lock(mu_);
  nextConfirmation_ = n;
}

// This and the getters below return copies made under the lock, so a test can inspect them while
// connections are still being served.
std::vector<Received> PagingService::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}
std::vector<std::vector<uint8_t>> PagingService::Answers() const {
  std::lock_guard lock(mu_);
  return answers_;
}
std::vector<Hello> PagingService::Hellos() const {
  std::lock_guard lock(mu_);
  return hellos_;
}
std::vector<SignOnSeen> PagingService::SignOns() const {
  std::lock_guard lock(mu_);
  return signOns_;
}
int PagingService::SignOffs() const {
  std::lock_guard lock(mu_);
  return signOffs_;
}
int PagingService::Connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}
int PagingService::ConnectionsEnded() const {
  std::lock_guard lock(mu_);
  return connectionsEnded_;
}

void PagingService::RecordHello(const Hello& hello) {
  std::lock_guard lock(mu_);
  hellos_.push_back(hello);
}

// Runs on the caller's thread until stop is set, the connection is marked closed, or the link
// reports something other than a message or a timeout. The link is closed on the way out.
void PagingService::Serve(Link& link, const std::atomic<bool>& stop) {
  int id;
  {
    std::lock_guard lock(mu_);
    id = ++connections_;
  }
  Connection c{link, id};
  while (!stop && !c.closed) {
    std::vector<uint8_t> apdu;
    // The zero timeout keeps the loop turning, so a held wait and the stop flag are looked at even
    // when the client is silent.
    LinkResult r = link.ReadMessage(apdu, 0);
    if (r == LinkResult::Ok) {
      Handle(c, apdu);
      continue;
    }
    if (r != LinkResult::Timeout) break;
    if (c.holding) {
      // The lock covers the news check and the answer together, so no other connection can take
      // the same message in between. It is released before the pause below, which would otherwise
      // stall other connections.
      std::lock_guard lock(mu_);
      // The unsigned difference stays right when the tick wraps: a start of 0xFFFFFF00 and a
      // present tick of 0x00000100 give 0x200, or 512 ms.
      if (HasNews(c.pin ? FindSubscriber(*c.pin) : nullptr) || static_cast<uint32_t>(zel::TickCount() - c.holdStart) >= c.holdMs) {
        c.holding = false;
        Emit(c, WaitAnswer(c, c.holdInvokeId));
      }
    }
    // Nothing came in the link's last slice: a short pause before the hold and the stop flag are looked at again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  link.Close();
  std::lock_guard lock(mu_);
  ++connectionsEnded_;
}

// Called with mu_ held. The answer is recorded before it is written, so Answers also holds one
// whose write failed; a failed write ends the loop in Serve.
void PagingService::Emit(Connection& c, const std::vector<uint8_t>& bytes) {
  answers_.push_back(bytes);
  if (c.link.WriteMessage(bytes) != LinkResult::Ok) c.closed = true;
}

// Holds mu_ for the whole request, so requests from different connections take effect one after
// another.
void PagingService::Handle(Connection& c, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mu_);
  Received rec;
  rec.connection = c.id;
  rec.bytes = bytes;
  rec.apdu = DecodeApdu(bytes, &rec.error);
  // Recorded before any check, so Requests also shows bytes that could not be decoded, along with
  // the error.
  requests_.push_back(rec);
  if (!rec.apdu) {
    // Without a decoded request there is no invoke ID to answer, so 0 is used.
    Emit(c, BuildReject(0, 0x80, 2));
    return;
  }
  const Apdu& a = *rec.apdu;
  if (a.type != kInvoke) return;  // a Reject from the client ends nothing here; it closes itself
  // Handled before the faults, so a sign-off never uses one up. It gets no answer, and the
  // connection stays open for another sign-on.
  if (a.op == kOpSignOff) {
    ++signOffs_;
    c.pin.reset();
    return;
  }
  std::optional<Fault> fault = TakeFault(a.op);
  uint16_t answerId = a.invokeId;
  if (fault) {
    // The kinds that return here replace the handler, so the request changes nothing.
    // WrongInvokeId and CloseMidPacket let it run, so a page submitted under them is really
    // stored.
    switch (fault->kind) {
      case FaultKind::Error:
        Emit(c, BuildError(a.invokeId, ErrorValue(*fault)));
        return;
      case FaultKind::Reject:
        Emit(c, BuildReject(a.invokeId, fault->rejectTag, fault->rejectCode));
        return;
      case FaultKind::Silence:
        return;
      case FaultKind::ServiceInvoke:
        Emit(c, BuildInvoke(static_cast<uint16_t>(a.invokeId == 32767 ? 1 : a.invokeId + 1), 50, {}));
        return;
      case FaultKind::EmptyResult:
        Emit(c, BuildEmptyResult(a.invokeId));
        return;
      case FaultKind::Result:
        Emit(c, BuildResult(a.invokeId, a.op, fault->fields));
        return;
      case FaultKind::WrongInvokeId:
        // The next ID, wrapping from 32767 to 1: a request with 41 is answered under 42.
        answerId = static_cast<uint16_t>(a.invokeId == 32767 ? 1 : a.invokeId + 1);
        break;
      case FaultKind::CloseMidPacket:
        break;
    }
  }
  // The handlers answer under the invoke ID of the request they are given.
  Apdu req = a;
  // Changed in a copy, so the recorded request keeps the ID the client sent.
  req.invokeId = answerId;
  std::vector<uint8_t> answer;
  switch (req.op) {
    case kOpSignOn: answer = DoSignOn(c, req); break;
    case kOpSubmit: answer = DoSubmit(c, req); break;
    case kOpRetrieve: answer = DoRetrieve(c, req); break;
    case kOpSetState: answer = DoSetState(c, req); break;
    case kOpStatus: answer = DoStatus(c, req); break;
    case kOpProfile: answer = DoProfile(c, req); break;
    case kOpWait: {
      auto now = DoWait(c, req);
      // With a fault pending the wait is not held: the wrong ID or the cut answer has to go out
      // now, even if it reports no messages.
      if (!now && !fault) return;  // held; answered from the serve loop
      // DoWait may just have started a hold; clearing it keeps Serve from answering the same wait
      // twice.
      c.holding = false;
      answer = now ? *now : WaitAnswer(c, req.invokeId);
      break;
    }
    default: answer = BuildReject(req.invokeId, 0x80, 1); break;
  }
  if (fault && fault->kind == FaultKind::CloseMidPacket) {
    // Half of the answer, at least one byte: an answer of 9 bytes sends the first 4. They go out
    // through WriteRaw, and then the link is closed.
    std::vector<uint8_t> half(answer.begin(), answer.begin() + static_cast<long>(std::max<size_t>(1, answer.size() / 2)));
    answers_.push_back(half);
    c.link.WriteRaw(half);
    c.link.Close();
    c.closed = true;
    return;
  }
  Emit(c, answer);
}

// Checks PIN, code and user tag, and stores the PIN in the connection, where the other handlers
// look up who is asking. Refused attempts are recorded too, even those without a usable user
// field.
std::vector<uint8_t> PagingService::DoSignOn(Connection& c, const Apdu& a) {
  SignOnSeen seen;
  const Field* arg = Argument(a);
  if (!arg || arg->children.empty() || arg->children[0].constructed()) {
    signOns_.push_back(seen);
    return BuildError(a.invokeId, ErrorValue(ErrorFault(kRequiredValueNotFound)));
  }
  seen.user = arg->children[0].AsString();
  // The low five bits of the tag byte are the tag number, which tells the two kinds of subscriber
  // apart in the check below.
  seen.userTag = arg->children[0].tag & 0x1F;
  if (const Field* pw = arg->Find(Prim(5))) seen.password = pw->AsString();
  if (const Field* client = arg->Find(Cons(11))) {
    if (const Field* f = client->Find(Prim(0))) seen.platform = f->AsString();
    if (const Field* f = client->Find(Prim(1))) seen.clientName = f->AsString();
    if (const Field* f = client->Find(Prim(2))) seen.medLevel = f->AsInt();
  }
  const Subscriber* s = FindSubscriber(seen.user);
  // A subscriber with an empty code signs on with no password or an empty one; otherwise the
  // password must be present and equal.
  bool codeOk = s && (s->code.empty() ? !seen.password || seen.password->empty()
                                      : seen.password && *seen.password == s->code);
  bool tagOk = s && seen.userTag == (s->oneWay ? 3u : 0u);
  seen.accepted = codeOk && tagOk;
  signOns_.push_back(seen);
  // An unknown PIN, a wrong code and a wrong tag give the same error, and an earlier sign-on of
  // this connection stays in force.
  if (!seen.accepted) return BuildError(a.invokeId, ErrorValue(ErrorFault(kPinOrCodeNotValid)));
  c.pin = seen.user;
  return BuildResult(a.invokeId, kOpSignOn, {Node::Seq({Node::Int(0, 0), Node::Int(1, 0)})});
}

// Checks the whole request before changing anything, so a refused page uses no confirmation number
// and reaches no mailbox. The argument is a message sequence whose first field is the recipient
// list, optionally followed by a sequence of bodies.
std::vector<uint8_t> PagingService::DoSubmit(Connection& c, const Apdu& a) {
  const Field* arg = Argument(a);
  const Field* msg = arg && !arg->children.empty() && arg->children[0].tag == kSeqTag ? &arg->children[0] : nullptr;
  if (!msg || msg->children.empty() || msg->children[0].tag != kSeqTag)
    return BuildError(a.invokeId, ErrorValue(ErrorFault(kRequiredValueNotFound)));
  auto recipients = ParseAddressList(&msg->children[0]);
  if (recipients.size() > static_cast<size_t>(kMaxRecipients))
    return BuildError(a.invokeId,
                      ErrorValue(ErrorFault(kLimitExceeded, {Node::Int(10, kRecipientLimitParam)})));
  if (recipients.empty()) return BuildError(a.invokeId, ErrorValue(ErrorFault(kRequiredValueNotFound)));
  auto replies = ParseAddressList(msg->Find(Cons(13)));
  std::vector<std::optional<Address>> checked = recipients;
  checked.insert(checked.end(), replies.begin(), replies.end());
  for (const auto& addr : checked) {
    bool ok = addr.has_value();
    if (ok) {
      const std::string& n = addr->number;
      // Kinds 1, 6 and 12 need digits, kind 8 an '@' and no space, and the others any text that is
      // not empty.
      if (addr->kind == 1 || addr->kind == 6 || addr->kind == 12) ok = AllDigits(n);
      else if (addr->kind == 8) ok = n.find('@') != std::string::npos && n.find(' ') == std::string::npos;
      else ok = !n.empty();
      ok = ok && std::find(refused_.begin(), refused_.end(), n) == refused_.end();
    }
    // The first bad address ends the check and is named in the error, with an empty string when it
    // had no number.
    if (!ok)
      return BuildError(a.invokeId,
                        ErrorValue(ErrorFault(kAddressInvalid, {Node::Str(11, addr ? addr->number : std::string())})));
  }

  SentPage p;
  p.confirmation = nextConfirmation_++;
  p.time = NowSeconds();
  p.submitTick = zel::TickCount();
  // Submitting needs no sign-on; the sender is then empty, and DoStatus compares with the same
  // empty value.
  p.senderPin = c.pin.value_or("");
  p.recipients = Present(recipients);
  p.replyAddresses = Present(replies);
  if (const Field* f = msg->Find(Prim(12))) p.senderId = f->AsString();
  if (const Field* f = msg->Find(Prim(14))) p.replyMsgId = f->AsString();
  if (arg->children.size() > 1 && arg->children[1].tag == kSeqTag)
    for (const Field& b : arg->children[1].children)
      if (b.tag == kSeqTag) p.bodies.push_back(ParseBody(b));
  p.messageFields = msg->children;
  DeliveryEvent submitted;
  // events[i] belongs to recipients[i]. Each recipient gets its own list, the submitted event
  // first and then the schedule, so a schedule of three gives four events.
  for (size_t i = 0; i < p.recipients.size(); ++i) {
    std::vector<DeliveryEvent> ev{submitted};
    ev.insert(ev.end(), schedule_.begin(), schedule_.end());
    p.events.push_back(std::move(ev));
  }

  // Pages to subscribers of this service go into their mailboxes.
  for (const Address& r : p.recipients) {
    Subscriber* s = (r.kind == 1 || r.kind == 12) ? FindSubscriber(r.number) : nullptr;
    if (!s) continue;
    MailMessage m;
    // Each mailbox copy has its own message ID, while msgNumber holds the page's confirmation
    // number in all of them. That number leads a later reply back to the page.
    m.msgId = "M" + std::to_string(nextMsgId_++);
    if (const Subscriber* sender = FindSubscriber(p.senderPin)) m.from = Address{sender->oneWay ? 12 : 1, p.senderPin, ""};
    m.senderId = p.senderId;
    m.time = p.time;
    m.replyMsgId = p.replyMsgId;
    m.recipients = p.recipients;
    m.replyAddresses = p.replyAddresses;
    m.msgNumber = static_cast<uint32_t>(p.confirmation);
    m.bodies = p.bodies;
    s->mailbox.push_back(std::move(m));
    s->dueTick.push_back(p.submitTick);
    s->handedOut.push_back(false);
  }
  // A reply to a page of this service shows as the replied event of the page it answers.
  if (const Subscriber* replier = FindSubscriber(p.senderPin); replier && p.replyMsgId) {
    for (size_t i = 0; i < replier->mailbox.size(); ++i) {
      const MailMessage& answered = replier->mailbox[i];
      if (answered.msgId != *p.replyMsgId) continue;
      for (SentPage& original : sent_) {
        if (original.confirmation != static_cast<int32_t>(answered.msgNumber)) continue;
        for (size_t r = 0; r < original.recipients.size(); ++r) {
          if (original.recipients[r].number != p.senderPin) continue;
          DeliveryEvent replied;
          replied.type = 3;
          replied.afterMs = p.submitTick - original.submitTick;
          replied.replyText = p.bodies.empty() ? std::string() : p.bodies[0].Text();
          original.events[r].push_back(std::move(replied));
        }
      }
    }
  }
  Node answer = Node::Seq({Node::Int(0, p.confirmation), Node::UInt(1, p.time)});
  if (submitResults_) {
    // [10] { SEQ { SEQ {address fields} [1] INT code } ... }
    Node results = Node::Ctx(10, {});
    for (const Address& r : p.recipients) {
      auto code = submitResults_->find(r.number);
      results.Add(Node::Seq({Node::Seq(AddressNodes(r)), Node::Int(1, code == submitResults_->end() ? 0 : code->second)}));
    }
    answer.Add(results);
  }
  // Stored last: the answer above still reads p, which is moved from here, and the search for the
  // answered page sees only earlier ones.
  sent_.push_back(std::move(p));
  return BuildResult(a.invokeId, kOpSubmit, {answer});
}

std::vector<uint8_t> PagingService::DoRetrieve(Connection& c, const Apdu& a) {
  Subscriber* s = c.pin ? FindSubscriber(*c.pin) : nullptr;
  if (!s) return BuildError(a.invokeId, ErrorValue(ErrorFault(kSubscribersOnly)));
  const Field* q = Argument(a);
  // Zero in since, until or states means no such filter, as does all ones in kinds.
  uint32_t since = 0, until = 0, states = 0, kinds = 0xFFFFFFFFu;
  if (q) {
    if (const Field* f = q->Find(Prim(1))) since = f->AsUInt();
    if (const Field* f = q->Find(Prim(2))) until = f->AsUInt();
    if (const Field* f = q->Find(Prim(3))) states = f->AsBits();
    if (const Field* f = q->Find(Prim(6))) kinds = f->AsBits();
  }
  Node list = Node::Ctx(1, {});
  uint32_t n = 0;
  for (size_t i = 0; i < s->mailbox.size(); ++i) {
    const MailMessage& m = s->mailbox[i];
    if (!Visible(*s, i)) continue;
    if (since && m.time < since) continue;
    if (until && m.time > until) continue;
    // Bit n-1 of the mask selects state n, so 5 selects states 1 and 3. Without a mask everything
    // but state 6 is returned.
    if (states ? !(m.state >= 1 && m.state <= 32 && (states >> (m.state - 1)) & 1) : m.state == 6) continue;
    // A message without bodies counts as kind 0x12, the default, which is tested at bit 17.
    int kind = m.bodies.empty() ? 0x12 : m.bodies[0].kind;
    if (kinds != 0xFFFFFFFFu && !(kind >= 1 && kind <= 32 && (kinds >> (kind - 1)) & 1)) continue;
    list.Add(MessageNode(m));
    s->handedOut[i] = true;
    ++n;
  }
  Node answer = Node::Seq({Node::UInt(0, n)});
  // An empty result carries only the count 0, without a list.
  if (n > 0) answer.Add(list);
  return BuildResult(a.invokeId, kOpRetrieve, {answer});
}

// Returns the answer when there is news, an error or no time to wait. Otherwise it notes the hold
// in the connection and returns nullopt, and Serve answers once news arrives or the time is up.
std::optional<std::vector<uint8_t>> PagingService::DoWait(Connection& c, const Apdu& a) {
  if (!c.pin || !FindSubscriber(*c.pin))
    return BuildError(a.invokeId, ErrorValue(ErrorFault(kSubscribersOnly)));
  const Field* q = Argument(a);
  const Field* secs = q ? q->Find(Prim(0)) : nullptr;
  int32_t s = secs ? secs->AsInt() : 0;
  // The limit of 170 seconds also keeps the conversion to milliseconds below far from overflow.
  if (s < 0 || s > 170) return BuildError(a.invokeId, ErrorValue(ErrorFault(kOutOfRange)));
  if (s == 0 || HasNews(FindSubscriber(*c.pin))) return WaitAnswer(c, a.invokeId);
  c.holding = true;
  c.holdInvokeId = a.invokeId;
  c.holdStart = zel::TickCount();
  c.holdMs = static_cast<uint32_t>(s) * 1000u;
  return std::nullopt;
}

// Also the answer when a hold runs out, then with count 0. What it lists is marked as handed out,
// so the next wait does not report it again.
std::vector<uint8_t> PagingService::WaitAnswer(Connection& c, uint16_t invokeId) {
  Subscriber* s = c.pin ? FindSubscriber(*c.pin) : nullptr;
  Node list = Node::Ctx(1, {});
  uint32_t n = 0;
  for (size_t i = 0; s && i < s->mailbox.size(); ++i) {
    if (!IsNews(*s, i)) continue;
    list.Add(MessageNode(s->mailbox[i]));
    s->handedOut[i] = true;
    ++n;
  }
  Node answer = Node::Seq({Node::UInt(0, n)});
  if (n > 0) answer.Add(list);
  return BuildResult(invokeId, kOpWait, {answer});
}

std::vector<uint8_t> PagingService::DoSetState(Connection& c, const Apdu& a) {
  Subscriber* s = c.pin ? FindSubscriber(*c.pin) : nullptr;
  if (!s) return BuildError(a.invokeId, ErrorValue(ErrorFault(kSubscribersOnly)));
  const Field* q = Argument(a);
  const Field* id = q ? q->Find(Prim(0)) : nullptr;
  const Field* number = q ? q->Find(Prim(10)) : nullptr;
  // Either key will do; when both are given the message ID decides and the number is ignored.
  if (!id && !number) return BuildError(a.invokeId, ErrorValue(ErrorFault(kRequiredValueNotFound)));
  MailMessage* m = nullptr;
  for (size_t i = 0; i < s->mailbox.size() && !m; ++i) {
    if (!Visible(*s, i)) continue;
    if (id ? s->mailbox[i].msgId == id->AsString() : s->mailbox[i].msgNumber == number->AsUInt()) m = &s->mailbox[i];
  }
  if (!m) return BuildError(a.invokeId, ErrorValue(ErrorFault(id ? kMsgIdNotFound : kMsgNumberNotFound)));
  // A request without a state changes nothing but still succeeds. State 2 is among the values
  // refused here.
  if (const Field* st = q->Find(Prim(1))) {
    int32_t v = st->AsInt();
    if (v != 1 && v != 3 && v != 4 && v != 5 && v != 6)
      return BuildError(a.invokeId, ErrorValue(ErrorFault(kOutOfRange, {Node::Int(10, v)})));
    m->state = v;
  }
  return BuildResult(a.invokeId, kOpSetState, {});
}

std::vector<uint8_t> PagingService::DoStatus(Connection& c, const Apdu& a) {
  const Field* q = Argument(a);
  const Field* num = q ? q->Find(Prim(0)) : nullptr;
  if (!num) return BuildError(a.invokeId, ErrorValue(ErrorFault(kRequiredValueNotFound)));
  const Field* who = q->Find(Prim(1));
  const SentPage* page = nullptr;
  // A page of another sender counts as not found. If a confirmation number occurs twice for this
  // sender, the latest page is used.
  for (const SentPage& p : sent_)
    if (p.confirmation == num->AsInt() && p.senderPin == c.pin.value_or("")) page = &p;
  if (!page) return BuildError(a.invokeId, ErrorValue(ErrorFault(kMsgNumberNotFound)));
  uint32_t now = zel::TickCount();
  Node recipients = Node::Seq({});
  for (size_t r = 0; r < page->recipients.size(); ++r) {
    const Address& addr = page->recipients[r];
    if (who && who->AsString() != addr.number) continue;
    Node events = Node::Seq({});
    for (size_t e = 0; e < page->events[r].size(); ++e) {
      const DeliveryEvent& ev = page->events[r][e];
      // An event appears once its delay has passed. With afterMs 1500 and a page time of 1000 it
      // shows from 1.5 seconds on, dated 1001.
      if (static_cast<uint32_t>(now - page->submitTick) < ev.afterMs) continue;
      uint32_t t = page->time + ev.afterMs / 1000;
      Node event = Node::Seq({Node::Int(0, ev.type), Node::UInt(2, t)});
      if (ev.replyText) {
        MailMessage reply;
        // The recipient counts from 1 and the event from 0, as in R7.1.3. Events not yet due are
        // counted too and new ones are appended, so a reply keeps its ID from one query to the
        // next.
        reply.msgId = "R" + std::to_string(page->confirmation) + "." + std::to_string(r + 1) + "." + std::to_string(e);
        reply.from = addr;
        reply.time = t;
        reply.bodies.push_back(TextBody(*ev.replyText));
        event.Add(MessageNode(reply));
      }
      events.Add(event);
    }
    // A recipient with no due events is still listed, with an empty event sequence.
    recipients.Add(Node::Seq({Node::Ctx(0, AddressNodes(addr)), events}));
  }
  return BuildResult(a.invokeId, kOpStatus, {Node::Seq({recipients})});
}

// Reads or changes profile parameters of the signed-on subscriber; a request that names another
// PIN is refused.
std::vector<uint8_t> PagingService::DoProfile(Connection& c, const Apdu& a) {
  Subscriber* s = c.pin ? FindSubscriber(*c.pin) : nullptr;
  if (!s) return BuildError(a.invokeId, ErrorValue(ErrorFault(kSubscribersOnly)));
  const Field* q = Argument(a);
  const Field* get = q ? q->Find(Cons(31)) : nullptr;
  const Field* set = q ? q->Find(Cons(30)) : nullptr;
  const Field* body = get ? get : set;
  if (!body) return BuildError(a.invokeId, ErrorValue(ErrorFault(kRequiredValueNotFound)));
  if (const Field* id = body->Find(Prim(0)); id && id->AsString() != s->pin)
    return BuildError(a.invokeId, ErrorValue(ErrorFault(kNotAuthorized)));
  // The parameters sit in a sequence inside [0] inside a sequence. If a level is missing, fields
  // stays null and the answer lists no parameters.
  const Field* list = body->Find(kSeqTag);
  const Field* group1 = list ? list->Find(Cons(0)) : nullptr;
  const Field* fields = group1 ? group1->Find(kSeqTag) : nullptr;

  Node answered = Node::Ctx(0, {});
  bool any = false;
  if (fields && get) {
    for (const Field& f : fields->children) {
      if (f.tag != Prim(1)) continue;
      int32_t pid = f.AsInt();
      // The security code lives in s->code, which DoSignOn checks, and not in the profile map, so
      // it is handled apart both here and when setting.
      if (pid == kSecurityCodeParam) {
        answered.Add(Node::Seq({Node::Int(0, pid), Node::Str(13, s->code)}));
        any = true;
      } else if (auto it = s->profile.find(pid); it != s->profile.end()) {
        // The stored tag and bytes go back as they were set. A parameter that was never set is
        // left out of the answer without an error.
        answered.Add(Node::Seq({Node::Int(0, pid), Node::Raw(it->second.tag, it->second.value)}));
        any = true;
      }
    }
  }
  if (fields && set) {
    for (const Field& f : fields->children) {
      if (f.tag != kSeqTag) continue;
      const Field* pid = f.Find(Prim(1));
      if (!pid) return BuildError(a.invokeId, ErrorValue(ErrorFault(kRequiredValueNotFound)));
      const Field* value = nullptr;
      // The value may carry any tag, so it is found as the last child that is not the parameter
      // ID, compared by address.
      for (const Field& v : f.children)
        if (&v != pid) value = &v;
      if (!value) continue;
      if (pid->AsInt() == kSecurityCodeParam) {
        // Entries are applied one by one, so those before a refused entry stay set.
        if (value->tag != Prim(13) || value->value.empty())
          return BuildError(a.invokeId, ErrorValue(ErrorFault(kOutOfRange, {Node::Int(10, kSecurityCodeParam)})));
        s->code = value->AsString();  // checked at the next sign-on
      } else {
        s->profile[pid->AsInt()] = *value;
      }
    }
  }
  Node inner = Node::Seq({});
  if (any) inner.Add(answered);
  return BuildResult(a.invokeId, kOpProfile, {Node::Seq({Node::Str(0, kVendor), Node::Ctx(31, {inner})})});
}

}  // namespace peer
