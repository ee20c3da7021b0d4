// Test runner with a GUI application on the offscreen platform: fonts, the clipboard and printing to PDF.
#include <cstdlib>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("LC_ALL", "C", 1);
  setenv("TZ", "UTC", 1);
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  setenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit().constData(), 1);
  setenv("ZEL_REGISTRY", QDir(home.path()).filePath("registry.reg").toLocal8Bit().constData(), 1);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
