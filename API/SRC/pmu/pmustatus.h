// Status codes of the pager-unit functions; their texts live with the engine's status table.
#pragma once
#include <cstdint>

using PmuStatus = uint32_t;

// Result numbers by which the pager-unit functions tell their caller how a call ended; success is
// 30000 and not zero, so a result has to be compared with PAGER_OK and never tested as true or
// false.
inline constexpr PmuStatus PAGER_OK = 30000;
inline constexpr PmuStatus PMU_UNAVAILABLE = 30001;
inline constexpr PmuStatus PMU_FUNCTION_NOT_AVAIL = 30002;
inline constexpr PmuStatus PMU_NO_MESSAGES = 30003;
inline constexpr PmuStatus PMU_OUT_OF_MEMORY = 30005;
inline constexpr PmuStatus PMU_OUT_OF_RANGE_OR_BATTERY = 30006;
// Also the result when the wait for a part reaches its 360 s limit, so it says nothing about
// whether the part went out.
inline constexpr PmuStatus PMU_NO_OUTCOME = 30007;
inline constexpr PmuStatus PMU_INVALID_PARM = 30008;
inline constexpr PmuStatus PMU_ACK_TIME_EXPIRED = 30021;
inline constexpr PmuStatus PMU_LENGTH_INVALID = 30033;
inline constexpr PmuStatus PMU_BUSY = 30040;
inline constexpr PmuStatus PMU_STATUS_FAIL = 30044;
inline constexpr PmuStatus PMU_TRANSMITTER_OFF = 30046;
inline constexpr PmuStatus PMU_BAD_ANSWER = 30047;
inline constexpr PmuStatus PMU_NOT_IN_RANGE = 30056;
inline constexpr PmuStatus PMU_PORT_IN_USE = 30065;
inline constexpr PmuStatus PMU_INVALID_PORT = 30066;
inline constexpr PmuStatus PMU_READ_FAIL = 30074;
inline constexpr PmuStatus PMU_NO_BYTE = 30076;
inline constexpr PmuStatus PMU_USER_INTERRUPT = 30080;
// As with the other codes, the value fits the 16-bit status field of a message.
inline constexpr PmuStatus PMU_WRITE_FAIL = 30081;
inline constexpr PmuStatus PMU_READ_PROTOCOL = 30082;
inline constexpr PmuStatus PMU_PORT_NOT_CONNECTED = 30084;
