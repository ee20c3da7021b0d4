// The folder model: rows of the list, sorting by the column table's keys, and
// the stored column settings.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>

#include "data/event1.h"
#include "data/inmessage.h"
#include "data/outmessage.h"
#include "data/profile.h"
#include "models/foldercolumns.h"
#include "models/foldermodel.h"
#include "models/foldersettings.h"

namespace {

// Each folder-model test fills a CObList with records made in memory, hands it to a FolderModel
// through Refill, and reads the rows back through the ordinary item-model calls, so order and
// images are checked as a view would see them. Sort rearranges rows already in the model, so it
// follows a Refill. The settings tests need no model: they pass a MemoryProfile and a
// FolderSettings to the load and save functions and compare the numbers.
std::unique_ptr<CObList> Received(std::initializer_list<std::pair<const char*, int64_t>> rows) {
  auto list = std::make_unique<CObList>();
  for (auto [text, time] : rows) {
    auto m = std::make_unique<CInMessage>();
    m->SetText(QString::fromLatin1(text));
    m->SetTime(time);
    list->AddTail(std::move(m));
  }
  return list;
}

std::vector<std::string> Texts(const FolderModel& m) {
  std::vector<std::string> out;
  for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.index(r, 0).data().toString().toStdString());
  return out;
}

TEST(FolderModelTest, PassesTheModelTesterThroughRefillsAndSorts) {
  FolderModel model(InBoxTable());
  // In Fatal mode the tester aborts on the first breach of the item-model contract, so the refills
  // and the sort below are checked even where no expectation follows them.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  auto list = Received({{"b", 100}, {"A", 300}, {"c", 200}});
  model.Refill(list.get());
  model.Sort(0, true);
  // A null list empties the model; filling it again from the same list must bring back all three
  // rows.
  model.Refill(nullptr);
  EXPECT_EQ(model.rowCount(), 0);
  model.Refill(list.get());
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "SenderID");
}

TEST(FolderModelTest, SortsByTheColumnKeyIgnoringCaseAndKeepsListOrderForEqualKeys) {
  // The InBox: 0 Text, 1 From, 2 SenderID, 3 Time.
  auto list = Received({{"b", 1000000000}, {"A", 999999999}, {"c", 1100000000}, {"a", 1000000000}});
  struct Case {
    int column;
    bool descending;
    std::vector<std::string> rows;
  };
  // One model runs through all the cases without a refill, so equal keys must return to list
  // order, not stay as the previous sort left them. The stale column 7 follows a sort that gave c,
  // b, a, A, yet expects b, A, c, a. Descending is not ascending reversed either: "A" stays ahead
  // of "a" both ways.
  const Case cases[] = {
      {0, false, {"A", "a", "b", "c"}},                                    // case ignored, equal keys in list order
      {0, true, {"c", "b", "A", "a"}},  {3, false, {"A", "b", "a", "c"}},  // by the time key, not the shown text
      {3, true, {"c", "b", "a", "A"}},  {7, false, {"b", "A", "c", "a"}},  // a stale column: everything equal
      {-1, true, {"b", "A", "c", "a"}},
  };
  FolderModel model(InBoxTable());
  model.Refill(list.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    model.Sort(c.column, c.descending);
    EXPECT_EQ(Texts(model), c.rows);
  }
}

// Ascending order is a, b, c and descending is c, b, a. The selected "b" is in row 1 both times,
// while the index kept on "c" has to move from row 2 to row 0.
TEST(FolderModelTest, ASortMovesSelectionAndPersistentIndexesWithTheirRecords) {
  auto list = Received({{"b", 1}, {"a", 2}, {"c", 3}});
  FolderModel model(InBoxTable());
  model.Refill(list.get());
  model.Sort(0, false);
  QItemSelectionModel selection(&model);
  selection.select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);  // "b"
  const QPersistentModelIndex kept(model.index(2, 0));                                           // "c"
  model.Sort(0, true);
  // This one is an ASSERT because the next line takes element 0, which must exist.
  ASSERT_EQ(selection.selectedRows().size(), 1);
  EXPECT_EQ(selection.selectedRows()[0].data().toString(), "b");
  EXPECT_EQ(kept.row(), 0);
}

