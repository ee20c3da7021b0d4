// Helpers of the client data tests: byte literals, a private profile, recorded message boxes, temp folders.
#pragma once
#include <string>
#include <vector>

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "data/cp1252text.h"
#include "data/document.h"
#include "data/profile.h"
#include "qt_files.h"
#include "zelhooks.h"
#include "zelregistry.h"

// Hex pairs separated by blanks, and "quoted text" taken byte for byte.
inline std::string Bytes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == ' ' || c == '\n' || c == '|') {
      ++i;
    } else if (c == '"') {
      size_t end = text.find('"', i + 1);
      out.append(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

inline std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  return out;
}

struct Box {
  QString text, caption;
};

// Every test gets its own profile and registry file, a temporary folder as the current folder, and
// recorded message boxes.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    setenv("ZEL_REGISTRY", (dir.path() + "/registry.reg").toLocal8Bit().constData(), 1);
    zel::RegistryReset();
  }
  void TearDown() override {
    QDir::setCurrent(oldCwd);
    unsetenv("ZEL_REGISTRY");
    zel::RegistryReset();
  }
  QString Path(const QString& name) const { return dir.filePath(name); }

  MemoryProfile profile;
  ScopedProfile scoped{profile};
  QTemporaryDir dir;
  QString oldCwd;
  std::vector<Box> boxes;
  zel::ScopedHooks hooks{
      [this](HWND, const std::string& text, const std::string& caption, DWORD) {
        boxes.push_back({FromCp1252(text), FromCp1252(caption)});
        return IDOK;
      },
      nullptr, nullptr};
};
