// The telephony line layer's interface (libzeltapi.so): data-modem lines configured in the registry,
// each a Hayes modem on a serial port, driven through twelve line functions. Shared by the layer and its
// callers, which load the layer at run time and bind the functions by name.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zelmodule.h"
#include "zeltypes.h"

using HLINEAPP = uint32_t;
using HLINE = uint32_t;
using HCALL = uint32_t;
using DWORD_PTR = uintptr_t;

// Called on the thread that initialised the application, from its message pump.
using LINECALLBACK = void (*)(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR param1,
                              DWORD_PTR param2, DWORD_PTR param3);

constexpr DWORD ZEL_LINE_API_VERSION = 0x00010004;
inline constexpr const char* ZEL_LINE_LIBRARY = "libzeltapi.so";
inline constexpr const char* ZEL_LINE_DATAMODEM_CLASS = "comm/datamodem";

// Media modes, privileges.
constexpr DWORD LINEMEDIAMODE_DATAMODEM = 0x00000010;
constexpr DWORD LINECALLPRIVILEGE_NONE = 0x00000001;
constexpr DWORD LINECALLSELECT_LINE = 0x00000001;
constexpr DWORD LINECALLSELECT_ADDRESS = 0x00000002;
constexpr DWORD LINECALLSELECT_CALL = 0x00000004;

// Messages to the callback.
constexpr DWORD LINE_CALLSTATE = 2;
constexpr DWORD LINE_CLOSE = 3;
constexpr DWORD LINE_REPLY = 12;

// Call states (LINE_CALLSTATE param1); param2 carries a disconnect mode with DISCONNECTED.
constexpr DWORD LINECALLSTATE_IDLE = 0x0001;
constexpr DWORD LINECALLSTATE_DIALTONE = 0x0008;
constexpr DWORD LINECALLSTATE_DIALING = 0x0010;
constexpr DWORD LINECALLSTATE_PROCEEDING = 0x0200;
constexpr DWORD LINECALLSTATE_CONNECTED = 0x0100;
constexpr DWORD LINECALLSTATE_DISCONNECTED = 0x4000;

constexpr DWORD LINEDISCONNECTMODE_NORMAL = 0x0001;
constexpr DWORD LINEDISCONNECTMODE_UNKNOWN = 0x0002;
constexpr DWORD LINEDISCONNECTMODE_BUSY = 0x0020;
constexpr DWORD LINEDISCONNECTMODE_NOANSWER = 0x0040;
constexpr DWORD LINEDISCONNECTMODE_UNAVAIL = 0x0800;
constexpr DWORD LINEDISCONNECTMODE_NODIALTONE = 0x1000;

// Results: 0 success, a positive request identifier (lineMakeCall), or one of these.
enum : LONG {
  LINEERR_BADDEVICEID = -0x7FFFFF00,
  LINEERR_INCOMPATIBLEAPIVERSION,
  LINEERR_INVALAPPHANDLE,
  LINEERR_INVALCALLHANDLE,
  LINEERR_INVALCALLSTATE,
  LINEERR_INVALDEVICECLASS,
  LINEERR_NODEVICE,
  LINEERR_INVALLINEHANDLE,
  LINEERR_BEARERMODEUNAVAIL,
  LINEERR_INVALLINESTATE,
  LINEERR_CALLUNAVAIL,
  LINEERR_INVALMEDIAMODE,
  LINEERR_DIALBILLING,
  LINEERR_INVALPARAM,
  LINEERR_DIALDIALTONE,
  LINEERR_INVALPOINTER,
  LINEERR_DIALPROMPT,
  LINEERR_INVALRATE,
  LINEERR_DIALQUIET,
  LINEERR_NOMEM,
  LINEERR_INUSE,
  LINEERR_OPERATIONFAILED,
  LINEERR_INVALADDRESS,
  LINEERR_OPERATIONUNAVAIL,
  LINEERR_INVALADDRESSID,
  LINEERR_RATEUNAVAIL,
  LINEERR_INVALADDRESSMODE,
  LINEERR_RESOURCEUNAVAIL,
  LINEERR_INVALBEARERMODE,
  LINEERR_STRUCTURETOOSMALL,
  LINEERR_INVALCALLPARAMS,
  LINEERR_UNINITIALIZED,
  LINEERR_INVALCOUNTRYCODE,
  LINEERR_USERUSERINFOTOOBIG,
  LINEERR_ADDRESSBLOCKED,
};

