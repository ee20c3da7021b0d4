#include "engine/sendnow.h"

#include <memory>

#include "data/messagestore.h"
#include "data/outmessage.h"
#include "data/profile.h"
#include "engine/enginecommand.h"
#include "engine/engineerrors.h"
#include "engine/enginerecords.h"
#include "engine/enginesettings.h"
#include "engine/progresscallback.h"

namespace {

class SendWalk {
 public:
  SendWalk(CTolvarDoc& document, EngineUi& ui, COutMessage* only, const CPagerOutMessage& message,
           const QString& senderId)
      : document_(document), ui_(ui), only_(only), message_(message), senderId_(senderId) {}

  // Walks the OutBox from its head by index; a page that leaves the list leaves its index to the next
  // one. A user cancel ends the walk.
  void Run() {
    CObList* outBox = document_.GetOutBox();
    CObList* sentItems = document_.GetSentItems();
    if (!outBox || !sentItems) return;
    for (size_t index = 0; index < outBox->GetCount();) {
      auto* record = outBox->At<COutMessage>(index);
      if (!record || (only_ && record != only_)) {
        ++index;
        continue;
      }
      const size_t count = outBox->GetCount();
      const bool goOn = SendOne(*outBox, index, *record, *sentItems);
      if (outBox->GetCount() == count) ++index;
      if (!goOn) break;
    }
  }

 private:
  // False when the page was cancelled.
  bool SendOne(CObList& outBox, size_t index, COutMessage& record, CObList& sentItems) {
    std::unique_ptr<CObject> taken;
    QString baseText;
    bool goOn = true;
    try {
      record.ClearStatusText();
      message_.FillFrom(record);
      const _IOutMessage& m = message_.Message();
      baseText = m.GetText();
      // A reply carries the answered message's ID and no sender ID.
      const bool withSender = !senderId_.isEmpty() && record.GetMsgID().isEmpty();
      m.SetText(withSender ? baseText + QLatin1Char(' ') + senderId_ : baseText);
      m.SetSuppressClaimCheck(0);
      m.SetMsgNumber(0);
      m.Send();
      // From here the service has the page: it goes to Sent Items even when the refresh fails.
      taken = outBox.RemoveAt(outBox.begin() + index);
      UpdateFromEngine(record, m);
    } catch (const DispatchException& e) {
      record.SetStatusText(e.m_strDescription == kLimitExceededText ? kLimitExceededMessage : e.m_strDescription);
      ui_.PlaySound(kSoundExclamation);
      goOn = e.m_scError != E_ABORT;
    } catch (const std::exception&) {
      ui_.PlaySound(kSoundExclamation);
    }
    if (taken) {
      record.SetText(baseText);
      sentItems.AddHead(std::move(taken));
      record.SetFlags(record.GetFlags() | CVorData::kFlagSelected);
      document_.SetModifiedFlag();
    }
    return goOn;
  }

  CTolvarDoc& document_;
  EngineUi& ui_;
  COutMessage* only_;
  const CPagerOutMessage& message_;
  const QString senderId_;
};

}  // namespace

BOOL SendNow(CTolvarDoc& document, EngineUi& ui, COutMessage* only) {
  CPagerOutBox outBox;
  CPagerOutMessage message;
  EngineCommand command(document, ui, QStringLiteral("Sending..."));
  const QString senderId =
      AppProfile().GetString(engine_settings::kSubscriber, engine_settings::kSenderID, QString());
  command.Run(
      {&CTolvarDoc::OutBoxLock(), &CTolvarDoc::SentItemsLock()},
      [&](const _ITolvar& root) {
        outBox.Attach(root);
        message.Attach(outBox.OutBox());
      },
      [&] { SendWalk(document, ui, only, message, senderId).Run(); });
  return TRUE;
}
