#include "data/cobject.h"

#include <array>

#include "data/address.h"
#include "data/archive.h"
#include "data/event1.h"
#include "data/inmessage.h"
#include "data/outmessage.h"
#include "data/person.h"

const ClassInfo CObList::classInfo = {"CObList", 0, kClassObList,
                                      [] { return std::unique_ptr<CObject>(new CObList); }};
const ClassInfo CStringArray::classInfo = {"CStringArray", 0, kClassStringArray,
                                           [] { return std::unique_ptr<CObject>(new CStringArray); }};

const ClassInfo* FindClass(std::string_view name) {
  static const std::array<const ClassInfo*, 7> kClasses = {
      &CObList::classInfo,  &CStringArray::classInfo, &CAddress::classInfo, &COutMessage::classInfo,
      &CEvent1::classInfo, &CInMessage::classInfo,   &CPerson::classInfo};
  for (const ClassInfo* cls : kClasses)
    if (name == cls->name) return cls;  // names match case-sensitively
  return nullptr;
}

CObject* CObList::AddHead(std::unique_ptr<CObject> ob) { return items_.emplace_front(std::move(ob)).get(); }

CObject* CObList::AddTail(std::unique_ptr<CObject> ob) { return items_.emplace_back(std::move(ob)).get(); }

CObject* CObList::InsertBefore(const_iterator pos, std::unique_ptr<CObject> ob) {
  return items_.insert(pos, std::move(ob))->get();
}

std::unique_ptr<CObject> CObList::RemoveAt(const_iterator pos) {
  auto it = items_.erase(pos, pos);  // non-const iterator to the same element
  std::unique_ptr<CObject> ob = std::move(*it);
  items_.erase(it);
  return ob;
}

void CObList::Serialize(ArchiveWriter& ar) const {
  ar.WriteCount(items_.size());
  for (const auto& ob : items_) ar.WriteObject(ob.get());
}

void CObList::Serialize(ArchiveReader& ar) {
  const ClassSet elements = ar.ListElements();
  items_.clear();
  size_t n = ar.ReadCount(2);
  for (size_t i = 0; i < n; ++i)
    if (auto ob = ar.ReadObject(elements)) items_.push_back(std::move(ob));  // null elements hold nothing
}

QStringList CStringArray::Strings() const {
  QStringList out;
  out.reserve(GetSize());
  for (const CompactString& s : strings_) out.append(s.ToQString());
  return out;
}

void CStringArray::Serialize(ArchiveWriter& ar) const {
  ar.WriteCount(strings_.size());
  for (const CompactString& s : strings_) ar.WriteString(s);
}

void CStringArray::Serialize(ArchiveReader& ar) {
  strings_.clear();
  size_t n = ar.ReadCount(1);
  strings_.resize(n);
  for (CompactString& s : strings_) ar.ReadString(s);
}
