// Archive bytes derived by hand from the record layouts, shared by the client data tests.
#pragma once
#include <string>

#include "testutil.h"

inline const std::string kEmptyStore = Bytes(
    "FF FF 00 00 07 00 \"CObList\" 00 00 | 01 80 00 00 | 01 80 00 00 | 01 80 00 00 | 00 00 00 00");

// OutBox: a page to 1234567. InBox: a page with two responses. Sent Items: a page with a recipient, a reply
// address and two events. Deleted Items: an old received page. Classes and objects share one numbering:
// CObList 1, OutBox 2, COutMessage 3, page 4, CStringArray 5, CAddress 8, InBox 12, CInMessage 13,
// Sent Items 17, CEvent1 25, Deleted Items 30.
inline const std::string kFullStore = Bytes(
    "FF FF 00 00 07 00 \"CObList\" 01 00"
    "  FF FF 02 00 0B 00 \"COutMessage\" 00 00 00 10 5E 5F"
    "    FF FF 00 00 0C 00 \"CStringArray\" 00 00  01  02 \"Hi\""
    "    01 80 01 00  FF FF 02 00 08 00 \"CAddress\" 02 F4 01 00 00 00 07 \"1234567\" 01"
    "    01 80 00 00  00 00 00 00  01 80 00 00  12 00 00 00"
    "01 80 01 00"
    "  FF FF 02 00 0A 00 \"CInMessage\" 02 01 00"
    "    05 80 02 00 03 \"Yes\" 02 \"No\""
    "    08 80 02 F4 01 00 00 00 07 \"7654321\" 01"
    "    02 \"M1\" 07 \"Call me\" 07 00 00 00 03 \"Bob\" 64 10 5E 5F 02 00 00 00"
    "01 80 01 00"
    "  03 80 00 02 \"S9\" C8 10 5E 5F  05 80 00 00  01  04 \"Done\""
    "    01 80 01 00  08 80 02 F0 00 00 00 02 \"U1\" 05 \"a@b.c\" 03"
    "    01 80 01 00  08 80 02 F4 01 00 00 00 03 \"555\" 02"
    "    2A 00 00 00"
    "    01 80 02 00"
    "      FF FF 02 00 07 00 \"CEvent1\" 00 01 00  08 80 02 F4 01 00 00 00 05 \"a@b.c\" 03  2C 11 5E 5F"
    "      19 80 00 04 02 \"OK\"  08 80 02 F4 01 00 00 00 05 \"a@b.c\" 03  90 11 5E 5F"
    "    12 00 00 00"
    "01 80 01 00"
    "  0D 80 02 00 00  05 80 00 00  08 80 02 F4 01 00 00 00 03 \"111\" 01"
    "    00 03 \"Old\" 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00");

// Ann with the two-way PIN 12345, and the list Team holding 12345.
inline const std::string kTwoEntryBook = Bytes(
    "FF FF 00 00 07 00 \"CObList\" 02 00"
    "  FF FF 02 00 07 00 \"CPerson\" 00 00 00 00 00 03 \"Ann\""
    "    01 80 01 00  FF FF 02 00 08 00 \"CAddress\" 02 F4 01 00 00 00 05 \"12345\" 01"
    "  03 80 00 01 00 00 00 04 \"Team\""
    "    01 80 01 00  06 80 02 F4 01 00 00 00 05 \"12345\" 01");

