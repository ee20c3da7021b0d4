// A push button with a raised three-dimensional frame, an optional picture and its caption.
#pragma once
#include <QAbstractButton>
#include <QImage>

class CImageButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit CImageButton(QWidget* parent = nullptr);

  // An empty picture shows the caption alone.
  void SetBitmap(const QImage& bitmap);
  const QImage& Bitmap() const { return m_Bitmap; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Enter clicks the button once; Tab and Shift+Tab both move on to the next control.
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void DrawFrame(QPainter& dc, const QRect& r, bool pressed, bool focused);
  void DrawFace(QPainter& dc, const QRect& r, bool focused);

  QImage m_Bitmap;
};
