/*
 * Drives the pager unit for the engine. Sending gathers text, responses and recipients from the
 * message first and touches the device only then; retrieving reads stored messages in a loop and
 * adds each to the in-box. Both run inside OnUnit, which claims the unit and connects the device
 * around the work, while a reply claims, opens and closes the unit itself. Retrieved messages
 * carry the state and number that SendPmuReply later needs. During a transmission
 * PmuUploadProgress shows progress, reads the client's interrupt flag and pumps messages, with two
 * globals remembering what was shown.
 */
#include "pmuops.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "comref.h"
#include "connection.h"
#include "convert.h"
#include "errorstore.h"
#include "pmu/pmu.h"
#include "statusmap.h"
#include "tolvar.h"
#include "utils.h"

namespace {

constexpr char kResponseMark = 0x1C;
constexpr int kTextBuffer = 512;

// The one unit: a pager-unit operation started from the pumped message queue while another runs on
// the same port is refused.
const char kUnit = 0;

// What the progress callback has shown for the message being sent.
bool g_shownUpload = false;
int g_lastPart = 0;

HRESULT SelectedPort(uint32_t* com) {
  Ref<_IDevice> device;
  HRESULT hr = GetDevice(device.out());
  if (FAILED(hr)) return hr;
  INT port = 0;
  if (FAILED(hr = Recorded(device->get_PortNumber(&port)))) return hr;
  *com = static_cast<uint32_t>(port);
  return S_OK;
}

// The page text with each non-empty custom response after 0x1C.
HRESULT AppendResponses(const VARIANT& responses, std::string& data) {
  // Anything but a string array means no custom responses and is not an error.
  if (responses.vt != (VT_ARRAY | VT_BSTR) || !responses.parray) return S_OK;
  LONG lower = 0, upper = -1;
  HRESULT hr = Recorded(SafeArrayGetLBound(responses.parray, 1, &lower));
  if (SUCCEEDED(hr)) hr = Recorded(SafeArrayGetUBound(responses.parray, 1, &upper));
  // Uses the array's own bounds, so arrays starting at 1 work too; Lunch? with Yes, an empty
  // string and No becomes Lunch?, 0x1C, Yes, 0x1C, No.
  for (LONG i = lower; SUCCEEDED(hr) && i <= upper; ++i) {
    zel::Bstr element;
    if (FAILED(hr = Recorded(SafeArrayGetElement(responses.parray, &i, element.out())))) break;
    if (!HasText(element.get())) continue;
    data += kResponseMark;
    data += AnsiText(element.get());
  }
  return hr;
}

// The first eight recipients: their PINs and type letters.
HRESULT ReadRecipients(_IOutMessage* message, std::vector<std::string>& pins, std::string& types) {
  // pins and types grow together, so entry i of both describes one recipient: a two-way PIN
  // followed by an SMTP address gives the letters PE.
  Ref<_IAddresses> addresses;
  HRESULT hr = GetAddresses(message, addresses.out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (FAILED(hr = Recorded(addresses->get_Count(&count)))) return hr;
  if (count == 0) return Refuse(E_FAIL, u"Atleast one TO: address must be specified in order to send a message.");
  for (LONG i = 1; i <= count && i <= kPmuMaxRecipients; ++i) {
    Ref<_IAddress> address;
    if (FAILED(hr = GetAddressItem(i, addresses.get(), address.out()))) return hr;
    zelAddrType type = zelAddrUnknown;
    if (FAILED(hr = Recorded(address->get_Type(&type)))) return hr;
    zel::Bstr pin;
    if (FAILED(hr = Recorded(address->get_Pin(pin.out())))) return hr;
    switch (type) {
      case zelAddr2WayPin: types += 'P'; break;
      case zelAddr1WayPin: types += 'U'; break;
      case zelAddrSMTP: types += 'E'; break;
      default: return Refuse(E_FAIL, u"Invalid Pin Type.");
    }
    if (!HasText(pin.get())) return Refuse(E_UNEXPECTED, u"Invalid address.");
    pins.push_back(AnsiText(pin.get()));
  }
  return S_OK;
}

HRESULT AddPmuMessage(const PmuMessage& m, _IInBox* inbox) {
  std::string text(m.text, m.textSize);
  zel::Variant responses;
  HRESULT hr = ParsePmuMessage(&text, &responses);
  if (FAILED(hr)) return hr;
  // Conversions come before Add, so a failure in them leaves no empty message in the in-box.
  zel::Bstr wide, msgId;
  if (FAILED(hr = MakeBstr(text.c_str(), wide))) return hr;
  if (FAILED(hr = MakeBstr(std::to_string(m.msgNumber).c_str(), msgId))) return hr;
  Ref<IDispatch> item;
  if (FAILED(hr = Recorded(inbox->Add(item.out())))) return hr;
  Ref<_IInMessage> message;
  if (FAILED(hr = QueryRef(item.get(), IID__IInMessage, message))) return hr;
  if (FAILED(hr = Recorded(message->put_Text(wide.get())))) return hr;
  if (FAILED(hr = Recorded(message->put_Type(zelMsgText)))) return hr;
  // SendPmuReply accepts only this state, and reads the number back from MsgID.
  if (FAILED(hr = Recorded(message->put_State(zelStatePmu)))) return hr;
  if (FAILED(hr = Recorded(message->put_MsgID(msgId.get())))) return hr;
  return Recorded(message->put_Responses(responses));
}

// Runs work with the unit held and the device connected: a connection made here is closed after it.
// The first failure is the result.
template <typename Work>
HRESULT OnUnit(_IDevice* device, Work work) {
  // Declared first, so it is destroyed last, after the device is disconnected again.
  ConnectionUse use;
  HRESULT hr = use.Begin(&kUnit);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL made = VARIANT_FALSE;
  if (FAILED(hr = Recorded(device->Connect(&made)))) return hr;
  hr = work();
  if (made == VARIANT_TRUE) {
    HRESULT closed = Recorded(device->DisConnect());
    if (SUCCEEDED(hr)) hr = closed;
  }
  return hr;
}

}  // namespace

// A failure to read the port or open the unit is recorded and followed by a close, but the
// original error is returned, not ClosePager's S_OK.
HRESULT OpenPager() {
  ProgressMessage("Initializing...");
  uint32_t com = 0;
  HRESULT hr = SelectedPort(&com);
  if (SUCCEEDED(hr)) {
    ProgressMessage("Opening pager...");
    PmuCommand(kPmuSelectPort, &com);
    hr = PmuErrorToHresult(PmuOpen(nullptr));
  }
  if (FAILED(hr)) {
    RecordError(hr);
    ClosePager();
    return hr;
  }
  ProgressMessage("Pager open.");
  return S_OK;
}

HRESULT ClosePager() {
  ProgressMessage("Closing pager...");
  PmuClose();
  ProgressMessage("Pager closed.");
  return S_OK;
}

HRESULT SendViaPmu(_IDevice* device, _IOutMessage* message) {
  if (!device || !message) return Recorded(E_INVALIDARG);
  zel::Bstr text;
  HRESULT hr = Recorded(message->get_Text(text.out()));
  if (FAILED(hr)) return hr;
  if (!HasText(text.get())) return Refuse(E_FAIL, u"No message text.");
  std::string data = AnsiText(text.get());
  zel::Variant responses;
  if (FAILED(hr = Recorded(message->get_Responses(&responses)))) return hr;
  if (FAILED(hr = AppendResponses(responses, data))) return hr;
  std::vector<std::string> pins;
  std::string types;
  if (FAILED(hr = ReadRecipients(message, pins, types))) return hr;

  // By now the message is known to have text and recipients with PINs, so one without them never
  // opens the connection.
  return OnUnit(device, [&] {
    PmuMessage m;
    m.kind = kPmuKindNew;
    // m borrows its characters; data and pins live in the enclosing function, so the pointers hold
    // until PmuSendMessage returns.
    m.text = data.data();
    m.sendData = data.data();
    m.sendLength = static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX));
    for (size_t i = 0; i < pins.size(); ++i) {
      m.recipients[i] = pins[i].c_str();
      m.recipientTypes[i] = types[i];
    }
    m.progress = PmuUploadProgress;
    return PmuErrorToHresult(PmuSendMessage(&m, true));
  });
}

