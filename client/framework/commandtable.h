// The program's commands: menu text, shortcut keys, status prompt and tool tip of each id.
#pragma once
#include <span>

#include <QKeySequence>
#include <QList>
#include <QString>

struct CommandInfo {
  int id;
  const char* text;    // menu text with its mnemonic; the shortcut is shown by the menu itself
  const char* prompt;  // status prompt, then after a line break the tool tip; may be empty
  QList<QKeySequence> keys;
};

// Every command the program knows, each once.
std::span<const CommandInfo> CommandTable();
const CommandInfo* FindCommand(int id);
// The two halves of a prompt: the status-bar text and the tool tip (the status text when there is no break).
QString StatusPrompt(const CommandInfo& info);
QString ToolTip(const CommandInfo& info);
