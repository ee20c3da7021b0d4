// Records for the print and transfer tests.
#pragma once
#include <memory>
#include <string>

#include <QString>
#include <gtest/gtest.h>

#include "data/address.h"
#include "data/event1.h"
#include "data/inmessage.h"
#include "data/outmessage.h"
#include "data/profile.h"
#include "testutil.h"

// Builds messages and events with fixed contents, so that tests can compare them with known bytes
// and page positions. The caller owns a returned message until it moves it into a list, while
// AddEvent gives its event to the message's list at once. Times come from kTime.
constexpr int64_t kTime = 0x5F5E1000;  // 2020-09-13 12:26:40 UTC

inline std::unique_ptr<CInMessage> InMessage(const QString& text, const QString& sender = QStringLiteral("7654321")) {
  auto m = std::make_unique<CInMessage>();
  m->SetText(text);
  m->GetSender()->SetAddress(sender);
  m->SetTime(kTime);
  return m;
}

inline std::unique_ptr<COutMessage> OutMessage(const QString& text, int32_t number = 7) {
  auto m = std::make_unique<COutMessage>();
  m->SetText(text);
  m->SetNumber(number);
  m->SetTime(kTime);
  return m;
}

inline void AddEvent(COutMessage& m, int32_t type, const QString& recipient, const QString& reply = {}) {
  auto e = std::make_unique<CEvent1>();
  e->SetType(type);
  e->SetReply(reply);
  e->GetRecipient()->SetAddress(recipient);
  // Spreads events by type: type 2 gives kTime + 120, which is 0x5F5E1078.
  e->SetTime(kTime + 60 * type);
  m.GetEvents()->AddTail(std::move(e));
}

inline std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }
inline QString Q(const std::string& s) { return QString::fromStdString(s); }
