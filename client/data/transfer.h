// Message records on the clipboard and in drag and drop: the record formats, the text form, and which folder
// takes what.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <Qt>

#include "data/cobject.h"

class COutMessage;
class CTolvarDoc;
class QMimeData;

inline const QString kOutMessageFormat = QStringLiteral("OutMessage");
inline const QString kInMessageFormat = QStringLiteral("InMessage");
// Record data from other programs larger than this are refused unread.
constexpr size_t kMaxTransferBytes = size_t{64} << 20;

// The folders of the frame and its tree, by their index there.
enum class Folder : int { OutBox = 0, InBox = 1, SentItems = 2, DeletedItems = 3, None = 4 };

// A record list as the formats hold it: the count, then each record as an archived object.
std::string WriteRecordList(const std::vector<const CObject*>& records);

struct RecordListRead {
  std::unique_ptr<CObList> records;  // null when the data were refused
  QString error;
};
// Reads a record list whose records are all of the classes allowed; nothing else is created.
RecordListRead ReadRecordList(std::string_view bytes, ClassSet allowed);

// Copy in the OutBox and Sent Items needs a selection; in Deleted Items no selected received message.
bool CopyEnabled(Folder view, const std::vector<const CObject*>& selected);
// The clipboard data for the view's records in row order: "OutMessage" and the text form; null for none.
std::unique_ptr<QMimeData> CopyData(Folder view, const std::vector<const COutMessage*>& records);

struct TransferResult {
  bool done = false;  // records were read (a drop reports this to its source)
  size_t added = 0;   // records now at the head of the target list
  QString error;      // why the data were refused, for the error box
};

// Paste into the OutBox takes "OutMessage" data only, never while an engine command runs.
bool PasteEnabled(const QMimeData* data, bool engineBusy);
TransferResult PasteRecords(CTolvarDoc& doc, const QMimeData& data, bool engineBusy);

// The effect a drag over the folder offers: none when the folder takes no format offered or while an engine
// command runs; Deleted Items always move, the OutBox and InBox copy with Ctrl held.
Qt::DropAction DragEffect(Folder target, const QMimeData& data, Qt::KeyboardModifiers keys, bool engineBusy);
// Reads the dropped records and puts them at the head of the folder's list. Every view but the sender is
// updated unless the drop was refused for a running engine command.
TransferResult DropRecords(CTolvarDoc& doc, Folder target, const QMimeData& data, Qt::DropAction effect,
                           bool engineBusy, void* sender);
