// The program's start-up and exit: one copy per user, the engine registered, the time zone applied, the
// last store reopened and the main window shown.
#pragma once
#include <memory>

#include <QString>
#include <QStringList>

#include "zelmodule.h"

class CMainFrame;
class CSingleInstance;
class CommandRouter;
class DocTemplate;
class StoreDocument;
class WidgetSeams;

struct StartupOptions {
  QStringList arguments;  // the command line without the program's name
  QString engineDir;      // the folder kelmin32.so is loaded from (the program's own)
  QString runtimeDir;     // the user's own folder for the single-instance lock and socket
  int answerWaitMs = 5000;
};

class CTolvarApp {
 public:
  explicit CTolvarApp(StartupOptions options);
  ~CTolvarApp();

  // Runs the start-up steps. False: the program ends with ExitCode() and no window.
  bool InitInstance();
  int ExitCode() const { return m_ExitCode; }
  // Frees the engine.
  void ExitInstance();

  HMODULE Engine() const { return m_Engine; }
  CMainFrame* MainFrame() const { return m_Frame.get(); }
  StoreDocument& Document() const { return *m_Doc; }
  DocTemplate& Template() const { return *m_Template; }
  CommandRouter& Router() const { return *m_Router; }
  WidgetSeams& Seams() const { return *m_Seams; }

  // Puts a "TZ=..." setting into the environment and re-reads it; anything else is ignored (false).
  static bool ApplyTimeZone(const QString& setting);
  // /Embedding and /Automation (either prefix, any case).
  static bool IsEmbeddingStart(const QStringList& arguments);

 private:
  bool Fail(int code);
  void LoadEngine();

  StartupOptions m_Options;
  int m_ExitCode = 0;
  HMODULE m_Engine = nullptr;
  std::unique_ptr<CSingleInstance> m_Instance;
  std::unique_ptr<CommandRouter> m_Router;
  std::unique_ptr<WidgetSeams> m_Seams;
  std::unique_ptr<StoreDocument> m_Doc;
  std::unique_ptr<DocTemplate> m_Template;
  std::unique_ptr<CMainFrame> m_Frame;
};
