// Helpers the operations share: lookups of an out-message's addresses and the text arrays of responses.
#pragma once
#include <span>
#include <string>

#include "engineitf.h"

// The out-message's Addresses collection as _IAddresses, with one reference.
HRESULT GetAddresses(_IOutMessage* message, _IAddresses** out);
// The address at the 1-based index as _IAddress, with one reference; an index outside the collection fails.
HRESULT GetAddressItem(LONG index, _IAddresses* addresses, _IAddress** out);

// Texts (8-bit) as a VT_ARRAY | VT_BSTR variant into out, which is cleared first; failures are recorded.
HRESULT MakeBstrArray(std::span<const std::string> texts, VARIANT* out);
