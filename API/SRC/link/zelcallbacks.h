// Process-wide callback slots: cancel poll, connection progress, protocol events, list progress.
#pragma once

using ZelCancelProc = int (*)(void* user);
using ZelProgressProc = int (*)(int event, int code, void* user);
using ZelProtocolProc = void (*)(int event, int recordType, int detail, void* user);
using ZelListProgressProc = void (*)(int event, int item, int count, void* user);

// Registration replaces the slot for the whole process; nullptr turns the callback off.
void ZelSetCancelProc(ZelCancelProc fn, void* user);
void ZelSetProgressProc(ZelProgressProc fn, void* user);
void ZelSetProtocolProc(ZelProtocolProc fn, void* user);
void ZelSetListProgressProc(ZelListProgressProc fn, void* user);

// Nonzero when the registered cancel callback asks to cancel; 0 when none is registered.
int ZelCheckCancel();
int ZelNotifyProgress(int event, int code);
void ZelNotifyProtocol(int event, int recordType, int detail);
void ZelNotifyListProgress(int event, int item, int count);

// Connection progress events.
enum ZelProgressEvent {
  ZEL_EV_INITIALISING = 1,
  ZEL_EV_DIALLING = 2,
  ZEL_EV_PORT_OPENED = 3,
  ZEL_EV_CONNECTED = 4,
  ZEL_EV_HANGING_UP = 5,
  ZEL_EV_IDLE = 6,
  ZEL_EV_FAILED = 7,
};

// Protocol and list events.
enum ZelProtocolEvent {
  ZEL_EV_REQUEST_SENT = 8,
  ZEL_EV_RESULT_RECEIVED = 9,
  ZEL_EV_ERROR_RECEIVED = 10,
  ZEL_EV_SUBMIT_PROGRESS = 13,
  ZEL_EV_RETRIEVE_PROGRESS = 14,
};
