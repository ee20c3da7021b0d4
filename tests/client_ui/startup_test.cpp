// Start-up and exit: the engine, the settings it fixes, the store it opens, one copy per user.
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "app/singleinstance.h"
#include "app/tolvarapp.h"
#include "data/compoundfile.h"
#include "data/inmessage.h"
#include "data/profile.h"
#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include "uitest.h"

namespace {

// Runs the application's start and exit inside the test process and checks what each start loads,
// stores, opens or refuses. Start builds a CTolvarApp and returns what InitInstance says; the
// object is kept even after a refusal, so a test can still read its exit code. Tests that start
// more than once reset app in between, which ends the first copy before the next one begins. The
// registry and the TZ variable outlive a single start, so cases rewrite the registry themselves
// and the fixture puts TZ back.
class StartupTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    const char* tz = std::getenv("TZ");
    // An unset TZ is kept apart from an empty one, because the C library treats the two
    // differently and TearDown must restore the right one.
    oldTz = tz ? std::optional<std::string>(tz) : std::nullopt;
  }
  void TearDown() override {
    app.reset();
    if (oldTz)
      setenv("TZ", oldTz->c_str(), 1);
    else
      unsetenv("TZ");
    // Changing the variable is not enough: the C library keeps the zone it last read until tzset
    // runs.
    tzset();
    UiTest::TearDown();
  }
  StartupOptions Options(const QString& engineDir = QStringLiteral(ENGINE_DIR)) {
    StartupOptions o;
    o.engineDir = engineDir;
    // The lock file lies in this folder, so two copies started with these options compete for the
    // same lock.
    o.runtimeDir = RuntimeDir();
    o.answerWaitMs = 500;
    return o;
  }
  bool Start(StartupOptions o) {
    app = std::make_unique<CTolvarApp>(std::move(o));
    return app->InitInstance();
  }
  // True only if the engine's class has a CLSID entry that is not empty; a key without a value
  // does not count as registered.
  static bool EngineRegistered() {
    std::string clsid;
    return zel::RegistryReadString(HKEY_CLASSES_ROOT, "Vorlan.PagerSvr.1\\CLSID", "", clsid) && !clsid.empty();
  }
  std::unique_ptr<CTolvarApp> app;
  std::optional<std::string> oldTz;
};

