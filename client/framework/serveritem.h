// The message store's server item: what a container embedding or linking the store gets from it.
#pragma once
#include <optional>

#include <QSize>

class ArchiveWriter;
class CTolvarDoc;
class QPainter;

// The ways a container asks an item to show itself.
enum class DrawAspect { Content = 1, Thumbnail = 2, Icon = 4, DocPrint = 8 };

class CTolvarSrvrItem {
 public:
  explicit CTolvarSrvrItem(CTolvarDoc& doc) : m_Doc(doc) {}

  // A linked item holds nothing; an embedded one holds the whole store, as a save writes it to "Contents".
  void Serialize(ArchiveWriter& ar, bool linked) const;
  // In hundredths of a millimetre; only the content aspect has one.
  static std::optional<QSize> Extent(DrawAspect aspect);
  // Maps 3000 x 3000 onto size and draws the store's first embedded item, of which a store here holds none.
  bool Draw(QPainter& painter, const QSize& size) const;

 private:
  CTolvarDoc& m_Doc;
};
