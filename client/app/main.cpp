// tolvar3: the paging client.
#include <QApplication>
#include <QStandardPaths>

#include "app/tolvarapp.h"
#include "ui/uihooks.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tolvar 3.0"));
  InstallUiHooks();
  StartupOptions options;
  // Dropping the first argument leaves only what the user passed.
  options.arguments = QApplication::arguments().mid(1);
  options.engineDir = QApplication::applicationDirPath();
  options.runtimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  CTolvarApp tolvar(std::move(options));
  // A failed start-up returns before exec, so no event loop runs; a start that merely raised the
  // running copy ends here with code 0.
  if (!tolvar.InitInstance()) return tolvar.ExitCode();
  const int code = QApplication::exec();
  tolvar.ExitInstance();
  return code;
}
