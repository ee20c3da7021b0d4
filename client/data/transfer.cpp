/*
 * Moves message records between the folder lists and the bytes that clipboard and drag data carry.
 * Paste and drop both end in Insert, which parses the whole record list before it takes the
 * folder's lock, so refused data leave the list untouched. IntakeOf decides which folder takes
 * which format with which effect; DragEffect and DropRecords both ask it, so the effect offered
 * and the drop accepted agree. Copying goes the other way, from records to archive bytes plus
 * plain text.
 */
#include "data/transfer.h"

#include <mutex>

#include <QMimeData>

#include "data/archive.h"
#include "data/inmessage.h"
#include "data/messagestore.h"
#include "data/outmessage.h"

namespace {

// What a folder takes from the formats offered: the format read, the record classes and the drop effects.
struct Intake {
  QString format;
  ClassSet classes = 0;
  Qt::DropActions effects;
};

// When both formats are offered, Deleted Items reads OutMessage and ignores the other. It allows
// both record classes under either format, while the OutBox and InBox admit just their own. An
// empty format in the result means the folder takes nothing.
Intake IntakeOf(Folder target, const QMimeData& data) {
  constexpr ClassSet either = kClassOutMessage | kClassInMessage;
  const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;
  const bool out = data.hasFormat(kOutMessageFormat);
  const bool in = data.hasFormat(kInMessageFormat);
  switch (target) {
    case Folder::DeletedItems:
      if (out) return {kOutMessageFormat, either, Qt::MoveAction};
      if (in) return {kInMessageFormat, either, Qt::MoveAction};
      break;
    case Folder::OutBox:
      if (out) return {kOutMessageFormat, kClassOutMessage, copyOrMove};
      break;
    case Folder::InBox:
      if (in) return {kInMessageFormat, kClassInMessage, copyOrMove};
      break;
    case Folder::SentItems:
    case Folder::None:
      break;
  }
  return {};
}

// Folder::None also yields the Deleted Items lock, because a reference must be returned; ListOf
// gives null for it, so Insert adds nothing.
std::recursive_mutex& LockOf(Folder target) {
  switch (target) {
    case Folder::OutBox: return CTolvarDoc::OutBoxLock();
    case Folder::InBox: return CTolvarDoc::InBoxLock();
    case Folder::SentItems: return CTolvarDoc::SentItemsLock();
    case Folder::DeletedItems:
    case Folder::None: break;
  }
  return CTolvarDoc::DeletedItemsLock();
}

CObList* ListOf(CTolvarDoc& doc, Folder target) {
  switch (target) {
    case Folder::OutBox: return doc.GetOutBox();
    case Folder::InBox: return doc.GetInBox();
    case Folder::SentItems: return doc.GetSentItems();
    case Folder::DeletedItems: return doc.GetDeletedItems();
    case Folder::None: break;
  }
  return nullptr;
}

// Reads the format's records and, under the list's lock, puts each at the head of the folder's list; the
// document is marked modified after each.
TransferResult Insert(CTolvarDoc& doc, Folder target, const QMimeData& data, const QString& format, ClassSet classes) {
  const QByteArray bytes = data.data(format);
  RecordListRead read = ReadRecordList(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), classes);
  if (!read.records) return {false, 0, read.error};
  // Reading succeeded, so done is true from here on, even if the list holds no records and added
  // stays 0.
  TransferResult result{true, 0, {}};
  std::lock_guard guard(LockOf(target));
  CObList* list = ListOf(doc, target);
  if (!list) return result;
  // Adding each record at the head reverses their order: A, B, C read from the data end up as C,
  // B, A in front of the older records.
  for (auto& record : *read.records) {
    list->AddHead(std::move(record));
    doc.SetModifiedFlag();
    ++result.added;
  }
  return result;
}

}  // namespace

std::string WriteRecordList(const std::vector<const CObject*>& records) {
  ArchiveWriter ar;
  ar.WriteCount(records.size());
  for (const CObject* record : records) ar.WriteObject(record);
  return ar.Take();
}

