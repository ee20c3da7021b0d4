// The profile sections, entries and defaults the engine commands read.
#pragma once
#include <QString>

#include "data/profile.h"

namespace engine_settings {

// The store's name is made from the PIN, so the data layer holds these two.
inline const QString& kSubscriber = kSectionSubscriber;
inline const QString& kPin = kEntryPin;
inline const QString kPinType = QStringLiteral("PinType");
inline const QString kSecurityCode = QStringLiteral("SecurityCode");
inline const QString kSenderID = QStringLiteral("SenderID");
inline const QString kTimeZone = QStringLiteral("TimeZone");
inline const QString kDefaultTimeZone = QStringLiteral("TZ=CST6CDT");

inline const QString kCommunication = QStringLiteral("Communication");
inline const QString kType = QStringLiteral("Type");
inline const QString kIpHost = QStringLiteral("IP Host");
inline const QString kIpPort = QStringLiteral("IP Port");
inline const QString kBaudRate = QStringLiteral("BaudRate");
inline const QString kPhoneNumber = QStringLiteral("PhoneNumber");
inline const QString kTapiLine = QStringLiteral("TAPI Line");
// The service's host and dial-in number when none is set.
inline const QString kDefaultIpHost = QStringLiteral("127.0.0.1");
inline const QString kDefaultPhoneNumber = QStringLiteral("18005550100");
constexpr int32_t kDefaultIpPort = 2502;
constexpr int32_t kDefaultBaudRate = 9600;
constexpr int32_t kDeviceSocket = 4;
constexpr int32_t kDeviceTapi = 5;

inline const QString kRetrieval = QStringLiteral("Retrieval");
inline const QString kNew = QStringLiteral("New");
inline const QString kFiled = QStringLiteral("Filed");
inline const QString kHeld = QStringLiteral("Held");
inline const QString kHours = QStringLiteral("Hours");

}  // namespace engine_settings
