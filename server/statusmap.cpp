/*
 * Translates numeric status codes into fixed texts and records each failure in the error store.
 * Two code families are handled: negative 16-bit library statuses, whose texts come from
 * ZelStatusText, and pager-unit codes, searched in the sorted table below. Both lookups answer
 * null for a code without a text, and the two converters then record a general text instead. A
 * converter returns plain E_FAIL for every failure, so the specific code reaches the caller only
 * through the error record.
 */
#include "statusmap.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "data/zelstatus.h"
#include "errorstore.h"
#include "pmu/pmustatus.h"

namespace {

// One row of the table. The texts are string literals, so a pointer handed out stays valid for the
// life of the process and is never freed.
struct PmuText {
  int32_t code;
  const OLECHAR* text;
};

// Sorted by code; 30009 to 30019, 30057 to 30059 and 30079 have none.
constexpr PmuText kPmuTexts[] = {
    {30001, u"Pager unavailable."},
    {30002, u"PAGER_FUNCTION_NOT_AVAIL."},
    {30003, u"No messages on pager."},
    {30004, u"PAGER_NO_SESSION_TO_TERMINATE."},
    {30005, u"Out of memory."},
    {30006, u"Out of range or battery low."},
    {30007, u"Problem with PMU: try turning pager off and back on."},
    {30008, u"PAGER_INVALID_PARM."},
    {30020, u"PROTOCOL_ACK_LIMIT_EXCEEDED."},
    {30021, u"PROTOCOL_ACK_TIME_EXPIRED."},
    {30022, u"PROTOCOL_ALERTS_INVALID."},
    {30023, u"PROTOCOL_AUTOREAD_ACK ."},
    {30024, u"PROTOCOL_BAUDRATE_INVALID ."},
    {30025, u"PROTOCOL_CANNED_MSG_ACK_IN_PROCESS."},
    {30026, u"PROTOCOL_CODEPLUG_PROTECT."},
    {30027, u"PROTOCOL_CP_ADDRESS_INVALID."},
    {30028, u"PROTOCOL_CP_DATA_INVALID."},
    {30029, u"PROTOCOL_FOLDER_NUM_INVALID."},
    {30030, u"PROTOCOL_INV_TYPE."},
    {30031, u"PROTOCOL_MANUAL_ACK_IN_PROCESS."},
    {30032, u"PROTOCOL_MSG_ACK_FAIL."},
    {30033, u"Message length invalid."},
    {30034, u"Message number invalid."},
    {30035, u"Message number invalid."},
    {30036, u"PROTOCOL_MSG_RESPONSE_INVALID."},
    {30037, u"PROTOCOL_MSG_SEQNUM_INVALID."},
    {30038, u"PROTOCOL_MSG_UNREAD."},
    {30039, u"PROTOCOL_MSG_VIEWED_ON_PGR_DISPLAY."},
    {30040, u"Message transmission already in progress on PMU."},
    {30041, u"PROTOCOL_PAGER_TYPE_INVALID."},
    {30042, u"PROTOCOL_PLAY_INVALID."},
    {30043, u"PROTOCOL_ROM_NUMBERS_INVALID."},
    {30044, u"PROTOCOL_STATUS_FAIL."},
    {30045, u"PROTOCOL_TRANS_IND_INVALID."},
    {30046, u"PMU transmitter is turned off."},
    {30047, u"Problem with PMU: try turning pager off and back on."},
    {30048, u"PROTOCOL_CPREAD_INVALID ."},
    {30049, u"PROTOCOL_CPWRITE_INVALID."},
    {30050, u"PROTOCOL_ADDR_INVALID ."},
    {30051, u"PROTOCOL_SUBADDR_INVALID ."},
    {30052, u"PROTOCOL_SOURCE_NOTEXIST."},
    {30053, u"PROTOCOL_MANUAL_ACK_TRANSMITTED."},
    {30054, u"PROTOCOL_CANNED_MSG_ACK_TRANSMITTED."},
    {30055, u"PROTOCOL_MANUAL_ACK_NOT_REQUIRED."},
    {30056, u"PMU is out of range."},
    {30060, u"SC_BAD_PACKET_SIZE."},
    {30061, u"Exit and restart windows."},
    {30062, u"SC_EOT."},
    {30063, u"SC_EOT_NODATA."},
    {30064, u"SC_FILE_IO_FAIL."},
    {30065, u"Invalid port or port is in use."},
    {30066, u"Invalid port or port is in use."},
    {30067, u"SC_ILLEGAL_BAUDRATE."},
    {30068, u"Out of memory."},
    {30069, u"SC_NAK."},
    {30070, u"SC_NO8250."},
    {30071, u"SC_OPEN_FILE_FAIL."},
    {30072, u"Could not open serial port."},
    {30073, u"SC_OVERFLOW."},
    {30074, u"SC_READ_FAIL."},
    {30075, u"SC_READ_MAXLEN."},
    {30076, u"Bad connection to PMU or wrong serial port selected."},
    {30077, u"SC_RX_BUFFER_EMPTY."},
    {30078, u"SC_TX_BUFFER_FULL."},
    {30080, u"User interrupt: Message may still be delivered."},
    {30081, u"Error writing to serial port."},
    {30082, u"Protocol error reading message from PMU."},
    {30083, u"Protocol error sending message to PMU."},
    {30084, u"SC_PORT_NOT_CONNECTED."},
};

}  // namespace

const OLECHAR* LibraryErrorText(int32_t code) {
  // The range is tested before the cast, so a value such as -40000 gives null instead of being
  // narrowed to a status it does not stand for.
  return code < 0 && code >= INT16_MIN ? ZelStatusText(static_cast<ZelStatus>(code)) : nullptr;
}

const OLECHAR* PmuErrorText(int64_t code) {
  // The binary search needs ascending codes; a row added out of order could hide others. The
  // comparison is made in 64 bits, so a wide value cannot be cut down to a code in the table.
  auto it = std::lower_bound(std::begin(kPmuTexts), std::end(kPmuTexts), code,
                             [](const PmuText& t, int64_t c) { return t.code < c; });
  // The search stops at the first code not below the wanted one, so equality is checked too: 30010
  // lands on the row of 30020 and gives null. 30085 runs to the end, which must be ruled out
  // before the row is read.
  return it != std::end(kPmuTexts) && it->code == code ? it->text : nullptr;
}

HRESULT ErrorToHresult(int32_t code) {
  if (code >= 0) return S_OK;
  // Tested ahead of the text lookup, so that a cancel is recorded as E_ABORT and not as a
  // FACILITY_ITF code.
  if (code == ZEL_USER_CANCEL) {
    RecordError(E_ABORT, u"User cancel");
  } else if (const OLECHAR* text = LibraryErrorText(code)) {
    RecordError(ItfHresult(code), text);
  } else {
    RecordError(E_FAIL, u"No response.");
  }
  return E_FAIL;
}

HRESULT PmuErrorToHresult(int64_t code) {
  // Unlike in ErrorToHresult, 0 is no success here: it has no row in the table and is recorded as
  // "Failed."
  if (code == PAGER_OK) return S_OK;
  if (const OLECHAR* text = PmuErrorText(code)) {
    // The cast loses nothing, because a text was found only for a code equal to a 32-bit table
    // entry. 30001 is recorded as 0x80047531.
    RecordError(ItfHresult(static_cast<int32_t>(code)), text);
  } else {
    RecordError(E_FAIL, u"Failed.");
  }
  return E_FAIL;
}
