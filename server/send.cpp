/*
 * Sends one out-message and judges what the service answered. SendOutMessage opens the link,
 * BuildSendRequest turns the message object into a request with bodies, reply addresses and
 * recipients, and ProcessSendResult writes the confirmation number and time back into the message.
 * The append helpers put heap copies of what they build into the request's lists. Answered, which
 * checks the session's first queued request, serves the mailbox and profile operations too.
 */
#include "send.h"

#include <algorithm>
#include <memory>
#include <string>

#include "addrs.h"
#include "comref.h"
#include "connection.h"
#include "convert.h"
#include "pmuops.h"
#include "statusmap.h"
#include "ops/zelsubmit.h"

namespace {

// The most characters given to one WriteText, 16384.
constexpr int32_t kTextPiece = 0x4000;

// Appends a copy of item to list, or maps the append's failure.
HRESULT Append(cZelObjArray& list, const cZelObject& item) {
  // The list gets a copy of its own, so callers may pass a local object. A copy that Add refused
  // still belongs to this function, which deletes it.
  cZelObject* copy = item.Clone();
  if (!copy) return ErrorToHresult(ZEL_MEMORY_ALLOCATION_FAILED);
  ZelStatus s = list.Add(copy);
  if (s < 0) {
    delete copy;
    return ErrorToHresult(s);
  }
  return S_OK;
}

// The library address for an address object, appended to list.
HRESULT AppendAddress(IDispatch* item, cZelObjArray& list) {
  Ref<_IAddress> address;
  HRESULT hr = QueryRef(item, IID__IAddress, address);
  if (FAILED(hr)) return hr;
  zelAddrType type = zelAddrUnknown;
  if (FAILED(hr = Recorded(address->get_Type(&type)))) return hr;
  int32_t kind = 0;
  // An unknown type is refused, while MapAddressKind lets one pass on a received message: there
  // the address is merely kept, here the request needs a definite kind.
  switch (type) {
    case zelAddr2WayPin: kind = ZEL_ADDR_2WAY_PIN; break;
    case zelAddr1WayPin: kind = ZEL_ADDR_1WAY_PIN; break;
    case zelAddrSMTP: kind = ZEL_ADDR_SMTP; break;
    default: return Refuse(E_INVALIDARG, u"Unknown address type.");
  }
  zel::Bstr pin, usage;
  if (FAILED(hr = Recorded(address->get_Pin(pin.out())))) return hr;
  if (!HasText(pin.get())) return Refuse(E_INVALIDARG, u"Invalid address MailBox ID.");
  if (FAILED(hr = Recorded(address->get_UsageCode(usage.out())))) return hr;
  cZelAddress entry(kind);
  if (ZelStatus s = entry.SetNumber(AnsiText(pin.get()).c_str()); s < 0) return ErrorToHresult(s);
  // The usage code is optional, unlike the pin above.
  if (HasText(usage.get())) {
    if (ZelStatus s = entry.SetUsageCode(AnsiText(usage.get()).c_str()); s < 0) return ErrorToHresult(s);
  }
  return Append(list, entry);
}

// Every address of a collection, in order; itemText names a failing Item when given.
HRESULT AppendAddresses(IDispatch* collection, cZelObjArray& list, const OLECHAR* itemText) {
  Ref<_IAddresses> addresses;
  HRESULT hr = QueryRef(collection, IID__IAddresses, addresses);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (FAILED(hr = Recorded(addresses->get_Count(&count)))) return hr;
  // A given itemText also marks the list as required, so an empty one is refused. Reply addresses
  // come with null and may be none.
  if (itemText && count == 0) {
    return Refuse(E_INVALIDARG, u"Atleast one TO: address must be specified in order to send a message.");
  }
  for (LONG i = 1; i <= count; ++i) {
    Ref<IDispatch> item;
    hr = addresses->get_Item(i, item.out());
    // Success without an object becomes a failure here, so it is recorded with itemText like any
    // other and AppendAddress is not handed a null item.
    if (SUCCEEDED(hr) && !item) hr = E_POINTER;
    if (FAILED(hr)) {
      RecordError(hr, itemText);
      return hr;
    }
    if (FAILED(hr = AppendAddress(item.get(), list))) return hr;
  }
  return S_OK;
}

// The custom responses: one text body of role 1 per non-empty string, the last one with a blank appended.
HRESULT AppendResponses(const VARIANT& responses, cZelMessageEx& message) {
  // Anything but an array of strings, an unset variant included, means that there are no custom
  // responses and is no error.
  if (responses.vt != (VT_ARRAY | VT_BSTR) || !responses.parray) return S_OK;
  SAFEARRAY* array = responses.parray;
  LONG lower = 0, upper = -1;
  HRESULT hr = Recorded(SafeArrayGetLBound(array, 1, &lower));
  if (FAILED(hr)) return hr;
  if (FAILED(hr = Recorded(SafeArrayGetUBound(array, 1, &upper)))) return hr;
  // A safe array need not start at 0, so both bounds are asked for. The upper one is inclusive; an
  // empty array has it one below the lower, and the loop does not run.
  for (LONG i = lower; i <= upper; ++i) {
    zel::Bstr element;
    if (FAILED(hr = Recorded(SafeArrayGetElement(array, &i, element.out())))) return hr;
    if (!HasText(element.get())) continue;
    std::string text = AnsiText(element.get());
    // The blank goes by position: Yes and No give "Yes" and "No ". When the last element has no
    // text it is skipped above, and no response gets the blank.
    if (i == upper) text += ' ';
    cZelBody body(ZEL_BODY_TEXT, 1);
    if (int32_t n = body.WriteText(text.c_str(), -1, 0); n < 0) return ErrorToHresult(static_cast<ZelStatus>(n));
    if (FAILED(hr = Append(message.Bodies, body))) return hr;
  }
  return S_OK;
}

// The page text as the first body, written in pieces with the body held open.
HRESULT AppendText(const std::string& text, uint32_t kind, cZelMessageEx& message) {
  cZelBody body(kind, 0);
  // Both ways out, the failed write and the end of the loop, call Release, and the list's copy is
  // made after it.
  body.Hold();
  int32_t length = static_cast<int32_t>(text.size());
  int32_t offset = 0;
  // The loop body runs at least once, so a text of length 0 still makes one write. A text of 20000
  // characters goes in two pieces, 16384 at offset 0 and 3616 at offset 16384.
  do {
    int32_t piece = std::min(kTextPiece, length - offset);
    int32_t n = body.WriteText(text.data() + offset, piece, offset);
    if (n < 0) {
      body.Release();
      return ErrorToHresult(static_cast<ZelStatus>(n));
    }
    offset += piece;
  } while (offset < length);
  body.Release();
  return Append(message.Bodies, body);
}

// Codes without a text of their own, 1 and 21 among them, get the default. So does 0, which
// arrives here when the outcome is not a result although no error code was set.
const char* ResultText(int32_t code) {
  switch (code) {
    case 2: return "Required value not found";
    case 3:
    case 4:
    case 5:
    case 6:
    case 7: return "Out of range";
    case 8: return "Does not exist";
    case 9: return "Duplicate";
    case 10: return "PIN/Security code not valid";
    case 11: return "Function only available to subscribers";
    case 12: return "Not authorized";
    case 13: return "Limit exceeded";
    case 14: return "Address invalid";
    case 15: return "Message ID not found";
    case 16: return "Message number not found";
    case 17: return "Destination mailbox full";
    case 18: return "Destination not accepting forwarded msgs";
    case 19: return "Recipient not accepting redirected msgs";
    case 20: return "Destination not accepting urgent msgs";
    case 22: return "Number of message numbers";
    default: return "Unknown error?";
  }
}

}  // namespace