// Loading and registering are judged apart. A module without the registration export loads, stays
// unregistered and brings no message; one whose DllMain refuses is reported just like a missing
// file. In all four cases the start goes on and the main window appears.
TEST_F(StartupTest, EngineIsRegisteredOrMissingWithoutEndingTheStart) {
  struct Case {
    const char* name;
    QString dir;
    bool loaded, registered;
    bool box;
  };
  const Case cases[] = {
      {"present", QStringLiteral(ENGINE_DIR), true, true, false},
      {"missing", Path("no engine here"), false, false, true},
      {"no registration export", QStringLiteral(MODULES_DIR "/noexport"), true, false, false},
      {"DllMain refuses", QStringLiteral(MODULES_DIR "/refuses"), false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the registration made by the first case would still be found in the cases that
    // expect none.
    WriteAll(Path("registry.reg"), "");
    zel::RegistryReset();
    boxes.clear();
    ASSERT_TRUE(Start(Options(c.dir)));
    EXPECT_EQ(app->Engine() != nullptr, c.loaded);
    EXPECT_EQ(EngineRegistered(), c.registered);
    std::string refused;
    EXPECT_FALSE(zel::RegistryReadString(HKEY_CLASSES_ROOT, "Refused.Module", "", refused));
    if (c.box) {
      EXPECT_EQ(BoxTexts(), QStringList{"Problem loading KELMIN32.DLL."});
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_TRUE(app->MainFrame()->isVisible());
    app.reset();
  }
}

// The start writes the full path back to the registry, for an absent entry as well as an empty
// one, and leaves a name that is already set alone.
TEST_F(StartupTest, AnEmptyAddressBookNameBecomesTheStartFolder) {
  struct Case {
    const char* name;
    std::optional<QString> before;
    QString after;
  };
  const Case cases[] = {
      {"absent", std::nullopt, Path("Address Book")},
      {"empty", QString(), Path("Address Book")},
      {"set", Path("my book"), Path("my book")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(Path("registry.reg"), "");
    zel::RegistryReset();
    // An absent optional writes nothing, while one holding an empty string creates the entry with
    // no text. These are two different starting states.
    if (c.before) AppProfile().WriteString(kSectionAddressBook, kEntryFileName, *c.before);
    ASSERT_TRUE(Start(Options()));
    EXPECT_EQ(AppProfile().GetString(kSectionAddressBook, kEntryFileName, "absent"), c.after);
    app.reset();
  }
}

// A recent file that is gone is passed over in silence, while one that exists but cannot be read
// brings a single message naming it. Both end with a new store that has no path and an empty
// inbox.
TEST_F(StartupTest, FirstRecentFileIsReopenedOrANewStoreStarts) {
  const QString good = Path("good.pag"), damaged = Path("damaged.pag");
  {
    CTolvarDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    doc.GetInBox()->AddHead(std::make_unique<CInMessage>());
    ASSERT_TRUE(doc.DoSave(good));
  }
  // Cutting the saved store after 600 bytes keeps a genuine beginning, so the reader has to notice
  // that the rest is not there.
  const std::string damagedBytes = ReadAll(good).substr(0, 600);
  WriteAll(damaged, damagedBytes);
  struct Case {
    const char* name;
    QString recent;
    QString path;  // the store's path afterwards
    size_t inBox;
    bool box;
  };
  const Case cases[] = {
      {"present", good, good, 1, false},
      {"missing", Path("gone.pag"), QString(), 0, false},
      {"damaged", damaged, QString(), 0, true},
      {"none", QString(), QString(), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppProfile().WriteString("Recent File List", "File1", c.recent);
    boxes.clear();
    ASSERT_TRUE(Start(Options()));
    EXPECT_EQ(app->Document().GetPathName(), c.path);
    ASSERT_NE(app->Document().GetInBox(), nullptr);
    EXPECT_EQ(app->Document().GetInBox()->GetCount(), c.inBox);
    EXPECT_EQ(boxes.size(), c.box ? 1u : 0u);
    // The second test keeps boxes[0] from being read when the expected message did not come, as
    // the count check above does not stop the test.
    if (c.box && !boxes.empty()) {
      EXPECT_NE(boxes[0].text.indexOf("damaged.pag"), -1) << boxes[0].text.toStdString();
    }
    app.reset();
  }
  EXPECT_EQ(ReadAll(damaged), damagedBytes);  // left byte for byte
}

// The second start is given no file name, so it has to find the store through what the first one
// left behind at close. The name is built from the PIN: 5551234 gives "5551234 Messages.pag".
TEST_F(StartupTest, TheStoreSavedAtCloseIsReopenedAtTheNextStart) {
  AppProfile().WriteString(kSectionSubscriber, kEntryPin, "5551234");
  ASSERT_TRUE(Start(Options()));
  app->Document().GetInBox()->AddHead(std::make_unique<CInMessage>());
  EXPECT_TRUE(app->MainFrame()->close());
  app.reset();
  ASSERT_TRUE(Start(Options()));
  EXPECT_EQ(app->Document().GetPathName(), Path("5551234 Messages.pag"));
  EXPECT_EQ(app->Document().GetInBox()->GetCount(), 1u);
}

TEST_F(StartupTest, AnUnreadableRecentStoreIsNotSavedOverAtClose) {
  AppProfile().WriteString(kSectionSubscriber, kEntryPin, "5551234");
  // This is the very name a close would save under for this PIN, so saving without asking would
  // replace the unreadable file.
  const QString path = Path("5551234 Messages.pag");
  WriteAll(path, "not a store");
  AppProfile().WriteString("Recent File List", "File1", path);
  ASSERT_TRUE(Start(Options()));
  EXPECT_EQ(boxes.size(), 1u);  // the open's error
  std::vector<QString> questions;
  // Set up before close(), because the question is modal and close() does not return until it is
  // answered.
  AnswerNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    questions.push_back(box->text());
    for (QAbstractButton* b : box->buttons())
      if (b->text() == "&Discard") b->click();
  });
  EXPECT_TRUE(app->MainFrame()->close());
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(questions[0].indexOf("could not be read"), -1) << questions[0].toStdString();
  EXPECT_EQ(ReadAll(path), "not a store");
}

TEST_F(StartupTest, TimeZoneSettingTakesEffectAtTheNextStart) {
  CInMessage message;
  message.SetTime(1700000000);  // 22:13:20 UTC
  ASSERT_TRUE(Start(Options()));
  // The time falls in November, when CST6CDT is six hours behind UTC, so this text stands for
  // 16:13 and differs from the UTC text in the hour.
  const QString central = message.GetTimeText();  // the default, TZ=CST6CDT
  EXPECT_STREQ(std::getenv("TZ"), "CST6CDT");
  AppProfile().WriteString(kSectionSubscriber, "TimeZone", "TZ=UTC0");
  // The new setting is in the registry, but the running copy keeps the zone it set at its start.
  EXPECT_EQ(message.GetTimeText(), central);
  app.reset();
  ASSERT_TRUE(Start(Options()));
  EXPECT_NE(message.GetTimeText(), central);
  // indexOf gives -1 for text that is not found, so the sum is -2 only when both forms are
  // missing. One match at position 0 or later gives at least -1, which accepts a 12-hour or a
  // 24-hour clock.
  EXPECT_NE(message.GetTimeText().indexOf("10:13") + message.GetTimeText().indexOf("22:13"), -2)
      << message.GetTimeText().toStdString();
}

// The name before the equals sign must be exactly TZ in capitals. The two refused settings come
// first, so the UTC0 set above must still stand after each of them; the last one then replaces it.
TEST_F(StartupTest, ATimeZoneSettingSetsOnlyTz) {
  unsetenv("LD_PRELOAD");
  setenv("TZ", "UTC0", 1);
  struct Case {
    const char* setting;
    bool applied;
    const char* tz;
  };
  const Case cases[] = {
      {"LD_PRELOAD=x", false, "UTC0"},
      {"tz=EST5EDT", false, "UTC0"},
      {"TZ=EST5EDT", true, "EST5EDT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(CTolvarApp::ApplyTimeZone(c.setting), c.applied);
    EXPECT_STREQ(std::getenv("TZ"), c.tz);
    EXPECT_EQ(std::getenv("LD_PRELOAD"), nullptr);
  }
}

// The switch is recognised with a slash or a dash and in either letter case. InitInstance returns
// false before an engine or window exists, and the exit code of 0 marks this as a normal end.
TEST_F(StartupTest, EmbeddingStartEndsAtOnce) {
  for (const char* arg : {"/Embedding", "-embedding", "/Automation"}) {
    SCOPED_TRACE(arg);
    StartupOptions o = Options();
    o.arguments = QStringList{arg};
    EXPECT_FALSE(Start(o));
    EXPECT_EQ(app->ExitCode(), 0);
    EXPECT_EQ(app->Engine(), nullptr);
    EXPECT_EQ(app->MainFrame(), nullptr);
    app.reset();
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(StartupTest, ASecondStartRaisesTheFirstAndEndsSilently) {
  ASSERT_TRUE(Start(Options()));
  // Hidden first, so that its being visible later can only come from the second start's request.
  app->MainFrame()->hide();
  CTolvarApp second(Options());
  bool started = true;
  // The second start waits for an answer that the first copy gives from this thread's event loop.
  // Run on this thread, it would block the loop it depends on.
  std::thread t([&] { started = second.InitInstance(); });
  // The first copy answers from its event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return app->MainFrame()->isVisible(); }, 5000));
  // Joined before started is read, as the other thread writes it through a reference.
  t.join();
  EXPECT_FALSE(started);
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_EQ(second.MainFrame(), nullptr);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(StartupTest, ALockHeldWithoutAnAnswerEndsTheStartWithItsMessage) {
  const QByteArray lock = QFile::encodeName(RuntimeDir() + "/Tolvar Class.lock");
  const int fd = open(lock.constData(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // flock ties a lock to the open file, not to the process, so the application's own open of the
  // same file is refused although the test holds the lock in this process. Nobody listens behind
  // it, which leaves the start without an answer.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(Start(Options()));
  EXPECT_EQ(app->ExitCode(), 1);
  EXPECT_EQ(BoxTexts(), QStringList{"Only One Instance Of Tolvar 3.0 can run ."});
  EXPECT_EQ(app->MainFrame(), nullptr);
  close(fd);
}

TEST_F(StartupTest, ARuntimeFolderThatCannotHoldTheSocketEndsTheStart) {
  StartupOptions o = Options();
  o.runtimeDir = Path("no such folder");
  EXPECT_FALSE(Start(o));
  EXPECT_EQ(app->ExitCode(), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Failed to register window class!");
  // The mask picks the icon bits out of the box type and leaves the button choice aside.
  EXPECT_EQ(boxes[0].type & 0xF0, MB_ICONSTOP);
}

}  // namespace
