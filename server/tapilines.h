// The TAPI line object of a device: listing the telephony lines, finding one by its permanent
// identifier, and reading, writing and editing a line's configuration. Each records its failures.
#pragma once
#include <cstdint>

#include "zelcom.h"

class cZelTapi;

// Both build a line object; no lines at all still counts as success.
HRESULT CreateTapiLines(cZelTapi** lines);
HRESULT InitTapiLines(cZelTapi** lines);
void FreeTapiLines(cZelTapi** lines);
HRESULT GetLineCount(cZelTapi* lines, LONG* count);
HRESULT GetLineDesc(cZelTapi* lines, LONG line, BSTR* name);
HRESULT GetLineId(cZelTapi* lines, LONG line, LONG* id);
HRESULT FindTapiLine(cZelTapi* lines, LONG id, LONG* index);
// The caller owns *buffer (delete[]) on success.
HRESULT GetLineConfig(cZelTapi* lines, LONG line, uint8_t** buffer, uint32_t* size);
HRESULT SetLineConfig(cZelTapi* lines, LONG line, const uint8_t* data, LONG size);
// Shows the line's configuration dialog and writes back what it leaves in the buffer.
HRESULT EditLineConfig(cZelTapi* lines, LONG line, uint32_t window);
