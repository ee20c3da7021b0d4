/*
 * Holds the command descriptions in one constant table and looks them up by id. The prompt carries
 * two texts split by a line break, which StatusPrompt and ToolTip take apart; CommandRouter sets
 * up its actions from the result.
 */
#include "framework/commandtable.h"

#include <vector>

#include "framework/commandids.h"

namespace {

QKeySequence Key(QKeyCombination key) { return QKeySequence(key); }

const std::vector<CommandInfo>& Table() {
  using Q = Qt::Key;
  // Built on first use and not changed after that, so pointers from FindCommand and the span from
  // CommandTable stay valid. Ids must be unique, since FindCommand stops at the first match. Where
  // a row lists two keys both work, and Qt treats the first as the primary one.
  static const std::vector<CommandInfo> table = {
      {cmd::Print, "&Print...", "Print the messages\nPrint", {Key(Qt::CTRL | Q::Key_P)}},
      {cmd::PrintSetup, "P&rint Setup...", "", {}},
      {cmd::Exit, "E&xit", "", {}},
      {cmd::Cut, "Cu&t", "", {Key(Qt::CTRL | Q::Key_X), Key(Qt::SHIFT | Q::Key_Delete)}},
      {cmd::Copy, "&Copy", "", {Key(Qt::CTRL | Q::Key_C), Key(Qt::CTRL | Q::Key_Insert)}},
      {cmd::Paste, "&Paste", "", {Key(Qt::CTRL | Q::Key_V), Key(Qt::SHIFT | Q::Key_Insert)}},
      {cmd::Delete, "&Delete", "Delete messages\nDelete", {Key(Q::Key_Delete)}},
      {cmd::SendNow, "&Send Now", "Send Now\nSend Now", {}},
      {cmd::RetrieveNow, "&Retrieve Now", "Retrieve now\nRetrieve now", {}},
      {cmd::MessageStatus, "Message &Status", "Status of sent items.\nStatus of sent items.", {}},
      {cmd::Reply, "Reply", "Reply to sender\nReply to sender", {}},
      {cmd::AddressBook, "&Address Book", "Address Book\nAddress Book", {}},
      {cmd::Options, "&Options", "", {}},
      {cmd::NewPage, "&New Page", "Compose new page\nCompose page", {}},
      {cmd::HelpContents, "&Contents", "", {}},
      {cmd::About, "&About Tolvar...", "", {}},
      {cmd::FileNew, "&New", "", {Key(Qt::CTRL | Q::Key_N)}},
      {cmd::FileOpen, "&Open...", "", {Key(Qt::CTRL | Q::Key_O)}},
      {cmd::FileSave, "&Save", "", {Key(Qt::CTRL | Q::Key_S)}},
      {cmd::Refresh, "Refresh", "Refresh all views", {Key(Q::Key_F5)}},
      {cmd::Undo, "&Undo", "", {Key(Qt::CTRL | Q::Key_Z), Key(Qt::ALT | Q::Key_Backspace)}},
      {cmd::Help, "Help", "", {Key(Q::Key_F1)}},
      {cmd::NextPane, "Next Pane", "", {Key(Q::Key_F6)}},
      {cmd::PrevPane, "Previous Pane", "", {Key(Qt::SHIFT | Q::Key_F6)}},
      {cmd::Escape, "Escape", "", {Key(Q::Key_Escape)}},
  };
  return table;
}

}  // namespace

std::span<const CommandInfo> CommandTable() { return Table(); }

const CommandInfo* FindCommand(int id) {
  for (const CommandInfo& info : Table())
    if (info.id == id) return &info;
  return nullptr;
}

// For Print this gives "Print the messages"; a prompt without a break comes back whole.
QString StatusPrompt(const CommandInfo& info) { return QString::fromLatin1(info.prompt).section(u'\n', 0, 0); }

QString ToolTip(const CommandInfo& info) {
  const QString prompt = QString::fromLatin1(info.prompt);
  const qsizetype brk = prompt.indexOf(u'\n');
  // "Refresh all views" has no break and so is the tool tip too; an empty prompt gives an empty
  // tip, which makes CommandRouter fall back to the menu text.
  return brk < 0 ? prompt : prompt.mid(brk + 1);
}
