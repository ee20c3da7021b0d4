// One IDispatch pointer driven late-bound by DISPID: the core every engine wrapper calls through.
#pragma once
#include <initializer_list>
#include <utility>

#include <QString>

#include "engine/comvariant.h"
#include "zelcom.h"

class DispatchDriver {
 public:
  DispatchDriver() = default;
  // Takes the caller's reference; released on destruction when autoRelease is set.
  explicit DispatchDriver(IDispatch* dispatch, bool autoRelease = true)
      : m_lpDispatch(dispatch), m_bAutoRelease(autoRelease) {}
  // A copy holds its own reference.
  DispatchDriver(const DispatchDriver& other);
  DispatchDriver& operator=(const DispatchDriver& other);
  DispatchDriver(DispatchDriver&& other) noexcept;
  DispatchDriver& operator=(DispatchDriver&& other) noexcept;
  ~DispatchDriver() { ReleaseDispatch(); }

  void AttachDispatch(IDispatch* dispatch, bool autoRelease = true);
  // Hands the pointer (and its reference) to the caller.
  IDispatch* DetachDispatch();
  void ReleaseDispatch();
  // The object named by the ProgID, created in-process and asked for IDispatch; nothing attached on failure.
  HRESULT CreateDispatch(const QString& progId);

  IDispatch* get() const { return m_lpDispatch; }
  explicit operator bool() const { return m_lpDispatch != nullptr; }

  // IID_NULL, locale 0; a put passes its value as the named argument DISPID_PROPERTYPUT. Arguments in the
  // caller's order. Throws DispatchException or OleException; without an object, does nothing.
  ComVariant InvokeHelper(DISPID id, WORD flags, std::initializer_list<ComVariant> args) const;

 private:
  IDispatch* m_lpDispatch = nullptr;
  bool m_bAutoRelease = true;
};

// How each kind of argument and result crosses the boundary.
namespace engine_types {

struct None {
  static void From(ComVariant&&) {}
};
struct String {
  using In = const QString&;
  static ComVariant To(const QString& s) { return ComVariant::FromString(s); }
  static QString From(ComVariant&& v);
};
struct Long {
  using In = int32_t;
  static ComVariant To(int32_t n) { return ComVariant::FromLong(n); }
  static int32_t From(ComVariant&& v);
};
struct Bool {
  using In = bool;
  static ComVariant To(bool b) { return ComVariant::FromBool(b); }
  static bool From(ComVariant&& v);
};
struct Variant {
  using In = const ComVariant&;
  static ComVariant To(const ComVariant& v) { return v; }
  static ComVariant From(ComVariant&& v) { return std::move(v); }
};
// An object argument travels as IUnknown.
struct Unknown {
  using In = IUnknown*;
  static ComVariant To(IUnknown* p) { return ComVariant::FromUnknown(p); }
};
// An object result: a driver holding the new reference (empty when the engine gave none).
struct Object {
  static DispatchDriver From(ComVariant&& v);
};

}  // namespace engine_types

// Typed calls, as the wrappers generated from the member table use them.
template <class R, class... P>
auto InvokeTyped(const DispatchDriver& d, DISPID id, WORD flags, typename P::In... args) {
  return R::From(d.InvokeHelper(id, flags, {P::To(args)...}));
}