HRESULT RetrieveFromPmu(_IDevice* device, _IInBox* inbox) {
  if (!device || !inbox) return Recorded(E_INVALIDARG);
  return OnUnit(device, [&] {
    char buffer[kTextBuffer];
    PmuMessage m;
    m.text = buffer;
    HRESULT hr = S_OK;
    for (;;) {
      // Reset for each read, as m is reused and AddPmuMessage takes the text's length from it.
      m.textSize = 0;
      // The normal way out: hr is S_OK here, so the messages read so far count as a success.
      if (PmuReadMessage(&m) != PAGER_OK) break;
      if (FAILED(hr = AddPmuMessage(m, inbox))) break;
    }
    return hr;
  });
}

HRESULT ParsePmuMessage(std::string* text, VARIANT* responses) {
  if (!text || !responses) return Refuse(E_INVALIDARG);
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t end = text->find(kResponseMark, start);
    std::string piece = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Empty pieces are dropped, so two marks in a row add no blank response.
    if (!piece.empty()) pieces.push_back(std::move(piece));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // With fewer than two pieces there are no responses, and both arguments stay untouched; Lunch?,
  // 0x1C, Yes, 0x1C, No gives the text Lunch? and two responses.
  if (pieces.size() < 2) return S_OK;
  HRESULT hr = MakeBstrArray(std::span<const std::string>(pieces).subspan(1), responses);
  if (FAILED(hr)) return hr;
  *text = pieces[0];
  return S_OK;
}

