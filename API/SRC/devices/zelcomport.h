// A COM port as the serial devices use it: fixed line settings, reads and writes under the port's
// time-outs and a write limit, carrier and speed, and the hex trace of its traffic into "port.log".
#pragma once
#include <cstdint>

#include "link/zeltrace.h"
#include "zelserial.h"

struct ComPort {
  int32_t writeLimit = 0;  // most bytes allowed to wait in the output queue
  int32_t readLimit = 0;   // most bytes taken by one read
  int handle = -1;
  zel::SerialTimeouts timeouts;  // read interval 10 ms, 10 ms per byte, 100 ms constant
  PortTrace trace;
};

// Results are counts, 0 for success or -1 for failure (never status codes).
// Number 1..99; limits of 0 or less become 1,024, a speed of 0 or less 9,600.
ComPort* ComOpen(int32_t number, int32_t readLimit, int32_t writeLimit, int32_t speed);
// Null: 0.
int32_t ComClose(ComPort* port);
// Prepares port on a descriptor opened elsewhere (a telephony call's), with the settings ComOpen applies
// except the speed; the port takes the descriptor over. False when the descriptor is no terminal.
bool ComAttach(ComPort* port, int handle, int32_t readLimit, int32_t writeLimit);
// Ends what ComAttach or ComOpen set up on the record (trace, descriptor) without freeing it; a record
// without a descriptor is left alone.
int32_t ComDetach(ComPort* port);

// which nonzero: the input queue, else the output queue.
int32_t ComQueueCount(int handle, int32_t which);
int32_t ComDrain(ComPort* port, float seconds);
int32_t ComPurge(ComPort* port);
int32_t ComSetBaud(ComPort* port, int32_t speed);
// Bit 0 XON/XOFF both ways, bit 1 CTS output flow control.
int32_t ComSetFlowControl(ComPort* port, int32_t flags);
int32_t ComOutputPending(ComPort* port);
int32_t ComRead(ComPort* port, void* buffer, int32_t wanted);
int32_t ComWaitCarrier(ComPort* port, float seconds);
int32_t ComWrite(ComPort* port, const void* data, int32_t length, float seconds);
int32_t ComWriteSome(ComPort* port, const void* data, int32_t length);
// Discards input until the line has been quiet for 0.2 s (or 4,096 bytes went by).
void ComFlushInput(ComPort* port);
