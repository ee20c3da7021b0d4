// The numeric ids of the program's commands, as its menus, keys and tool bars send them.
#pragma once

namespace cmd {

enum : int {
  Escape = 32768,
  NewPage = 32771,
  SendNow = 32773,
  RetrieveNow = 32776,
  Delete = 32783,
  Options = 32784,
  AddressBook = 32787,
  Refresh = 32790,
  MessageStatus = 32791,
  Reply = 32801,
  Print = 32804,
  FileNew = 57600,
  FileOpen = 57601,
  FileSave = 57603,
  PrintSetup = 57606,
  Copy = 57634,
  Cut = 57635,
  Paste = 57637,
  Undo = 57643,
  About = 57664,
  Exit = 57665,
  HelpContents = 57667,
  Help = 57670,
  NextPane = 57680,
  PrevPane = 57681,
};

}  // namespace cmd
