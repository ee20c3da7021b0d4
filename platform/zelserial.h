// Serial ports on POSIX terminals: "COMn" names, exclusive raw opening, queues, line signals, and reads
// and writes whose time-outs run on the replaceable tick.
#pragma once
#include <cstdint>
#include <string>

namespace zel {

// The registry key whose string values map device paths to port names ("/dev/pts/7"="COM3"), below
// HKEY_LOCAL_MACHINE.
inline constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// The device of "COMn": the path whose value under the map holds that name (case-insensitive), else
// /dev/ttyS(n-1). Empty for a number below 1.
std::string SerialDevicePath(int number);

// Opens a terminal for reading and writing, non-blocking, for this process alone (a second open of the
// same device fails with EBUSY), as a raw line: the speed (0: 9600), 8 data bits, no parity, 1 stop bit,
// no parity check, CTS output flow control with RTS handshake, no XON/XOFF, DTR raised. A device that
// is not a terminal is refused (ENOTTY). -1 with errno on failure.
int SerialOpen(const std::string& path, uint32_t speed);
// Applies those line settings to a terminal opened elsewhere.
bool SerialConfigure(int fd, uint32_t speed);
// Drops DTR and closes; -1 when the close failed.
int SerialClose(int fd);

// Read time-outs: at most intervalMs between two bytes, at most perByteMs x wanted + constantMs in all.
struct SerialTimeouts {
  uint32_t intervalMs = 10;
  uint32_t perByteMs = 10;
  uint32_t constantMs = 100;
};
// Reads up to wanted bytes: what is queued at once when something is; otherwise waits for the first
// byte and then for more until wanted, an interval of silence or the total. Bytes read (0 on time-out),
// -1 on failure.
int32_t SerialRead(int fd, void* buffer, int32_t wanted, const SerialTimeouts& timeouts);
// Writes what the driver takes, waiting up to waitMs for room. Bytes written, -1 on failure.
int32_t SerialWrite(int fd, const void* data, int32_t length, uint32_t waitMs);

// Bytes waiting in the input or output queue, -1 on failure.
int32_t SerialInputQueued(int fd);
int32_t SerialOutputQueued(int fd);
// Discards both queues.
bool SerialPurge(int fd);

// The output speed in force, -1 on failure.
int32_t SerialSpeed(int fd);
// Any positive speed, also one without a standard constant (28800, 14400).
bool SerialSetSpeed(int fd, uint32_t speed);
// XON/XOFF in both directions, and CTS output flow control with RTS handshake.
bool SerialSetFlowControl(int fd, bool xonXoff, bool cts);

// 1 with the carrier present, 0 without, -1 on failure. A device without modem lines (a
// pseudo-terminal) answers from the signal table: no entry means carrier present.
int SerialCarrier(int fd);
bool SerialSetDtr(int fd, bool on);
bool SerialSetBreak(int fd, bool on);

// Text that may go into an AT command: at most 127 characters and no control characters; a dial string
// (which must not be empty) holds no ';' either, which would make the modem run further commands.
bool IsSafeModemText(const std::string& text, bool dialString);

// Sleeps until ms have passed on the replaceable tick.
void SleepTicks(uint32_t ms);

// What a device without modem lines shows, kept per device so that every descriptor of it agrees.
// Fixtures set the carrier; DTR and breaks are recorded as the port changes them.
struct LineSignals {
  bool carrier = true;
  bool dtr = false;
  bool breakOn = false;
  int breaks = 0;     // breaks started
  int dtrDrops = 0;   // DTR lowered (also by a close)
};
// The device is named by path; false when it cannot be found.
bool SetLineCarrier(const std::string& path, bool on);
LineSignals GetLineSignals(const std::string& path);
// Forgets the device's entry.
void ClearLineSignals(const std::string& path);

}  // namespace zel
