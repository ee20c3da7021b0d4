// Lookups of an out-message's addresses, for operations that walk its recipients.
#pragma once
#include "engineitf.h"

// The out-message's Addresses collection as _IAddresses, with one reference.
HRESULT GetAddresses(_IOutMessage* message, _IAddresses** out);
// The address at the 1-based index as _IAddress, with one reference; an index outside the collection fails.
HRESULT GetAddressItem(LONG index, _IAddresses* addresses, _IAddress** out);
