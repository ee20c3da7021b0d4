// The profile operations: the security code read from the service into a profile, and a profile's
// changed entries written back.
#pragma once
#include "engineitf.h"
#include "ops/zelprofile.h"
#include "engine/zelsession.h"

HRESULT RetrieveProfile(_IProfile* profile);
HRESULT UpdateProfile(_IProfile* profile);

HRESULT BuildProfileRequest(cZelSession* session);
HRESULT ParseProfileResponse(cZelSession* session, _IProfile* profile);
HRESULT BuildProfileUpdate(cZelSession* session, _IProfile* profile);
// Adds value under paramId by its type; types without a wire form are left out.
HRESULT SetProfileValue(cZelSetProfileRecord& record, int32_t paramId, const VARIANT& value);