// Fills a local request and submits it as the last step, so a refusal on the way leaves nothing of
// this message in the session's queue.
HRESULT BuildSendRequest(_ITolvar* root, _IOutMessage* message, cZelSession* session) {
  if (!root || !message || !session) return Recorded(E_INVALIDARG);
  cZelMessageEx request;

  zel::Bstr msgId, text, senderId;
  HRESULT hr = Recorded(message->get_MsgID(msgId.out()));
  if (FAILED(hr)) return hr;
  // A MsgID on the out-message makes it a reply to that message.
  if (HasText(msgId.get())) {
    if (ZelStatus s = request.SetReplyMsgId(AnsiText(msgId.get()).c_str()); s < 0) return ErrorToHresult(s);
  }
  if (FAILED(hr = Recorded(message->get_Text(text.out())))) return hr;
  // Only a null string is refused; one of length 0 goes on and becomes the first body.
  if (!text.get()) return Refuse(E_INVALIDARG, u"No message text.");

  zel::Variant deliverAfter;
  if (FAILED(hr = Recorded(message->get_DeliverAfter(&deliverAfter)))) return hr;
  // A date of 0.0, or a value of another type, counts as no delivery time and leaves the request's
  // field alone.
  if (deliverAfter.vt == VT_DATE && deliverAfter.date != 0.0) {
    int64_t seconds = 0;
    if (FAILED(hr = DateToTime(&seconds, deliverAfter.date))) return hr;
    request.DeliverAfter = static_cast<uint32_t>(seconds);
  }

  // The starting value stands when the getter sets nothing. 1 is text; any other number goes out
  // as binary.
  INT messageType = 1;
  message->get_MessageType(&messageType);
  const uint32_t kind = messageType == 1 ? ZEL_BODY_TEXT : ZEL_BODY_BINARY;
  // Has to come before the responses: on the reading side, AddInMessage takes body 0 for the text
  // and MakeResponseArray looks for responses from body 1 on.
  if (FAILED(hr = AppendText(AnsiText(text.get()), kind, request))) return hr;

  INT suppress = 0;
  message->get_SuppressClaimCheck(&suppress);
  // The field takes one byte, so -1 goes out as 255.
  request.SuppressClaimCheck = static_cast<uint8_t>(suppress & 0xFF);

  zel::Variant responses;
  if (FAILED(hr = Recorded(message->get_Responses(&responses)))) return hr;
  if (FAILED(hr = AppendResponses(responses, request))) return hr;

  if (FAILED(hr = Recorded(root->get_SenderID(senderId.out())))) return hr;
  if (HasText(senderId.get())) {
    if (ZelStatus s = request.SetSenderId(AnsiText(senderId.get()).c_str()); s < 0) return ErrorToHresult(s);
  }

  zelMsgFlags options = zelFlagsNone;
  if (FAILED(hr = Recorded(message->get_Options(&options)))) return hr;
  // The higher priority and the stronger sensitivity win when several bits are set.
  request.Priority = (options & zelPriorityHigh)     ? 0
                     : (options & zelPriorityNormal) ? 1
                     : (options & zelPriorityLow)    ? 8
                                                     : 1;
  // Without any of these bits, priority and sensitivity both come out as 1, which MapOptions reads
  // as normal. Confidential and none set together give 2.
  request.Sensitivity = (options & zelSensitivityConfidential) ? 2
                        : (options & zelSensitivityNormal)     ? 1
                        : (options & zelSensitivityNone)       ? 0
                                                               : 1;

  Ref<IDispatch> replies;
  if (FAILED(hr = Recorded(message->get_Replies(replies.out())))) return hr;
  if (FAILED(hr = AppendAddresses(replies.get(), request.ReplyAddresses, nullptr))) return hr;

  Ref<IDispatch> recipients;
  hr = message->get_Addresses(recipients.out());
  if (FAILED(hr)) return Refuse(hr, u"No addresses to send to.");
  if (FAILED(hr = AppendAddresses(recipients.get(), request.Recipients, u"Failed to get address."))) return hr;

  // A negative number is a status to be mapped. Any other is success and is not passed on, as
  // SendOutMessage looks at index 0.
  int16_t queued = session->SubmitMessage(request);
  return queued < 0 ? ErrorToHresult(queued) : S_OK;
}

