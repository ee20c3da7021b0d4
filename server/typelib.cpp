/*
 * Builds the type library as constant tables by including typelib.def three times, each time with
 * other meanings for its macros. The first pass makes the parameter and enumeration arrays, the
 * second the member tables that point to those parameters, and the third the list of types that
 * points to both. The order is fixed, since each pass uses names declared by the one before.
 */
#include "typelib.h"

#include <array>
#include <cstddef>

#include "engineitf.h"

namespace {

// Gives every member its vtable slot from its position: after IDispatch's seven or IUnknown's three.
template <std::size_t N>
constexpr std::array<ZelTlbFunc, N> Slotted(std::array<ZelTlbFunc, N> funcs, int first) {
  // The third member of a dual interface gets slot 7 + 2 = 9. Moving an entry in typelib.def
  // therefore changes the binary layout callers rely on.
  for (std::size_t i = 0; i < N; ++i) funcs[i].vtblSlot = static_cast<SHORT>(first + static_cast<int>(i));
  return funcs;
}

// Parameters of every member, and the constants of every enumeration.
#define ZTL_ENUM(name) constexpr ZelTlbVar name##_vars[] = {
#define ZTL_CONST(name, value) ZelTlbVar{#name, value},
#define ZTL_END_ENUM(name) };
// A namespace for each interface lets two interfaces have members of the same name without their
// parameter arrays clashing.
#define ZTL_DUAL(name, help, ...) namespace name##_t {
#define ZTL_CUSTOM(name, ...) namespace name##_t {
#define ZTL_FN(cxx, name, memid, kind, fflags, ret, ...)                               \
  constexpr std::array<ZelTlbParam, ZTL_NARGS(__VA_ARGS__)> cxx##_params{                \
      ZTL_MAP(ZTL_TPARAM, ZTL_COMMA __VA_OPT__(, ) __VA_ARGS__)};
#define ZTL_END(name) }
#include "typelib.def"

// Members of every interface, in declaration order.
#define ZTL_DUAL(name, help, ...) namespace name##_t { constexpr int kFirstSlot = 7; constexpr auto kFuncs = Slotted(std::array{
#define ZTL_CUSTOM(name, ...) namespace name##_t { constexpr int kFirstSlot = 3; constexpr auto kFuncs = Slotted(std::array{
// The slot is written as 0 here and filled in by Slotted. The array's length is deduced from its
// entries, so an interface needs at least one member.
#define ZTL_FN(cxx, name, memid, kind, fflags, ret, ...)                                          \
  ZelTlbFunc{#name, memid, kind, 0, fflags, ZTL_RVT_##ret, static_cast<SHORT>(cxx##_params.size()), \
             cxx##_params.data()},
#define ZTL_END(name) }, kFirstSlot); }
#include "typelib.def"

constexpr WORD kDualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;

// The types, enumerations first, then the interfaces in library order.
#define ZTL_ENUM(name) \
  ZelTlbType{#name, GUID{}, TKIND_ENUM, 0, nullptr, nullptr, 0, nullptr, std::size(name##_vars), name##_vars},
#define ZTL_DUAL(name, help, ...)                                                                     \
  ZelTlbType{#name, ZTL_GUID(__VA_ARGS__), TKIND_DISPATCH, kDualFlags, &IID_IDispatch, help,          \
             static_cast<SHORT>(name##_t::kFuncs.size()), name##_t::kFuncs.data(), 0, nullptr},
#define ZTL_CUSTOM(name, ...)                                                                   \
  ZelTlbType{#name, ZTL_GUID(__VA_ARGS__), TKIND_INTERFACE, 0, &IID_IUnknown, nullptr,        \
             static_cast<SHORT>(name##_t::kFuncs.size()), name##_t::kFuncs.data(), 0, nullptr},
const ZelTlbType kTypes[] = {
#include "typelib.def"
};

// The type count is taken from the array, so a new entry in typelib.def needs no change here.
const ZelTlbLib kLibrary{ZEL_TLB_MAGIC, ZEL_TLB_FORMAT, "Vorlan_2Way", LIBID_Vorlan_2Way, 1, 0, 0x409, 0,
                         static_cast<SHORT>(std::size(kTypes)), kTypes};

}  // namespace

// C linkage and default visibility keep the symbol findable by its plain name. The table is
// static, so the caller must not free it.
extern "C" __attribute__((visibility("default"))) const ZelTlbLib* ZelTypeLibResource(int id) {
  return id == 1 ? &kLibrary : nullptr;
}
