/*
 * Serves a container that embeds or links the store: the contents as an archive, the size and the
 * picture. Extent and Draw share one 3000-unit square, so the reported size and the drawing
 * coordinates agree.
 */
#include "framework/serveritem.h"

#include <QPainter>

#include "data/archive.h"
#include "data/messagestore.h"

namespace {
constexpr int kExtent = 3000;
}

void CTolvarSrvrItem::Serialize(ArchiveWriter& ar, bool linked) const {
  if (linked) return;
  WriteStoreContents(ar, m_Doc.GetOutBox(), m_Doc.GetInBox(), m_Doc.GetSentItems(), m_Doc.GetDeletedItems());
}

std::optional<QSize> CTolvarSrvrItem::Extent(DrawAspect aspect) {
  if (aspect != DrawAspect::Content) return std::nullopt;
  return QSize(kExtent, kExtent);
}

// Returns true without painting; save and restore give the caller its own viewport and window
// back.
bool CTolvarSrvrItem::Draw(QPainter& painter, const QSize& size) const {
  painter.save();
  painter.setViewport(0, 0, size.width(), size.height());
  painter.setWindow(0, 0, kExtent, kExtent);
  // An embedded item would be drawn into (10, 10)-(1010, 1010); no store read here can hold one.
  painter.restore();
  return true;
}
