/*
 * Brings the program up in a fixed order and takes it down again. InitInstance first settles
 * whether this process may run at all, then starts OLE, loads the engine and applies the time
 * zone, and only then builds the router, seams, document, template and frame, the later ones being
 * constructed with references to the earlier. A step that stops the start goes through Fail, which
 * sets the exit code. ExitInstance must tolerate repeated calls, because main calls it and the
 * destructor calls it again.
 */
#include "app/tolvarapp.h"

#include <cstdlib>
#include <ctime>

#include <QDir>

#include "app/singleinstance.h"
#include "data/profile.h"
#include "engine/enginesettings.h"
#include "framework/commandrouter.h"
#include "framework/doctemplate.h"
#include "framework/messagebox.h"
#include "framework/storedocument.h"
#include "ui/mainframe.h"
#include "ui/uihooks.h"
#include "ui/widgetengineui.h"
#include "ui/widgetseams.h"
#include "zelcom.h"
#include "zelhooks.h"

namespace {
const QString kInstanceName = QStringLiteral("Tolvar Class");
}

CTolvarApp::CTolvarApp(StartupOptions options) : m_Options(std::move(options)) {}

CTolvarApp::~CTolvarApp() {
  // The frame was given the template and the document, and the template the document, so users are
  // destroyed before what they were given. The router and seams are declared earlier and go later,
  // with the remaining members.
  m_Frame.reset();
  m_Template.reset();
  m_Doc.reset();
  ExitInstance();
}

bool CTolvarApp::Fail(int code) {
  m_ExitCode = code;
  return false;
}

bool CTolvarApp::IsEmbeddingStart(const QStringList& arguments) {
  for (const QString& arg : arguments) {
    // The size test skips a bare "/" or "-" and keeps arg[0] from being read on an empty argument.
    if (arg.size() < 2 || (arg[0] != u'/' && arg[0] != u'-')) continue;
    const QString name = arg.mid(1);
    if (name.compare(QStringLiteral("Embedding"), Qt::CaseInsensitive) == 0 ||
        name.compare(QStringLiteral("Automation"), Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

bool CTolvarApp::ApplyTimeZone(const QString& setting) {
  if (!setting.startsWith(QStringLiteral("TZ="))) return false;
  // Position 3 is just past "TZ=", so "TZ=EST5EDT" stores "EST5EDT"; the last argument, 1,
  // replaces a value inherited from the environment.
  setenv("TZ", setting.mid(3).toLocal8Bit().constData(), 1);
  tzset();
  return true;
}

void CTolvarApp::LoadEngine() {
  const QByteArray path = QFile::encodeName(QDir(m_Options.engineDir).absoluteFilePath(QStringLiteral("kelmin32.so")));
  // A missing engine does not stop the start: the user sees a message, m_Engine stays null and
  // InitInstance carries on.
  m_Engine = LoadLibrary(path.constData());
  if (!m_Engine) {
    AppMessageBox(QStringLiteral("Problem loading KELMIN32.DLL."), MB_OK);
    return;
  }
  if (auto reg = reinterpret_cast<DllRegisterServerFn>(GetProcAddress(m_Engine, "DllRegisterServer"))) reg();
}

bool CTolvarApp::InitInstance() {
  // Nothing outside this process can reach its objects, so a start to serve them has nothing to do.
  if (IsEmbeddingStart(m_Options.arguments)) return Fail(0);

  m_Instance = std::make_unique<CSingleInstance>();
  switch (m_Instance->Register(m_Options.runtimeDir, kInstanceName, m_Options.answerWaitMs)) {
    case CSingleInstance::Result::First:
      break;
    case CSingleInstance::Result::Raised:
      return Fail(0);
    case CSingleInstance::Result::NoAnswer:
      AppMessageBox(QStringLiteral("Only One Instance Of Tolvar 3.0 can run ."), MB_OK);
      return Fail(1);
    case CSingleInstance::Result::CannotListen:
      AppMessageBox(QStringLiteral("Failed to register window class!"), MB_OK | MB_ICONSTOP);
      return Fail(1);
  }
  if (FAILED(OleInitialize(nullptr))) {
    AppMessageBox(QStringLiteral("OLE initialization failed.  Make sure that the OLE libraries are the correct version."),
                  MB_OK);
    return Fail(1);
  }
  LoadEngine();
  ApplyTimeZone(AppProfile().GetString(engine_settings::kSubscriber, engine_settings::kTimeZone,
                                       engine_settings::kDefaultTimeZone));

  m_Router = std::make_unique<CommandRouter>();
  m_Seams = std::make_unique<WidgetSeams>();
  m_Doc = std::make_unique<StoreDocument>(*m_Router, *m_Seams);
  m_Template = std::make_unique<DocTemplate>(*m_Doc);
  m_Frame = std::make_unique<CMainFrame>(*m_Doc, *m_Template, *m_Router);
  // The document needs the seams before the frame exists, so their owner, router and engine
  // interface are filled in only now.
  m_Seams->SetOwner(m_Frame.get());
  m_Seams->SetRouter(m_Router.get());
  m_Seams->SetEngine(m_Doc.get(), std::make_unique<WidgetEngineUi>(m_Frame.get(), [doc = m_Doc.get()](bool busy) {
                       doc->SetBusy(busy);
                     }));
  SetMainWindow(m_Frame.get());
  m_Instance->SetRaise([frame = m_Frame.get()] {
    frame->showNormal();
    frame->raise();
    frame->activateWindow();
  });

  if (AppProfile().GetString(kSectionAddressBook, kEntryFileName, QString()).isEmpty())
    AppProfile().WriteString(kSectionAddressBook, kEntryFileName, QDir::currentPath() + QStringLiteral("/Address Book"));

  QString file;
  for (const QString& arg : m_Options.arguments)
    if (!arg.startsWith(u'/') && !arg.startsWith(u'-')) file = arg;
  if (!m_Template->OpenStartupDocument(file)) return Fail(1);
  m_Frame->show();
  return true;
}

void CTolvarApp::ExitInstance() {
  SetMainWindow(nullptr);
  if (m_Engine) {
    FreeLibrary(m_Engine);
    m_Engine = nullptr;
  }
  // The count is tested because this also runs after a start that ended before OleInitialize, and
  // a second time from the destructor.
  if (zel::ComInitCount() > 0) OleUninitialize();
  m_Instance.reset();
}
