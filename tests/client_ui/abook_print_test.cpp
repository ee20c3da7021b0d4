// The address book's print: the layout line by line on a recording sink, with its page break, and one
// print to PDF through the dialog's Print command.
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include "abook_fixture.h"
#include "print/addressbookprint.h"
#include "print/recordingsink.h"

namespace {

using Item = RecordingSink::Item;

TEST_F(AbookTest, PrintLayoutHeadsPageOneAndRulesEveryThirdLine) {
  Fill({"Ann: 5551234 e:ann@x.org", "*Team: 5551234 777", "Zed:"});
  Entry("Ann")->GetAddresses()->At<CAddress>(0)->SetType(1);
  // Fill makes only types 1 and 3, so the one-way address is added by hand.
  Entry("Ann")->Addresses().AddTail(std::make_unique<CAddress>(2, "42"));
  RecordingSink sink(80, 11);  // 10 lines a page
  PageModel page(sink, kAddressBookPrintLineOffset);
  PrintAddressBook(page, book);
  const QString heading = QString(29, u' ') + "Address Book";
  const std::vector<Item> expected = {
      {1, 0, 0, false, heading},
      {1, 2, 0, true, {}},
      {1, 3, 0, false, "   Ann     5551234(2-Way)"},
      {1, 5, 0, true, {}},
      {1, 6, 0, false, "   Ann     ann@x.org(E-mail)"},
      {1, 8, 0, true, {}},
      {1, 9, 0, false, "   Ann     42(1-Way)"},
      {2, 1, 0, true, {}},
      {2, 2, 0, false, "   Team" + QString(21, u' ') + "Ann (5551234)"},
      {2, 4, 0, true, {}},
      {2, 5, 0, false, "   Team" + QString(21, u' ') + "777"},
      {2, 7, 0, true, {}},
  };
  EXPECT_EQ(sink.Items(), expected);
  EXPECT_EQ(heading.size(), 41);
}

TEST_F(AbookTest, PrintCommandWritesAPdfWithTheHeadingOnce) {
  Fill({"Ann: 5551234"});
  // Together with Ann this gives 41 addresses, enough to run past one page. The numbers are padded
  // to two digits, so the last name is "Member 39".
  for (int i = 0; i < 40; ++i) {
    CPerson p;
    p.SetName(QStringLiteral("Member %1").arg(i, 2, 10, QChar(u'0')));
    p.Addresses().AddTail(std::make_unique<CAddress>(1, QString::number(7000 + i)));
    book.AddEntry(&p, FALSE);
  }
  Open();
  const QString pdf = Path("book.pdf");
  dialog->SetPrinterChooser([&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    return true;
  });
  dialog->OnCommand(32805);
  QProcess text;
  text.start("pdftotext", {"-layout", pdf, "-"});
  ASSERT_TRUE(text.waitForFinished());
  const QString out = QString::fromUtf8(text.readAllStandardOutput());
  EXPECT_EQ(out.count("Address Book"), 1) << out.toStdString();
  // The number of blanks between the columns depends on how pdftotext lays out the text, so any
  // run of them matches.
  EXPECT_TRUE(out.contains(QRegularExpression("Ann +5551234\\(2-Way\\)"))) << out.toStdString();
  EXPECT_TRUE(out.contains("Member 39"));
  // pdftotext ends each page with a form feed, so two of them mean at least two pages.
  EXPECT_GE(out.count(u'\f'), 2) << "more than one page";
}

}  // namespace
