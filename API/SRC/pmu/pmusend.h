// Making the unit transmit: the data of a message, its parts, and the wait for each part's outcome.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pmu/pmustatus.h"
#include "pmu/pmutypes.h"

inline constexpr uint32_t kPmuOutcomeWaitMs = 360000;
// The bytes the unit transmits for a message of kind -3, -9, -7 or -6; 30002 for another kind,
// 30033 for data over 65,535 bytes.
PmuStatus PmuBuildData(const PmuMessage& message, std::vector<uint8_t>& data);
// The parts data of that length go out in (a count).
uint16_t PmuPartCount(size_t length);
// Hands one part to the unit and, with wait or when it is not the last, waits for its outcome.
PmuStatus PmuSendPart(const uint8_t* data, size_t length, bool wait, int number, int count);
