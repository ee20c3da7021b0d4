// The generic dispatcher: answers IDispatch for an automation object from the engine's type library.
#pragma once
#include "zelcom.h"
#include "zeltypelib.h"

// Creates a dispatcher for the dual interface iid of owner (owner's non-delegating IUnknown); *out gets
// the dispatcher's own IUnknown with one reference. Its IDispatch face counts on the owner.
HRESULT CreateDispatcher(REFGUID libid, REFIID iid, void* dual, IUnknown* owner, IUnknown** out);