TEST(FolderModelTest, DeletedItemsShowsBothMessageKindsSortedTogetherAndNothingElse) {
  CObList list;
  auto page = std::make_unique<COutMessage>();
  page->SetText("page");
  page->SetTime(300);
  list.AddTail(std::move(page));
  auto got = std::make_unique<CInMessage>();
  got->SetText("Got");
  got->SetTime(100);
  list.AddTail(std::move(got));
  // An address is neither kind of message, so it gets no row: three records in the list give two
  // rows.
  list.AddTail(std::make_unique<CAddress>(1, "5550001"));
  FolderModel model(DeletedItemsTable());
  model.Refill(&list);
  // The list holds "page" before "Got", so both this sort and the one on column 0 have to swap
  // them to pass.
  model.Sort(1, false);
  EXPECT_EQ(Texts(model), (std::vector<std::string>{"Got", "page"}));
  // The images must follow their records through the sort: the incoming message, still new, has
  // image 1 and the outgoing page without a status has 0.
  EXPECT_EQ(model.index(0, 0).data(FolderModel::ImageRole).toInt(), 1);
  EXPECT_EQ(model.index(1, 0).data(FolderModel::ImageRole).toInt(), 0);
  model.Sort(0, false);
  EXPECT_EQ(Texts(model), (std::vector<std::string>{"Got", "page"}));
}

TEST(FolderModelTest, RowImagesFollowTheRecordState) {
  struct Case {
    const FolderTable& table;
    // A factory rather than a record, because the list takes ownership of what it is given.
    std::function<std::unique_ptr<CObject>()> make;
    int image;
  };
  // A fresh incoming message counts as new and shows 1, or 0 once it is marked as not new. An
  // outgoing one shows 0 until it has a status text, then 1. In the Sent Items table an event of
  // type 3 gives image 3.
  const Case cases[] = {
      {InBoxTable(), [] { return std::make_unique<CInMessage>(); }, 1},
      {InBoxTable(),
       [] {
         auto m = std::make_unique<CInMessage>();
         m->SetNew(false);
         return m;
       },
       0},
      {OutBoxTable(), [] { return std::make_unique<COutMessage>(); }, 0},
      {OutBoxTable(),
       [] {
         auto m = std::make_unique<COutMessage>();
         m->SetStatusText("Invalid login");
         return m;
       },
       1},
      {SentItemsTable(),
       [] {
         auto m = std::make_unique<COutMessage>();
         auto e = std::make_unique<CEvent1>();
         e->SetType(3);
         m->GetEvents()->AddTail(std::move(e));
         return m;
       },
       3},
  };
  for (const Case& c : cases) {
    CObList list;
    list.AddTail(c.make());
    FolderModel model(c.table);
    model.Refill(&list);
    EXPECT_EQ(model.index(0, 0).data(FolderModel::ImageRole).toInt(), c.image) << c.table.section.toStdString();
  }
}

TEST(FolderSettingsTest, ReadsEachKeyWithTheCurrentValueAsDefaultAndNoNegativeWidth) {
  MemoryProfile profile;
  profile.WriteInt("InBox", "From Column Width", -3);
  profile.WriteInt("InBox", "Sort Column", 7);
  // Only two keys are stored, so widths 300, 90 and 100 and the ascending order must survive the
  // load, while the stored -3 becomes 0. Sort column 7 is kept as read although there are four
  // widths.
  FolderSettings s{{300, 80, 90, 100}, 3, false};
  LoadColumnSettings(profile, InBoxTable(), s);
  EXPECT_EQ(s.widths, (std::vector<int>{300, 0, 90, 100}));
  EXPECT_EQ(s.sortColumn, 7);
  EXPECT_FALSE(s.sortDescending);
  s.sortDescending = true;
  // Widths are saved by position under the names of the table's own columns, in the section of
  // that table, and the direction is stored as 1 for descending.
  SaveColumnSettings(profile, SentItemsTable(), {{310, 120, 40}, 2, true});
  EXPECT_EQ(profile.Int("Sent Items", "Text Column Width"), 310);
  EXPECT_EQ(profile.Int("Sent Items", "Time Column Width"), 120);
  EXPECT_EQ(profile.Int("Sent Items", "Sender ID Column Width"), 40);
  EXPECT_EQ(profile.Int("Sent Items", "Sort Column"), 2);
  EXPECT_EQ(profile.Int("Sent Items", "Sort Descending"), 1);
}

// 800 - 300 - 16 leaves 484. 400 - 300 - 16 leaves 84, which is below the floor, so the result is
// 200.
TEST(FolderSettingsTest, TheTextColumnTakesWhatTheOthersLeaveButAtLeast200) {
  EXPECT_EQ(TextColumnWidth(800, 300, 16), 484);
  EXPECT_EQ(TextColumnWidth(400, 300, 16), 200);
}

}  // namespace
