// The progress callback as the engine reaches it: by the name "Progress", put late-bound; what each text
// makes the window show; Cancel without a command.
#include <gtest/gtest.h>

#include "data/messagestore.h"
#include "engine/adapters.h"
#include "engine/documentautomation.h"
#include "engine/progresscallback.h"
#include "engine_fixture.h"

namespace {

using enginetest::Var;

// Drives ProgressCallback and DocumentAutomation directly, with no engine running. Text goes in
// through SetProgress, or through GetIDsOfNames followed by a put with the DISPID it returned. The
// outcome is read from the two signals, from GetProgress and from the document. The tests share no
// state, as each builds its own objects on the stack.
TEST(ProgressCallback, TextsAndWhatTheyShow) {
  struct Case {
    const char* text;
    std::vector<std::string> shown;
  } cases[] = {
      {"Limit exceeded 79.",
       {"box Maximum number of list receipients exceeds 50!", "label Maximum number of list receipients exceeds 50!"}},
      {"Sending: Address invalid 5550404, try again", {"box Sending: Address invalid 5550404, try again"}},
      {"<b>Address invalid</b>", {"box <b>Address invalid</b>"}},
      {"Limit exceeded 79", {}},
      {"Connected.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ProgressCallback callback;
    // Both signals write to this one vector, so the comparison also fixes their order: for the
    // limit text the box comes before the label.
    std::vector<std::string> shown;
    QObject::connect(&callback, &ProgressCallback::messageRequested,
                     [&](const QString& t) { shown.push_back("box " + t.toStdString()); });
    QObject::connect(&callback, &ProgressCallback::statusTextChanged,
                     [&](const QString& t) { shown.push_back("label " + t.toStdString()); });
    callback.SetProgress(QString::fromUtf8(c.text));
    EXPECT_EQ(shown, c.shown);
    // The raw text is kept even when nothing was shown, or when a fixed sentence was shown in its
    // place.
    EXPECT_EQ(callback.GetProgress().toStdString(), c.text);
  }
}

TEST(ProgressCallback, TheEngineFindsProgressByNameAndPutsIt) {
  ProgressCallback callback;
  IDispatch* d = callback.GetIDispatch();
  // Upper case here and lower case in the document test: the name lookup must ignore case.
  std::u16string name = u"PROGRESS";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  ASSERT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK);
  EXPECT_EQ(enginetest::Put(d, id, Var::Str(u"Connected.")).hr, S_OK);
  EXPECT_EQ(callback.GetProgress(), "Connected.");
  EXPECT_EQ(enginetest::Text(enginetest::Get(d, id).result.bstrVal), u"Connected.");

  std::u16string other = u"Interrupt";
  names[0] = other.data();
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);

  // IUnknown, IDispatch and its own interface; nothing else, so the engine puts by name.
  const IID someOther = {0x12345678, 0x1, 0x2, {0, 0, 0, 0, 0, 0, 0, 1}};
  // A successful QueryInterface adds a reference, so each turn of the loop releases it; otherwise
  // the count of engine references below would not be zero.
  void* p = nullptr;
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &ProgressCallback::kIID}) {
    ASSERT_EQ(d->QueryInterface(*iid, &p), S_OK);
    static_cast<IUnknown*>(p)->Release();
  }
  // p still holds the last pointer from the loop, so the null check after this proves that the
  // failing call cleared it.
  EXPECT_EQ(d->QueryInterface(someOther, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(callback.EngineReferences(), 0u);
}

// The store's own "Progress" is kept and changes nothing else.
TEST(DocumentAutomation, ProgressByName) {
  CTolvarDoc doc;
  DocumentAutomation automation(doc);
  IDispatch* d = automation.GetIDispatch();
  std::u16string name = u"progress";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  ASSERT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(enginetest::Put(d, id, Var::Str(u"Sent.")).hr, S_OK);
  EXPECT_EQ(doc.GetProgress(), "Sent.");
  EXPECT_FALSE(doc.IsModified());
  void* p = nullptr;
  ASSERT_EQ(d->QueryInterface(DocumentAutomation::kIID, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
  EXPECT_EQ(d->QueryInterface(ProgressCallback::kIID, &p), E_NOINTERFACE);
}

TEST(ProgressCallback, SessionAndCancel) {
  ProgressCallback callback;
  std::vector<QString> labels;
  QObject::connect(&callback, &ProgressCallback::statusTextChanged, [&](const QString& t) { labels.push_back(t); });
  EXPECT_EQ(callback.Cancel(), S_OK);  // no command: nothing to interrupt
  // Declared after the callback and therefore destroyed before it, which is why the session is
  // taken out again before the test ends.
  CPagerSession session;               // never attached: no root
  callback.SetSession(&session);
  EXPECT_EQ(labels, (std::vector<QString>{"Establishing connection..."}));
  EXPECT_EQ(callback.Cancel(), S_OK);
  // Taking the session away emits no label, so the count stays at one.
  callback.SetSession(nullptr);
  EXPECT_EQ(labels.size(), 1u);
}

}  // namespace
