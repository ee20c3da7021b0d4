/*
 * Keeps the security code in one profile entry, sealing it on the way in and opening it on the way
 * out.
 */
#include "engine/securitycode.h"

#include "data/profile.h"
#include "engine/enginesettings.h"
#include "zelprotect.h"

namespace s = engine_settings;

QString ReadSecurityCode(Profile& profile) {
  const QString stored = profile.GetString(s::kSubscriber, s::kSecurityCode, QString());
  const auto plain = zel::UnprotectUserData(stored.toStdString());
  return plain ? QString::fromStdString(*plain) : QString();
}

bool WriteSecurityCode(Profile& profile, const QString& code) {
  const std::string sealed = zel::ProtectUserData(code.toStdString());
  // An empty seal skips the write, so the value stored earlier stays.
  return !sealed.empty() && profile.WriteString(s::kSubscriber, s::kSecurityCode, QString::fromStdString(sealed));
}
