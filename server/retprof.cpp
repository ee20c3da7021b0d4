/*
 * Reads the subscriber's security code from the service into a profile and writes a profile's
 * changed entries back. Both operations begin on the network, open the link, queue one request,
 * wait for the answer and close; the retrieve also parses the answer before the close. They reach
 * the entries through the _IProfile and _IProfEntry interfaces, and an entry's dirty flag decides
 * whether it is considered for sending.
 */
#include "retprof.h"

#include <string>

#include "comref.h"
#include "connection.h"
#include "convert.h"
#include "send.h"
#include "statusmap.h"

namespace {

constexpr INT kSecurityGroup = 1;

}  // namespace

// Asks for a single field, the security code of the session's user, so a retrieve brings no other
// parameter into the profile.
HRESULT BuildProfileRequest(cZelSession* session) {
  if (!session) return Recorded(E_INVALIDARG);
  cZelGetProfileRecord record;
  if (ZelStatus s = record.SetSubscriberId(session->GetUserName()); s < 0) return ErrorToHresult(s);
  if (ZelStatus s = record.AddFieldRequest(kZelParamSecurityCode); s < 0) return ErrorToHresult(s);
  return QueueRecord(session, record);
}

HRESULT ParseProfileResponse(cZelSession* session, _IProfile* profile) {
  if (!session || !profile) return Recorded(E_INVALIDARG);
  auto* record = session->QueueCount() > 0 ? dynamic_cast<cZelGetProfileRecord*>(session->QueueItem(0)) : nullptr;
  if (!record) return Recorded(E_FAIL);
  for (int16_t i = 0; i < record->GetAnswerCount(); ++i) {
    if (record->GetFieldGroup(i) != kSecurityGroup || record->GetFieldParamId(i) != kZelParamSecurityCode) continue;
    zel::Variant value;
    // The value keeps the type the service gave it, though get_SecurityCode of the profile accepts
    // the text form alone.
    switch (record->GetFieldKind(i)) {
      case ZEL_VALUE_TEXT: {
        // Sized from the text itself, however long the service made it.
        const char* text = record->GetFieldString(i);
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(AnsiToWide(text ? text : ""));
        if (!value.bstrVal) return Recorded(E_OUTOFMEMORY);
        break;
      }
      case ZEL_VALUE_INT:
      case ZEL_VALUE_INT4:
        value.vt = VT_I4;
        value.lVal = record->GetFieldInt(i);
        break;
      case ZEL_VALUE_BOOL:
        value.vt = VT_BOOL;
        value.boolVal = record->GetFieldBool(i) ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      // This continue belongs to the loop, not the switch: an answer of another kind is passed
      // over and adds no entry.
      default: continue;
    }
    Ref<IDispatch> entry;
    HRESULT hr = Recorded(profile->Add(kSecurityGroup, kZelParamSecurityCode, value, entry.out()));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT SetProfileValue(cZelSetProfileRecord& record, int32_t paramId, const VARIANT& value) {
  ZelStatus s = 0;
  const auto id = static_cast<uint32_t>(paramId);
  switch (value.vt) {
    case VT_I2: s = record.AddIntField(id, value.iVal); break;
    case VT_I4: s = record.AddIntField(id, value.lVal); break;
    case VT_BSTR: {
      std::string text = value.bstrVal ? WideToAnsi(value.bstrVal) : "";
      s = record.AddStringField(id, text.c_str());
      break;
    }
    // VARIANT_TRUE is -1, so its low byte goes out as 255; VARIANT_FALSE goes out as 0.
    case VT_BOOL: s = record.AddBoolField(id, static_cast<uint8_t>(value.boolVal & 0xFF)); break;
    // Reported as success, so one such entry does not stop the others from being sent.
    default: return S_OK;
  }
  return s < 0 ? ErrorToHresult(s) : S_OK;
}

HRESULT BuildProfileUpdate(cZelSession* session, _IProfile* profile) {
  if (!session || !profile) return Recorded(E_INVALIDARG);
  cZelSetProfileRecord record;
  LONG count = 0;
  HRESULT hr = Recorded(profile->get_Count(&count));
  if (FAILED(hr)) return hr;
  // The collection's items are numbered from 1, so count itself is a valid index.
  for (LONG i = 1; i <= count; ++i) {
    Ref<IDispatch> item;
    if (FAILED(hr = Recorded(profile->get_Item(i, item.out())))) return hr;
    Ref<_IProfEntry> entry;
    if (FAILED(hr = QueryRef(item.get(), IID__IProfEntry, entry))) return hr;
    VARIANT_BOOL dirty = VARIANT_FALSE;
    if (FAILED(hr = Recorded(entry->get_Dirty(&dirty)))) return hr;
    if (!dirty) continue;
    INT group = 0, paramId = 0;
    if (FAILED(hr = Recorded(entry->get_Group(&group)))) return hr;
    if (FAILED(hr = Recorded(entry->get_ParamID(&paramId)))) return hr;
    zel::Variant value;
    if (FAILED(hr = Recorded(entry->get_Value(&value)))) return hr;
    // SetProfileValue takes a parameter number without a group. An entry of another group has to
    // be dropped here, or its number would be taken for one of this group.
    if (group != kSecurityGroup) continue;
    if (FAILED(hr = SetProfileValue(record, paramId, value))) return hr;
  }
  // When no entry qualifies, the record is still queued, without fields, and the service is asked
  // all the same.
  return QueueRecord(session, record);
}

HRESULT RetrieveProfile(_IProfile* profile) {
  if (!profile) return Recorded(E_INVALIDARG);
  NetworkOperation op;
  HRESULT hr = BeginOnNetwork(op);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = op.Open())) return hr;
  if (FAILED(hr = BuildProfileRequest(op.Session()))) return hr;
  if (FAILED(hr = Answered(op.Session()))) return hr;
  // Parsed while the link is still open. A close that fails afterwards makes the retrieve fail
  // although the entries are already in the profile.
  if (FAILED(hr = ParseProfileResponse(op.Session(), profile))) return hr;
  return op.Close();
}

HRESULT UpdateProfile(_IProfile* profile) {
  if (!profile) return Recorded(E_INVALIDARG);
  NetworkOperation op;
  HRESULT hr = BeginOnNetwork(op);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = op.Open())) return hr;
  if (FAILED(hr = BuildProfileUpdate(op.Session(), profile))) return hr;
  if (FAILED(hr = Answered(op.Session()))) return hr;
  return op.Close();
}
