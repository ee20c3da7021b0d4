// A VARIANT that owns its contents and copies deeply, and the text zelscript prints for it.
#pragma once
#include <string>

#include "zelcom.h"

namespace zs {

class Value {
 public:
  Value() { VariantInit(&v_); }
  explicit Value(const VARIANT& v) {
    VariantInit(&v_);
    VariantCopy(&v_, &v);
  }
  Value(const Value& o) : Value(o.v_) {}
  Value& operator=(const Value& o) {
    if (this != &o) VariantCopy(&v_, &o.v_);
    return *this;
  }
  ~Value() { VariantClear(&v_); }

  static Value Text(const std::string& utf8);
  static Value Integer(int64_t n);  // VT_I4 when it fits, else VT_R8
  static Value Real(double d);
  static Value Boolean(bool b);
  static Value Nothing();
  static Value Missing();  // an omitted argument
  // Takes ownership of v (which is left empty).
  static Value Adopt(VARIANT& v);

  VARIANT& get() { return v_; }
  const VARIANT& get() const { return v_; }
  // The object it holds (dereferencing once), or null.
  IDispatch* Object() const;
  bool IsObjectValue() const;

 private:
  VARIANT v_;
};

// "True"/"False", dates as yyyy-mm-dd hh:mm:ss, objects as their interface name, arrays as [a, b].
std::string Format(const VARIANT& v);

std::string ToUtf8(BSTR s);

}  // namespace zs