// Variable-size records: a fixed part with the sizes, then data found by offset and size from the
// record's start. needed > total says the data did not fit (and was not written).
struct VARSTRING {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwStringFormat;
  DWORD dwStringSize;
  DWORD dwStringOffset;
};
static_assert(sizeof(VARSTRING) == 24);
constexpr DWORD STRINGFORMAT_ASCII = 1;
constexpr DWORD STRINGFORMAT_BINARY = 4;

// lineGetID's string part for "comm/datamodem": the descriptor, then the device path with its NUL.
struct ZelLineDeviceId {
  int32_t fd;
  char device[1];
};

struct LINEDEVCAPS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwPermanentLineID;
  DWORD dwLineNameSize;  // with its NUL
  DWORD dwLineNameOffset;
  DWORD dwStringFormat;
  DWORD dwMediaModes;
  DWORD dwMaxRate;
  DWORD dwNumAddresses;
};

struct LINETRANSLATEOUTPUT {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwDialableStringSize;  // with its NUL
  DWORD dwDialableStringOffset;
  DWORD dwCurrentCountry;
  DWORD dwDestCountry;
  DWORD dwTranslateResults;
};

struct LINECALLPARAMS {
  DWORD dwTotalSize;
  DWORD dwBearerMode;
  DWORD dwMinRate;
  DWORD dwMaxRate;
  DWORD dwMediaMode;
  DWORD dwCallParamFlags;
  DWORD dwAddressMode;
  DWORD dwAddressID;
  DWORD dwReserved[20];
};
static_assert(sizeof(LINECALLPARAMS) == 112);

struct LINEEXTENSIONID {
  DWORD dwExtensionID0, dwExtensionID1, dwExtensionID2, dwExtensionID3;
};

extern "C" {
LONG lineInitialize(HLINEAPP* app, HINSTANCE instance, LINECALLBACK callback, const char* appName, DWORD* numDevs);
LONG lineShutdown(HLINEAPP app);
LONG lineNegotiateAPIVersion(HLINEAPP app, DWORD device, DWORD lowVersion, DWORD highVersion, DWORD* version,
                             LINEEXTENSIONID* extension);
LONG lineGetDevCaps(HLINEAPP app, DWORD device, DWORD version, DWORD extVersion, LINEDEVCAPS* caps);
LONG lineOpen(HLINEAPP app, DWORD device, HLINE* line, DWORD version, DWORD extVersion, DWORD_PTR instance,
              DWORD privileges, DWORD mediaModes, const LINECALLPARAMS* params);
LONG lineClose(HLINE line);
LONG lineTranslateAddress(HLINEAPP app, DWORD device, DWORD version, const char* address, DWORD card, DWORD flags,
                          LINETRANSLATEOUTPUT* out);
LONG lineMakeCall(HLINE line, HCALL* call, const char* destination, DWORD country, const LINECALLPARAMS* params);
LONG lineGetID(HLINE line, DWORD address, HCALL call, DWORD select, VARSTRING* id, const char* deviceClass);
LONG lineGetDevConfig(DWORD device, VARSTRING* config, const char* deviceClass);
LONG lineSetDevConfig(DWORD device, const void* config, DWORD size, const char* deviceClass);
LONG lineConfigDialogEdit(DWORD device, uint32_t owner, const char* deviceClass, const void* configIn, DWORD size,
                          VARSTRING* configOut);
}