HRESULT SendPmuReply(_IInMessage* message, int index) {
  if (!message) return Recorded(E_INVALIDARG);
  zelMsgState state = zelStateNone;
  HRESULT hr = Recorded(message->get_State(&state));
  if (FAILED(hr)) return hr;
  if (state != zelStatePmu) return Refuse(E_UNEXPECTED, u"Not a PMU message.");
  zel::Bstr msgId;
  if (FAILED(hr = Recorded(message->get_MsgID(msgId.out())))) return hr;
  if (!HasText(msgId.get())) return Refuse(E_UNEXPECTED, u"No MsgID.");
  const long number = std::strtol(AnsiText(msgId.get()).c_str(), nullptr, 10);
  // strtol gives 0 for text without a leading number, so that is refused here too.
  if (number <= 0) return Refuse(E_UNEXPECTED, u"Invalid MsgID.");
  uint32_t com = 0;
  if (FAILED(hr = SelectedPort(&com))) return hr;
  zel::Bstr text;
  if (FAILED(hr = Recorded(message->get_Text(text.out())))) return hr;
  if (!HasText(text.get())) return Refuse(E_UNEXPECTED);

  // With custom responses the index names one of them.
  const bool custom = AnsiText(text.get()).find(kResponseMark) != std::string::npos;
  const char data[2] = {static_cast<char>(custom ? (index | 0x80) : index), 0};
  PmuMessage m;
  m.kind = kPmuKindReply;
  m.msgNumber = static_cast<uint16_t>(number);
  m.sendData = data;
  m.sendLength = sizeof data;
  m.progress = PmuUploadProgress;
  ConnectionUse use;
  if (FAILED(hr = use.Begin(&kUnit))) return hr;
  PmuCommand(kPmuSelectPort, &com);
  if (FAILED(hr = PmuErrorToHresult(PmuOpen(nullptr)))) return hr;
  hr = PmuErrorToHresult(PmuSendMessage(&m, true));
  PmuClose();
  return hr;
}

void ResetPmuUploadProgress() {
  g_shownUpload = false;
  g_lastPart = 0;
}

// Called back by PmuSendMessage as a transmission moves on; returns 0 when the client has set
// Interrupt.
int PmuUploadProgress(int stage, int a, int b) {
  int answer = 1;
  std::string text;
  switch (stage) {
    case 1:
      if (!g_shownUpload) text = "Uploading message to PMU...";
      g_shownUpload = true;
      break;
    case 2:
      // With a = 1 and b = 3 this reads "Uploading block 1 of 3..."; a second call with a = 1
      // leaves text empty and shows nothing.
      if (a != g_lastPart) text = "Uploading block " + std::to_string(a) + " of " + std::to_string(b) + "...";
      g_lastPart = a;
      break;
    case 3:
      text = a == PAGER_OK ? "Message sent." : "Message send failed.";
      answer = a;
      // Lets the next message show its upload and block texts again.
      ResetPmuUploadProgress();
      break;
    default: break;
  }
  Ref<_ITolvar> root;
  HRESULT hr = GetTolvarInterface(IID__ITolvar, root.outVoid());
  VARIANT_BOOL interrupt = VARIANT_FALSE;
  if (SUCCEEDED(hr)) hr = root->get_Interrupt(&interrupt);
  if (FAILED(hr)) {
    RecordError(hr);
    // Without the root there is no flag to read; the text is not shown and messages are not
    // pumped.
    return answer;
  }
  if (interrupt == VARIANT_TRUE) {
    ResetPmuUploadProgress();
    answer = 0;
  }
  if (!text.empty()) ProgressMessage("%s", text.c_str());
  // Client code can run in here, after the flag was read, so an Interrupt it sets is seen at the
  // next callback.
  PumpMessages();
  return answer;
}
