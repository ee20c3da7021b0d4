// The lowest layer of the pager-unit link: the port, single bytes and the command frame. One unit per
// process; the state is process-wide and unlocked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "pmu/pmustatus.h"

// Control bytes of the link.
inline constexpr uint8_t kPmuSoh = 0x01;
inline constexpr uint8_t kPmuStx = 0x02;
inline constexpr uint8_t kPmuEot = 0x04;
inline constexpr uint8_t kPmuAck = 0x06;
inline constexpr uint8_t kPmuNak = 0x15;
inline constexpr uint8_t kPmuCan = 0x18;
inline constexpr uint8_t kPmuFrame = 0x19;
inline constexpr uint8_t kPmuArgSep = 0x20;

// Opens the selected "COMn" at 9600 8N1, DTR and RTS raised, no flow control.
PmuStatus PmuOpenPort();
PmuStatus PmuClosePort();
// 30081 when the byte could not be written.
PmuStatus PmuWriteByte(uint8_t byte);
// Up to 10 short reads: 30000 with a byte, 30076 when none came, 30074 when reading failed.
PmuStatus PmuReadByte(uint8_t* byte);
// 1 when bytes wait, 0 when none, 30084 when the port is closed.
PmuStatus PmuInputPending();
// Discards what waits (at most 4,096 bytes), noting the notification byte among it.
PmuStatus PmuDrainInput();

struct PmuArg {
  const void* data;
  uint16_t length;
};
// Pause, break, then 0x19, the two-digit code, each argument after 0x20, and 0x19; 100 ms after
// every byte but the last.
PmuStatus PmuSendCommand(const char* code, std::initializer_list<PmuArg> args = {});
// Sends a command and reads its one-byte answer: 30000 for 0x04, refused for 0x15, else 30047.
PmuStatus PmuCommandAnswer(const char* code, std::initializer_list<PmuArg> args, PmuStatus refused);

// Process-wide link state.
uint32_t PmuSelectedCom();
void PmuSelectCom(uint32_t number);
uint8_t PmuNotifyByte();
void PmuSetNotifyByte(uint8_t byte);
bool PmuNotifySeen();
void PmuClearNotifySeen();
// Closes the port and returns every value to its initial state (tests).
void PmuResetLink();
