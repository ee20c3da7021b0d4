// Typed drivers, one per engine interface the client uses, generated from the member table.
#pragma once
#include "engine/dispatchdriver.h"

// Each driver is a DispatchDriver and can be made from any (an object result of another driver).
#define ENGINE_INTERFACE(name)                                      \
  class name : public DispatchDriver {                              \
   public:                                                          \
    name() = default;                                               \
    explicit name(DispatchDriver d) : DispatchDriver(std::move(d)) {}

// Closes the class that ENGINE_INTERFACE opened, including the semicolon.
#define ENGINE_END \
  }                \
  ;

// R converts the result, and the types after it convert the arguments of an indexed property.
// Without such types __VA_OPT__ also drops the comma, leaving R alone. For example, ENGINE_GET(X,
// 7, String, Long) makes GetX(n), which packs n with Long::To and returns a QString. A call with
// the wrong number of arguments does not compile, because InvokeTyped takes one per listed type.
#define ENGINE_GET(name, id, R, ...)                                                                    \
  template <class... A>                                                                                 \
  auto Get##name(A&&... a) const {                                                                      \
    return InvokeTyped<engine_types::R __VA_OPT__(, ENGINE_TYPES(__VA_ARGS__))>(*this, id,              \
                                                                                 DISPATCH_PROPERTYGET, \
                                                                                 std::forward<A>(a)...); \
  }

// None discards the empty result of a put, while a failure still throws from InvokeHelper. The
// setter is const because the driver's pointer does not change, though the engine object does.
#define ENGINE_PUT(name, id, T)                                                                            \
  void Set##name(engine_types::T::In value) const {                                                        \
    InvokeTyped<engine_types::None, engine_types::T>(*this, id, DISPATCH_PROPERTYPUT, value);              \
  }

// Both accessors share one id; the flag passed to Invoke tells a read from a write.
#define ENGINE_PROP(name, id, T) ENGINE_GET(name, id, T) ENGINE_PUT(name, id, T)

// Works as ENGINE_GET does, but under the bare name and with DISPATCH_METHOD. R is None for a
// method whose result is not wanted.
#define ENGINE_METHOD(name, id, R, ...)                                                                 \
  template <class... A>                                                                                 \
  auto name(A&&... a) const {                                                                           \
    return InvokeTyped<engine_types::R __VA_OPT__(, ENGINE_TYPES(__VA_ARGS__))>(*this, id, DISPATCH_METHOD, \
                                                                                 std::forward<A>(a)...); \
  }

// engine_types:: before each of up to three argument types.
#define ENGINE_TYPES(...) ENGINE_TYPES_N(__VA_ARGS__, ENGINE_TYPES_3, ENGINE_TYPES_2, ENGINE_TYPES_1)(__VA_ARGS__)
// Selects its fourth argument. One type gives (a, 3, 2, 1) and so ENGINE_TYPES_1; three types push
// ENGINE_TYPES_3 into fourth place. A fourth type would itself be selected, so longer lists need
// another helper and another parameter here.
#define ENGINE_TYPES_N(a, b, c, n, ...) n
#define ENGINE_TYPES_1(a) engine_types::a
#define ENGINE_TYPES_2(a, b) engine_types::a, engine_types::b
#define ENGINE_TYPES_3(a, b, c) engine_types::a, engine_types::b, engine_types::c

#include "engine/enginemembers.def"

#undef ENGINE_INTERFACE
#undef ENGINE_END
#undef ENGINE_GET
#undef ENGINE_PUT
#undef ENGINE_PROP
#undef ENGINE_METHOD
#undef ENGINE_TYPES
#undef ENGINE_TYPES_N
#undef ENGINE_TYPES_1
#undef ENGINE_TYPES_2
#undef ENGINE_TYPES_3
