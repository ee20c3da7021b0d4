// Send Now: the pages waiting in the OutBox go to the service over one connection; each page taken moves
// to the head of Sent Items with the service's number, ID and time, each refused one stays with the
// service's text as its status text.
#pragma once
#include "zeltypes.h"

class COutMessage;
class CTolvarDoc;
class EngineUi;

// Sends every page of the OutBox, or only `only` (a page already in the OutBox). Always TRUE; a second
// call while an engine command runs does nothing.
BOOL SendNow(CTolvarDoc& document, EngineUi& ui, COutMessage* only = nullptr);
