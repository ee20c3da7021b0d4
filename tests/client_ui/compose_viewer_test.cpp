// The read-only message windows: priority and sensitivity texts, the recipients line, and their controls.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "data/address.h"
#include "data/inmessage.h"
#include "data/outmessage.h"
#include "ui/inmessagedlg.h"
#include "ui/outmessagedlg.h"
#include "uitest.h"

namespace {

// Builds message records in memory, opens the viewer windows on them and compares the controls,
// looked up by number, with the expected texts. Both windows derive from MessageViewDlg, so one
// loop can check the two against the same table.
TEST(MessageViewer, PriorityAndSensitivityTexts) {
  struct Case {
    // 0x04 outranks the lower bits, so 0x05 is Urgent. 0x01 alone is Low, but 0x03 is Normal. 0x20
    // makes the page Confidential whatever its priority, as 0x21 and 0x24 show, while 0x10 changes
    // neither text.
    DWORD options;
    const char* priority;
    const char* sensitivity;
  } cases[] = {
      {0x04, "Urgent", "Normal"},      {0x05, "Urgent", "Normal"},   {0x01, "Low", "Normal"},
      {0x03, "Normal", "Normal"},      {0x02, "Normal", "Normal"},   {0x00, "Normal", "Normal"},
      {0x21, "Low", "Confidential"},   {0x12, "Normal", "Normal"},   {0x24, "Urgent", "Confidential"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    COutMessage out;
    out.SetOptions(c.options);
    CInMessage in;
    in.SetOptions(c.options);
    COutMessageDlg outDlg(out);
    CInMessageDlg inDlg(in);
    for (MessageViewDlg* d : std::initializer_list<MessageViewDlg*>{&outDlg, &inDlg}) {
      EXPECT_EQ(d->Value(1016)->text(), c.priority);
      EXPECT_EQ(d->Value(1017)->text(), c.sensitivity);
    }
  }
}

// A space follows every recipient and a comma with a space stands between two, so "a" and "b" give
// "a , b " with the trailing space kept.
TEST(MessageViewer, RecipientsLine) {
  struct Case {
    std::vector<const char*> pins;
    const char* line;
  } cases[] = {{{}, ""}, {{"5550001"}, "5550001 "}, {{"a", "b"}, "a , b "}, {{"a", "b", "c"}, "a , b , c "}};
  for (const Case& c : cases) {
    COutMessage out;
    for (const char* pin : c.pins) out.GetRecipients()->AddTail(std::make_unique<CAddress>(1, pin));
    EXPECT_EQ(COutMessageDlg::RecipientsText(out), c.line);
  }
}

TEST(MessageViewer, ShowsTheRecordReadOnly) {
  CInMessage in;
  in.SetText("first\r\nsecond");
  in.SetSenderID("Ann");
  in.GetSender()->SetAddress("5550042");
  CInMessageDlg d(in);
  // Children of a hidden window are never visible, so the button check below means something only
  // once the window is shown.
  d.show();
  EXPECT_EQ(d.windowTitle(), "Message");
  EXPECT_EQ(d.TextEdit()->objectName(), "id1004");
  EXPECT_TRUE(d.TextEdit()->isReadOnly());
  EXPECT_EQ(d.TextEdit()->toPlainText(), "first\nsecond");
  EXPECT_EQ(d.Value(1019)->text(), "5550042");
  EXPECT_EQ(d.Value(1020)->text(), "Ann");
  EXPECT_EQ(d.Value(1018)->text(), in.GetTimeText());
  auto* button = d.findChild<QPushButton*>("id1054");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Button1");
  EXPECT_FALSE(button->isVisible());
  EXPECT_FALSE(button->isEnabled());
  d.grab().save("/tmp/shots/inmessage.png");

  COutMessage out;
  out.SetText("<b>not markup</b>");
  out.GetRecipients()->AddTail(std::make_unique<CAddress>(1, "<i>5550001</i>"));
  COutMessageDlg o(out);
  EXPECT_EQ(o.Value(1019)->text(), "<i>5550001</i> ");
  // A label left to detect the format itself could render the tags; plain text shows them as
  // typed.
  EXPECT_EQ(o.Value(1019)->textFormat(), Qt::PlainText);
  // The window for outgoing pages has no sender name control, and the lookup gives null.
  EXPECT_EQ(o.Value(1020), nullptr);
}

}  // namespace
