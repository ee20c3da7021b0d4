// Drawing helpers shared by the views and dialogs: a picture drawn with one colour transparent, and the
// selected rows of a list.
#pragma once
#include <vector>

class QAbstractItemView;
class QImage;
class QPainter;

// Stretches bitmap into (x1, y1)-(x2, y2), right and bottom exclusive; wherever the stretched picture has
// the colour of its own top-left pixel, what was drawn before shows through.
void DrawTransparentBitmap(QPainter& dc, int x1, int y1, int x2, int y2, const QImage& bitmap);

// The rows selected in a list, in ascending order; empty when none is.
std::vector<int> GetSelectedItems(const QAbstractItemView& list);