RecordListRead ReadRecordList(std::string_view bytes, ClassSet allowed) {
  if (bytes.size() > kMaxTransferBytes) return {nullptr, QStringLiteral("The message data are too large.")};
  // An ArchiveError partway through discards the records read so far with the local list, so the
  // caller gets the complete list or none.
  try {
    ArchiveReader ar(bytes);
    auto records = std::make_unique<CObList>();
    const size_t n = ar.ReadCount(2);
    // An object that comes back null is skipped, so the list can be shorter than the count.
    for (size_t i = 0; i < n; ++i)
      if (auto record = ar.ReadObject(allowed)) records->AddTail(std::move(record));
    // Bytes after the list are left alone: a clipboard block may be larger than its archive.
    return {std::move(records), {}};
  } catch (const ArchiveError& e) {
    return {nullptr, QStringLiteral("The message data cannot be read: %1.").arg(QString::fromStdString(e.what()))};
  }
}

// In Deleted Items an empty selection passes the loop and gives true; CopyData then returns null
// for it.
bool CopyEnabled(Folder view, const std::vector<const CObject*>& selected) {
  switch (view) {
    case Folder::OutBox:
    case Folder::SentItems: return !selected.empty();
    case Folder::DeletedItems:
      for (const CObject* record : selected)
        if (dynamic_cast<const CInMessage*>(record)) return false;
      return true;
    case Folder::InBox:
    case Folder::None: break;
  }
  return false;
}

// Sent Items puts a line break between records, other views after each one: records A and B give
// "A CR LF B" there and "A CR LF B CR LF" elsewhere.
std::unique_ptr<QMimeData> CopyData(Folder view, const std::vector<const COutMessage*>& records) {
  if (records.empty()) return nullptr;
  const bool separated = view == Folder::SentItems;
  QString text;
  for (size_t i = 0; i < records.size(); ++i) {
    text += records[i]->ToMultiLineText();
    if (!separated || i + 1 < records.size()) text += u"\r\n";
  }
  const std::string bytes = WriteRecordList(std::vector<const CObject*>(records.begin(), records.end()));
  auto data = std::make_unique<QMimeData>();
  data->setText(text);
  data->setData(kOutMessageFormat, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return data;
}

bool PasteEnabled(const QMimeData* data, bool engineBusy) {
  return !engineBusy && data && data->hasFormat(kOutMessageFormat);
}

TransferResult PasteRecords(CTolvarDoc& doc, const QMimeData& data, bool engineBusy) {
  // A refusal here leaves the error empty, unlike unreadable data, whose error text says why.
  if (!PasteEnabled(&data, engineBusy)) return {};
  TransferResult result = Insert(doc, Folder::OutBox, data, kOutMessageFormat, kClassOutMessage);
  // Insert has released the list's lock by now; the null sender leaves no view out of the update.
  if (result.done) doc.UpdateAllViews(nullptr, 0);
  return result;
}

Qt::DropAction DragEffect(Folder target, const QMimeData& data, Qt::KeyboardModifiers keys, bool engineBusy) {
  if (engineBusy) return Qt::IgnoreAction;
  const Intake intake = IntakeOf(target, data);
  if (intake.format.isEmpty()) return Qt::IgnoreAction;
  // Ctrl counts just where the folder permits copying, so over Deleted Items it still gives a
  // move.
  if ((keys & Qt::ControlModifier) && intake.effects.testFlag(Qt::CopyAction)) return Qt::CopyAction;
  return Qt::MoveAction;
}

TransferResult DropRecords(CTolvarDoc& doc, Folder target, const QMimeData& data, Qt::DropAction effect,
                           bool engineBusy, void* sender) {
  if (engineBusy) return {};
  TransferResult result;
  const Intake intake = IntakeOf(target, data);
  // The effect comes from the caller, so it is checked again against what the folder permits; a
  // copy dropped on Deleted Items inserts nothing.
  if (!intake.format.isEmpty() && intake.effects.testFlag(effect))
    result = Insert(doc, target, data, intake.format, intake.classes);
  doc.UpdateAllViews(sender, 0);
  return result;
}