HRESULT CheckResultError(int16_t index, cZelSession* session) {
  if (!session) return Recorded(E_INVALIDARG);
  cZelRecord* record = session->QueueItem(index);
  if (!record) return Recorded(E_FAIL);
  // A request is done only when the service answered it with a result; an Error that carries code 0,
  // or no answer at all, is no success.
  if (record->ErrorCode == 0 && record->Outcome == ZEL_OUTCOME_RESULT) return S_OK;

  // The text is made of the code's wording, the first error parameter when it is a boolean,
  // integer or text, and a full stop: code 13 with the integer 5 gives "Limit exceeded 5."
  std::string text = ResultText(record->ErrorCode);
  const cZelValue& param = record->ErrorParam1;
  switch (param.kind) {
    case ZEL_VALUE_BOOL: text += param.value.boolean ? " TRUE" : " FALSE"; break;
    case ZEL_VALUE_INT: text += ' ' + std::to_string(param.value.integer); break;
    case ZEL_VALUE_TEXT:
      if (param.value.text) text += std::string(" ") + param.value.text;
      break;
    default: break;
  }
  text += '.';
  // Passed as an argument, not as the format, because a percent sign in the service's text would
  // otherwise be read as a conversion.
  ProgressMessage("%s", text.c_str());
  // The caller gets E_FAIL whatever the service's code was; the detail survives only in the
  // recorded text.
  RecordError(E_FAIL, AnsiToWide(text.c_str()));
  return E_FAIL;
}

