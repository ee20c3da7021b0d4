// The mailbox operations: retrieve, wait for new messages, state update and delete, and the request
// building and answer reading they share.
#pragma once
#include <cstdint>

#include "engineitf.h"
#include "ops/zelretrieve.h"
#include "engine/zelsession.h"

// The wait interval in seconds, shared by every in-box; 90 when the module is loaded.
int32_t WaitInterval();
void SetWaitInterval(int32_t seconds);

HRESULT RetrieveInBox(_IInBox* inbox);
HRESULT RetrieveWait(_IInBox* inbox, int32_t waitSeconds, LONG* count);
HRESULT UpdateInMessageState(_IInMessage* message, bool last);
HRESULT DeleteInMessage(_IInMessage* message);

HRESULT BuildRetrieveRequest(cZelSession* session, _IInBox* inbox);
HRESULT BuildStateRequest(cZelSession* session, _IInMessage* message);
HRESULT BuildDeleteRequest(cZelSession* session, _IInMessage* message);
// Appends one in-message per answer message of record, or of the session's first queued request when
// record is null.
HRESULT ParseInBoxResponse(cZelSession* session, _IInBox* inbox, cZelRetrieveRecord* record);
HRESULT SetFromAddress(const cZelMessageEx& message, _IInMessage* inMessage);
HRESULT MakeResponseArray(const cZelMessageEx& message, VARIANT* out);
