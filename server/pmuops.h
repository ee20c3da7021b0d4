// The engine's pager-unit path: opening and closing the unit as the device's connection, sending an
// out-message through it, reading its stored messages into the in-box, replying to one of them, and
// the progress callback that reports a transmission and lets the client cancel it.
#pragma once
#include <string>

#include "engineitf.h"

HRESULT OpenPager();
// Always S_OK.
HRESULT ClosePager();
// Both run over the root's device, already taken by the caller.
HRESULT SendViaPmu(_IDevice* device, _IOutMessage* message);
HRESULT RetrieveFromPmu(_IDevice* device, _IInBox* inbox);
// Splits text at 0x1C: the first piece stays the text, the others become the responses.
HRESULT ParsePmuMessage(std::string* text, VARIANT* responses);
HRESULT SendPmuReply(_IInMessage* message, int index);
int PmuUploadProgress(int stage, int a, int b);
// Forgets what the progress callback showed (tests).
void ResetPmuUploadProgress();
