// The image button's pixels and keys, the transparent picture, and the selected rows of a list.
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "ui/drawhelpers.h"
#include "ui/imagebutton.h"
#include "uitest.h"

namespace {

const QColor kGrey(128, 128, 128);

// A white w x h picture with a filled square of colour from (from, from) up to (to, to), exclusive.
QImage Picture(int w, int h, int from, int to, QRgb colour) {
  QImage picture(w, h, QImage::Format_RGB32);
  picture.fill(Qt::white);
  for (int y = from; y < to; ++y)
    for (int x = from; x < to; ++x) picture.setPixel(x, y, colour);
  return picture;
}

QImage Canvas(int w, int h) {
  QImage canvas(w, h, QImage::Format_ARGB32);
  canvas.fill(kGrey);
  return canvas;
}

TEST(DrawTransparentBitmap, TheCornerColourShowsWhatWasThere) {
  const QImage picture = Picture(8, 8, 2, 6, qRgb(255, 0, 0));
  QImage canvas = Canvas(20, 20);
  {
    QPainter dc(&canvas);
    DrawTransparentBitmap(dc, 2, 2, 18, 18, picture);  // stretched to 16 x 16
  }
  EXPECT_EQ(canvas.pixelColor(3, 3), kGrey);     // white in the picture
  EXPECT_EQ(canvas.pixelColor(10, 10), Qt::red);  // the picture itself
  EXPECT_EQ(canvas.pixelColor(0, 0), kGrey);     // outside the square
  EXPECT_EQ(canvas.pixelColor(18, 18), kGrey);
}

TEST(DrawTransparentBitmap, TheColourIsTakenAfterScaling) {
  // 32 x 32: one blue pixel at the corner, white around it, a green middle. Scaled to 13 x 13 the corner
  // pixel is gone; a colour taken before scaling would leave the white opaque.
  QImage picture = Picture(32, 32, 12, 20, qRgb(0, 255, 0));
  picture.setPixel(0, 0, qRgb(0, 0, 255));
  const QImage scaled = picture.scaled(13, 13, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  ASSERT_EQ(scaled.pixelColor(0, 0), Qt::white) << "the fixture needs a corner the scaling drops";
  QImage canvas = Canvas(13, 13);
  {
    QPainter dc(&canvas);
    DrawTransparentBitmap(dc, 0, 0, 13, 13, picture);
  }
  EXPECT_EQ(canvas.pixelColor(1, 1), kGrey);
  EXPECT_EQ(canvas.pixelColor(6, 6), Qt::green);
}

class ImageButtonTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    other = new QLineEdit(&dialog);
    button = new CImageButton(&dialog);
    button->setText("Send");
    defaultButton = new QPushButton("OK", &dialog);
    defaultButton->setDefault(true);
    auto* layout = new QVBoxLayout(&dialog);
    for (QWidget* w : {static_cast<QWidget*>(other), static_cast<QWidget*>(button), static_cast<QWidget*>(defaultButton)})
      layout->addWidget(w);
    button->setFixedSize(80, 30);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  QImage Grab() { return button->grab().toImage(); }
  QRgb Colour(QPalette::ColorRole role) const { return button->palette().color(role).rgb(); }

  QDialog dialog;
  CImageButton* button = nullptr;
  QLineEdit* other = nullptr;
  QPushButton* defaultButton = nullptr;
};

TEST_F(ImageButtonTest, FrameFollowsFocusAndPress) {
  const int w = 80, h = 30;
  struct Case {
    const char* name;
    bool focused, pressed;
    QRgb outerTopLeft;  // (0, h / 2) and (w / 2, 0)
    QRgb corner;        // (0, 0)
    bool focusDots;
  };
  const Case cases[] = {
      {"plain", false, false, Colour(QPalette::Light), Colour(QPalette::Light), false},
      {"focused", true, false, qRgb(0, 0, 0), qRgb(0, 0, 0), true},
      {"pressed", false, true, Colour(QPalette::Dark), Colour(QPalette::Dark), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.focused)
      button->setFocus();
    else
      other->setFocus();
    button->setDown(c.pressed);
    const QImage img = Grab();
    EXPECT_EQ(img.pixel(0, h / 2), c.outerTopLeft);
    EXPECT_EQ(img.pixel(w / 2, 0), c.outerTopLeft);
    EXPECT_EQ(img.pixel(0, 0), c.corner);
    if (c.focused) {  // the black outline, and the raised edge one pixel inside it
      EXPECT_EQ(img.pixel(w - 2, h / 2), qRgb(0, 0, 0));
      EXPECT_EQ(img.pixel(1, h / 2), Colour(QPalette::Light));
    }
    // Dots 4 pixels inside: every other pixel of the text colour.
    const QRgb text = Colour(QPalette::ButtonText);
    EXPECT_EQ(img.pixel(4, 4) == text, c.focusDots);
    EXPECT_EQ(img.pixel(6, 4) == text, c.focusDots);
    EXPECT_NE(img.pixel(5, 4), text);
  }
  button->setDown(false);
}

TEST_F(ImageButtonTest, EnterClicksOnceAndNeverTheDefaultButton) {
  QSignalSpy clicked(button, &QAbstractButton::clicked);
  QSignalSpy defaultClicked(defaultButton, &QAbstractButton::clicked);
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Return);
  QTest::keyClick(button, Qt::Key_Enter);
  EXPECT_EQ(clicked.count(), 2);
  EXPECT_EQ(defaultClicked.count(), 0);
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ImageButtonTest, TabAndShiftTabBothMoveOn) {
  for (Qt::KeyboardModifier mod : {Qt::NoModifier, Qt::ShiftModifier}) {
    button->setFocus();
    QTest::keyClick(button, mod == Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab, mod);
    EXPECT_TRUE(defaultButton->hasFocus()) << mod;
  }
}

TEST_F(ImageButtonTest, PictureStandsLeftOfTheCaption) {
  button->SetBitmap(Picture(8, 8, 1, 7, qRgb(255, 0, 0)));
  other->setFocus();
  const QImage img = Grab();
  const QFontMetrics fm = button->fontMetrics();
  const int cy = fm.height(), cx = fm.horizontalAdvance("Send"), a = fm.averageCharWidth();
  const int left = (80 - cx - cy - a) / 2, top = (30 - cy) / 2;
  EXPECT_EQ(img.pixelColor(left + cy / 2, top + cy / 2), Qt::red);
  EXPECT_EQ(img.pixel(left, top), Colour(QPalette::Button));  // white corner: the face shows
}

TEST(GetSelectedItems, RowsInOrderOrNone) {
  QListWidget list;
  list.setSelectionMode(QAbstractItemView::MultiSelection);
  for (int i = 0; i < 5; ++i) list.addItem(QString::number(i));
  EXPECT_TRUE(GetSelectedItems(list).empty());
  list.item(3)->setSelected(true);
  list.item(1)->setSelected(true);
  EXPECT_EQ(GetSelectedItems(list), (std::vector<int>{1, 3}));
}

}  // namespace
