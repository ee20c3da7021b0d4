/*
 * Holds one function pointer and its user value per kind of callback and routes each notification
 * through them. The slots are plain globals without a lock, so a program with several threads must
 * finish registering before another thread starts to connect, send or receive.
 */
#include "link/zelcallbacks.h"

namespace {

template <typename Fn>
struct Slot {
  Fn fn = nullptr;
  void* user = nullptr;
};

Slot<ZelCancelProc> g_cancel;
Slot<ZelProgressProc> g_progress;
Slot<ZelProtocolProc> g_protocol;
Slot<ZelListProgressProc> g_list;

}  // namespace

void ZelSetCancelProc(ZelCancelProc fn, void* user) { g_cancel = {fn, user}; }
void ZelSetProgressProc(ZelProgressProc fn, void* user) { g_progress = {fn, user}; }
void ZelSetProtocolProc(ZelProtocolProc fn, void* user) { g_protocol = {fn, user}; }
void ZelSetListProgressProc(ZelListProgressProc fn, void* user) { g_list = {fn, user}; }

// An empty slot answers 0, so wait loops that poll here run on as if nobody wanted to cancel.
int ZelCheckCancel() { return g_cancel.fn ? g_cancel.fn(g_cancel.user) : 0; }
int ZelNotifyProgress(int event, int code) { return g_progress.fn ? g_progress.fn(event, code, g_progress.user) : 0; }

void ZelNotifyProtocol(int event, int recordType, int detail) {
  if (g_protocol.fn) g_protocol.fn(event, recordType, detail, g_protocol.user);
}

void ZelNotifyListProgress(int event, int item, int count) {
  if (g_list.fn) g_list.fn(event, item, count, g_list.user);
}
