// The delivery status operation: what became of a sent page, turned into events of the out-message.
#pragma once
#include <cstdint>

#include "engineitf.h"
#include "engine/zelsession.h"

HRESULT GetMessageStatus(_IOutMessage* message);
HRESULT BuildStatusRequest(cZelSession* session, _ITolvar* root, _IOutMessage* message);
HRESULT ParseStatusResponse(int16_t index, cZelSession* session, _ITolvar* root, _IOutMessage* message);