// A failure to get an answer comes from ReceiveResponse, a refusal by the service from
// CheckResultError; both must be passed before the answer is read. Index 0 fits because the
// operations that call this queue one request each.
HRESULT Answered(cZelSession* session) {
  HRESULT hr = ReceiveResponse(session);
  if (FAILED(hr)) return hr;
  return CheckResultError(0, session);
}

HRESULT ProcessSendResult(int16_t index, cZelSession* session, _IOutMessage* message) {
  if (!session || !message) return Recorded(E_INVALIDARG);
  auto* record = dynamic_cast<cZelSubmitRecord*>(session->QueueItem(index));
  if (!record) return Recorded(E_FAIL);
  // Without a confirmation number the message keeps the MsgNumber it had.
  if (record->ConfirmationNumber > 0) {
    HRESULT hr = Recorded(message->put_MsgNumber(record->ConfirmationNumber));
    if (FAILED(hr)) return hr;
    ProgressMessage("Message sent/Confirmation# %d.", record->ConfirmationNumber);
  }
  int64_t seconds = record->SubmitTime;
  VARIANT time;
  VariantInit(&time);
  time.vt = VT_DATE;
  HRESULT hr = TimeToDate(&seconds, &time.date);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = Recorded(message->put_Time(time)))) return hr;
  // Checked last, so the number and the time reach the out-message even when the service refused
  // the request.
  return CheckResultError(index, session);
}

HRESULT SendOutMessage(_IOutMessage* message) {
  NetworkOperation op;
  HRESULT hr = BeginOnNetwork(op, true);
  // S_FALSE marks a pager unit and is no failure to FAILED, so it has to be handled before the
  // next test. The message then goes out without a session or a link being opened here.
  if (hr == S_FALSE) return Recorded(SendViaPmu(op.Device(), message));
  if (FAILED(hr)) return hr;
  if (FAILED(hr = op.Open())) return hr;
  if (FAILED(hr = BuildSendRequest(op.Root(), message, op.Session()))) return hr;
  // ReceiveResponse instead of Answered, because ProcessSendResult stores the number and time
  // before it judges the result itself.
  if (FAILED(hr = ReceiveResponse(op.Session()))) return hr;
  if (FAILED(hr = ProcessSendResult(0, op.Session(), message))) return hr;
  return op.Close();
}
