// The send operation: one out-message submitted to the service, its confirmation read back, and the
// service's refusals turned into their texts.
#pragma once
#include <cstdint>

#include "engineitf.h"
#include "engine/zelsession.h"

HRESULT SendOutMessage(_IOutMessage* message);
HRESULT BuildSendRequest(_ITolvar* root, _IOutMessage* message, cZelSession* session);
HRESULT ProcessSendResult(int16_t index, cZelSession* session, _IOutMessage* message);
// S_OK when the record at index was answered with result code 0; otherwise the refusal's text is sent as
// a progress text and recorded with E_FAIL.
HRESULT CheckResultError(int16_t index, cZelSession* session);
// Runs the queued request and fails when the service refused it.
HRESULT Answered(cZelSession* session);
