// The get and put of the engine's string properties.
#pragma once
#include "zelcom.h"

// Hands out a new copy of the stored text, or a null BSTR when none is stored.
HRESULT GetBstrProperty(const zel::Bstr& stored, BSTR* out);
// Stores a copy of value; a null or zero-length value leaves none stored.
HRESULT PutBstrProperty(zel::Bstr& stored, BSTR value);
