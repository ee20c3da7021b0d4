// A VARIANT that owns its value and can be moved, with the conversions the engine binding needs.
#pragma once
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "zelcom.h"

class ComVariant {
 public:
  ComVariant() { VariantInit(&v_); }
  // Takes ownership of the value (the source is left empty).
  explicit ComVariant(VARIANT&& taken) : v_(taken) { VariantInit(&taken); }
  ~ComVariant() { VariantClear(&v_); }
  ComVariant(const ComVariant& o);
  ComVariant& operator=(const ComVariant& o);
  ComVariant(ComVariant&& o) noexcept : v_(o.v_) { VariantInit(&o.v_); }
  ComVariant& operator=(ComVariant&& o) noexcept;

  static ComVariant FromString(const QString& s);
  static ComVariant FromLong(int32_t n);
  // An automation Boolean: -1 or 0.
  static ComVariant FromBool(bool b);
  // Holds its own reference to the object.
  static ComVariant FromUnknown(IUnknown* p);
  // A one-dimensional array of strings from index 0, or an empty variant when there are none.
  static ComVariant FromStrings(const QStringList& items);
  // A one-dimensional array of bytes; an empty variant when no array can be had.
  static ComVariant FromBytes(const QByteArray& bytes);
  // The bytes of a one-dimensional array of bytes; nothing for any other value or one above maxSize.
  std::optional<QByteArray> ToBytes(qsizetype maxSize) const;

  VARIANT& get() { return v_; }
  const VARIANT& get() const { return v_; }
  VARIANT* out() {
    VariantClear(&v_);
    return &v_;
  }
  // Hands the value to the caller, leaving this empty.
  VARIANT Detach() {
    VARIANT v = v_;
    VariantInit(&v_);
    return v;
  }
  VARTYPE vt() const { return v_.vt; }
  bool IsEmpty() const { return v_.vt == VT_EMPTY; }

 private:
  VARIANT v_;
};

inline QString FromBstr(BSTR b) {
  return b ? QString::fromUtf16(b, static_cast<qsizetype>(SysStringLen(b))) : QString();
}
