// The enumerator a collection's _NewEnum returns: IEnumVARIANT over the collection's live item array.
#pragma once
#include "itemarray.h"
#include "zelcom.h"

// The enumerator holds a reference on owner (the collection) and borrows its array; starts at the first item.
HRESULT CreateEnumVariant(IUnknown* owner, const ItemArray* items, IEnumVARIANT** out);
