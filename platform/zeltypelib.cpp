// ITypeLib and ITypeInfo over an exported table, with the automation rules of ITypeInfo::Invoke.
#include "zeltypelib.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "cp1252.h"
#include "zeldispcall.h"
#include "zelmodule.h"
#include "zelregistry.h"

namespace {

// Keeps a slot's byte offset within a SHORT: slot 1023 with 8-byte pointers is 8184.
constexpr SHORT kMaxSlot = 1024;
// Sizes the fixed arrays of the TypeInfo constructor, ArgTemps and Invoke, which rely on
// ValidTable having enforced it.
constexpr SHORT kMaxParams = 32;

// Folds ASCII letters only. Both strings must end together, so "Add" does not match "AddRef"; a
// null on either side matches nothing.
bool NameEquals(LPCOLESTR wide, const char* name) {
  if (!wide || !name) return false;
  for (size_t i = 0;; ++i) {
    OLECHAR a = wide[i];
    char b = name[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<OLECHAR>(a - u'A' + u'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != static_cast<unsigned char>(b)) return false;
    if (!a) return true;
  }
}

// Null text gives an empty BSTR, not a null one; a caller that wants null must test for it first.
BSTR MakeBstr(const char* text) {
  std::u16string w = zel::Utf8ToUtf16(text ? text : "");
  return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

bool IsRetval(const ZelTlbParam& p) { return (p.flags & PARAMFLAG_FRETVAL) != 0; }

// The table a module hands us is checked before any of it is used.
bool ValidTable(const ZelTlbLib* lib) {
  // The magic and the format version come first, because the layout of everything read after them
  // depends on both.
  if (!lib || lib->magic != ZEL_TLB_MAGIC || lib->formatVersion != ZEL_TLB_FORMAT || !lib->name) return false;
  if (lib->cTypes < 0 || (lib->cTypes && !lib->types)) return false;
  for (SHORT t = 0; t < lib->cTypes; ++t) {
    const ZelTlbType& type = lib->types[t];
    if (!type.name || type.cFuncs < 0 || type.cVars < 0 || (type.cFuncs && !type.funcs) ||
        (type.cVars && !type.vars))
      return false;
    for (SHORT f = 0; f < type.cFuncs; ++f) {
      const ZelTlbFunc& fn = type.funcs[f];
      if (!fn.name || fn.vtblSlot < 0 || fn.vtblSlot >= kMaxSlot || fn.cParams < 0 || fn.cParams > kMaxParams ||
          (fn.cParams && !fn.params))
        return false;
      // The retval may only stand last: with three parameters index 2 may carry the flag, while
      // index 1 makes the whole table invalid. Invoke looks for it nowhere else.
      for (SHORT p = 0; p < fn.cParams; ++p)
        if (!fn.params[p].name || (IsRetval(fn.params[p]) && p != fn.cParams - 1)) return false;
    }
    for (SHORT v = 0; v < type.cVars; ++v)
      if (!type.vars[v].name) return false;
  }
  return true;
}

class TypeLib;

// The type a parameter of declared type vt is passed as (enumerations are 32-bit integers).
VARTYPE CoerceType(VARTYPE vt) { return vt == VT_USERDEFINED ? static_cast<VARTYPE>(VT_I4) : vt; }

// How a parameter reaches the member: out parameters and the retval as a reference of their type.
VARTYPE PassedType(const ZelTlbParam& p) {
  // An out parameter declared VT_USERDEFINED becomes VT_BYREF | VT_I4, which is also exactly what
  // Invoke demands of the caller's argument.
  return (p.flags & (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL)) ? static_cast<VARTYPE>(VT_BYREF | CoerceType(p.vt))
                                                          : CoerceType(p.vt);
}

// A member's call, prepared once when its library is opened.
struct Member {
  zel::PreparedCall call;
  // A failed preparation is kept here and returned when the member is invoked, so one unsupported
  // signature does not spoil the rest of the library.
  HRESULT prepared = E_UNEXPECTED;
};

// Describes one type of the table. It has no reference count of its own: AddRef and Release go to
// the library that owns it, so a held type info keeps the whole library and its module loaded.
class TypeInfo final : public ITypeInfo {
 public:
  TypeInfo(TypeLib* lib, const ZelTlbType* type, UINT index)
      : lib_(lib), type_(type), index_(index), members_(std::make_unique<Member[]>(static_cast<size_t>(type->cFuncs))) {
    for (SHORT i = 0; i < type->cFuncs; ++i) {
      const ZelTlbFunc& f = type->funcs[i];
      VARTYPE vts[kMaxParams];
      for (SHORT p = 0; p < f.cParams; ++p) vts[p] = PassedType(f.params[p]);
      members_[i].prepared = members_[i].call.Prepare(f.retVt, static_cast<UINT>(f.cParams), vts);
      byMemid_.emplace_back(f.memid, i);
    }
    // Sorted by memid and then by table index, so FindFunc can search it in halves, and functions
    // sharing a memid, such as a property's get and put, keep their table order.
    std::sort(byMemid_.begin(), byMemid_.end());
  }

  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
      *ppv = static_cast<ITypeInfo*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG ZEL_CALL AddRef() override;
  ULONG ZEL_CALL Release() override;

  HRESULT ZEL_CALL GetTypeAttr(TYPEATTR** attr) override {
    if (!attr) return E_INVALIDARG;
    auto* a = new (std::nothrow) TYPEATTR{};
    if (!a) return E_OUTOFMEMORY;
    a->guid = type_->guid;
    a->lcid = 0;
    a->typekind = type_->kind;
    a->cFuncs = static_cast<WORD>(type_->cFuncs);
    a->cVars = static_cast<WORD>(type_->cVars);
    a->cImplTypes = type_->baseIid ? 1 : 0;
    // Starts from the inherited slots, three of IUnknown and four more of IDispatch, and grows to
    // the highest slot used. A dispatch type whose last member sits in slot 9 has 10 slots, 80
    // bytes with 8-byte pointers.
    SHORT slots = type_->kind == TKIND_DISPATCH ? 7 : type_->kind == TKIND_INTERFACE ? 3 : 0;
    for (SHORT i = 0; i < type_->cFuncs; ++i)
      if (type_->funcs[i].vtblSlot + 1 > slots) slots = static_cast<SHORT>(type_->funcs[i].vtblSlot + 1);
    a->cbSizeVft = static_cast<WORD>(type_->kind == TKIND_ENUM ? 0 : slots * sizeof(void*));
    a->wTypeFlags = type_->typeFlags;
    FillVersion(*a);
    *attr = a;
    return S_OK;
  }
  HRESULT ZEL_CALL GetTypeComp(ITypeComp** comp) override {
    if (comp) *comp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ZEL_CALL GetFuncDesc(UINT index, FUNCDESC** desc) override {
    if (!desc) return E_INVALIDARG;
    if (index >= static_cast<UINT>(type_->cFuncs)) return TYPE_E_ELEMENTNOTFOUND;
    const ZelTlbFunc& f = type_->funcs[index];
    auto* d = new (std::nothrow) FUNCDESC{};
    if (!d) return E_OUTOFMEMORY;
    d->memid = f.memid;
    d->invkind = f.invkind;
    d->callconv = CC_STDCALL;
    d->cParams = f.cParams;
    for (SHORT i = 0; i < f.cParams; ++i)
      if (f.params[i].flags & PARAMFLAG_FOPT) ++d->cParamsOpt;
    d->oVft = static_cast<SHORT>(f.vtblSlot * sizeof(void*));
    d->wFuncFlags = f.funcFlags;
    d->vtReturn = f.retVt;
    // Borrowed from the table, not copied: ReleaseFuncDesc frees only the description, and the
    // pointer is good only while the library lives.
    d->lprgParams = f.params;
    *desc = d;
    return S_OK;
  }
  HRESULT ZEL_CALL GetVarDesc(UINT index, VARDESC** desc) override {
    if (!desc) return E_INVALIDARG;
    if (index >= static_cast<UINT>(type_->cVars)) return TYPE_E_ELEMENTNOTFOUND;
    auto* d = new (std::nothrow) VARDESC{};
    if (!d) return E_OUTOFMEMORY;
    // The table gives constants no IDs, so they are derived from the position: index 2 gets
    // 0x40000002.
    d->memid = static_cast<MEMBERID>(0x40000000 + index);
    d->varValue.vt = VT_I4;
    d->varValue.lVal = type_->vars[index].value;
    *desc = d;
    return S_OK;
  }
  // Fills in the member's name and then its parameters' names, without the retval, from the first
  // function with that memid. It stops at maxNames, and the caller frees the strings.
  HRESULT ZEL_CALL GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* cNames) override {
    if (!names || !cNames) return E_INVALIDARG;
    *cNames = 0;
    for (SHORT i = 0; i < type_->cFuncs; ++i) {
      const ZelTlbFunc& f = type_->funcs[i];
      if (f.memid != memid) continue;
      UINT n = 0;
      if (n < maxNames) names[n++] = MakeBstr(f.name);
      for (SHORT p = 0; p < f.cParams && n < maxNames; ++p)
        if (!IsRetval(f.params[p])) names[n++] = MakeBstr(f.params[p].name);
      *cNames = n;
      return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT ZEL_CALL GetRefTypeOfImplType(UINT, HREFTYPE*) override { return E_NOTIMPL; }
  HRESULT ZEL_CALL GetImplTypeFlags(UINT, INT*) override { return E_NOTIMPL; }

  // The first name is the member and the others are its parameters. An unknown parameter does not
  // stop the search: the remaining names are still resolved, and the call then returns
  // DISP_E_UNKNOWNNAME.
  HRESULT ZEL_CALL GetIDsOfNames(LPOLESTR* names, UINT cNames, MEMBERID* memids) override {
    if (!names || !memids || !cNames) return E_INVALIDARG;
    // Names that stay unresolved are thereby recognizable in the result.
    for (UINT i = 0; i < cNames; ++i) memids[i] = MEMBERID_NIL;
    const ZelTlbFunc* found = nullptr;
    for (SHORT i = 0; i < type_->cFuncs && !found; ++i)
      if (NameEquals(names[0], type_->funcs[i].name)) found = &type_->funcs[i];
    if (!found) return DISP_E_UNKNOWNNAME;
    memids[0] = found->memid;
    HRESULT hr = S_OK;
    for (UINT n = 1; n < cNames; ++n) {
      bool named = false;
      // Parameter names come from whichever function of the member declares them.
      for (SHORT i = 0; i < type_->cFuncs && !named; ++i) {
        const ZelTlbFunc& f = type_->funcs[i];
        if (f.memid != found->memid) continue;
        for (SHORT p = 0; p < f.cParams; ++p)
          if (!IsRetval(f.params[p]) && NameEquals(names[n], f.params[p].name)) {
            // A parameter's ID is its position in the declaration, counted from 0.
            memids[n] = p;
            named = true;
            break;
          }
      }
      if (!named) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  HRESULT ZEL_CALL Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* excepInfo, UINT* argErr) override;

  // MEMBERID_NIL asks about the type itself, the only case with a help string; for a member doc
  // comes back null.
  HRESULT ZEL_CALL GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* helpContext,
                                    BSTR* helpFile) override {
    const char* n = nullptr;
    const char* d = nullptr;
    if (memid == MEMBERID_NIL) {
      n = type_->name;
      d = type_->helpString;
    } else {
      for (SHORT i = 0; i < type_->cFuncs && !n; ++i)
        if (type_->funcs[i].memid == memid) n = type_->funcs[i].name;
      if (!n) return TYPE_E_ELEMENTNOTFOUND;
    }
    if (name) *name = MakeBstr(n);
    if (doc) *doc = d ? MakeBstr(d) : nullptr;
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
    return S_OK;
  }
  HRESULT ZEL_CALL GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
  HRESULT ZEL_CALL GetRefTypeInfo(HREFTYPE, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ZEL_CALL AddressOfMember(MEMBERID, INVOKEKIND, void** address) override {
    if (address) *address = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ZEL_CALL CreateInstance(IUnknown*, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ZEL_CALL GetMops(MEMBERID, BSTR* mops) override {
    if (mops) *mops = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ZEL_CALL GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
  // These three deletes pair with the new in GetTypeAttr, GetFuncDesc and GetVarDesc, so a
  // description must come back to them and not go to another allocator.
  void ZEL_CALL ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
  void ZEL_CALL ReleaseFuncDesc(FUNCDESC* desc) override { delete desc; }
  void ZEL_CALL ReleaseVarDesc(VARDESC* desc) override { delete desc; }

  const ZelTlbType* type() const { return type_; }

 private:
  void FillVersion(TYPEATTR& a) const;
  // The index of the first function of memid that answers flags, or -1.
  SHORT FindFunc(MEMBERID memid, WORD flags) const {
    // Index 0 is the lowest there is, so the search lands on the memid's first entry. With (1,0),
    // (1,3) and (2,1), memid 1 starts at (1,0), and the loop goes on to (1,3) if only that one
    // answers the flags.
    auto it = std::lower_bound(byMemid_.begin(), byMemid_.end(), std::pair<MEMBERID, SHORT>(memid, 0));
    for (; it != byMemid_.end() && it->first == memid; ++it)
      if (static_cast<WORD>(type_->funcs[it->second].invkind) & flags) return it->second;
    return -1;
  }

  // Not counted: the library owns this object, and a reference back would keep both alive for
  // good.
  TypeLib* lib_;
  const ZelTlbType* type_;
  UINT index_;
  std::unique_ptr<Member[]> members_;
  std::vector<std::pair<MEMBERID, SHORT>> byMemid_;  // (memid, function index), sorted
};

// Libraries loaded from modules, by resolved path; an entry lives as long as its library.
struct Cache {
  std::mutex mu;
  // The pointers hold no reference. The last Release removes the entry under mu, so a pointer
  // found while mu is held is still alive.
  std::map<std::string, TypeLib*> byPath;
};

Cache& TheCache() {
  static Cache c;
  return c;
}

class TypeLib final : public ITypeLib {
 public:
  // The count starts at 1, which belongs to the creator. An empty path marks a library that is not
  // in the cache.
  TypeLib(const ZelTlbLib* table, HMODULE module, std::string path)
      : table_(table), module_(module), path_(std::move(path)) {
    infos_.reserve(static_cast<size_t>(table->cTypes));
    for (SHORT i = 0; i < table->cTypes; ++i)
      infos_.push_back(std::make_unique<TypeInfo>(this, &table->types[i], static_cast<UINT>(i)));
  }

  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITypeLib) {
      *ppv = static_cast<ITypeLib*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG ZEL_CALL AddRef() override { return ++refs_; }
  ULONG ZEL_CALL Release() override {
    if (!path_.empty()) {
      // A reference that is not the last goes without the lock.
      for (ULONG n = refs_.load(); n > 1;)
        if (refs_.compare_exchange_weak(n, n - 1)) return n - 1;
      // The cache may hand this library out again until the count is settled under its lock.
      Cache& c = TheCache();
      // OpenModuleTable adds its reference under this same lock. Dropping to zero without it would
      // let another thread fetch the library while it is being deleted.
      std::unique_lock<std::mutex> g(c.mu);
      ULONG n = --refs_;
      // Another thread may have fetched the library between the loop and the lock; then it stays.
      if (n) return n;
      c.byPath.erase(path_);
      // Unlocked first, so that code the module runs while unloading does not run under the cache
      // lock.
      g.unlock();
      Destroy();
      return 0;
    }
    ULONG n = --refs_;
    if (!n) Destroy();
    return n;
  }

  UINT ZEL_CALL GetTypeInfoCount() override { return static_cast<UINT>(infos_.size()); }
  HRESULT ZEL_CALL GetTypeInfo(UINT index, ITypeInfo** info) override {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *info = infos_[index].get();
    // The type info shares the library's count, so this is the reference the caller releases
    // through it.
    AddRef();
    return S_OK;
  }
  HRESULT ZEL_CALL GetTypeInfoType(UINT index, TYPEKIND* kind) override {
    if (!kind) return E_INVALIDARG;
    if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *kind = table_->types[index].kind;
    return S_OK;
  }
  HRESULT ZEL_CALL GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    for (size_t i = 0; i < infos_.size(); ++i)
      if (table_->types[i].guid == guid) return GetTypeInfo(static_cast<UINT>(i), info);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT ZEL_CALL GetLibAttr(TLIBATTR** attr) override {
    if (!attr) return E_INVALIDARG;
    auto* a = new (std::nothrow) TLIBATTR{};
    if (!a) return E_OUTOFMEMORY;
    a->guid = table_->libid;
    a->lcid = table_->lcid;
    a->wMajorVerNum = table_->majorVersion;
    a->wMinorVerNum = table_->minorVersion;
    a->wLibFlags = table_->libFlags;
    *attr = a;
    return S_OK;
  }
  HRESULT ZEL_CALL GetTypeComp(ITypeComp** comp) override {
    if (comp) *comp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ZEL_CALL GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext,
                                    BSTR* helpFile) override {
    // -1 stands for the library itself, other indexes for its types.
    if (index == -1) {
      if (name) *name = MakeBstr(table_->name);
      if (doc) *doc = nullptr;
      if (helpContext) *helpContext = 0;
      if (helpFile) *helpFile = nullptr;
      return S_OK;
    }
    if (index < 0 || static_cast<size_t>(index) >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    return infos_[static_cast<size_t>(index)]->GetDocumentation(MEMBERID_NIL, name, doc, helpContext, helpFile);
  }
  HRESULT ZEL_CALL IsName(LPOLESTR, ULONG, BOOL*) override { return E_NOTIMPL; }
  HRESULT ZEL_CALL FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) override { return E_NOTIMPL; }
  void ZEL_CALL ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

  const ZelTlbLib* table() const { return table_; }

 private:
  void Destroy() {
    // Copied out because the members are gone after the delete. The module goes last, since the
    // table and the strings it points to lie in its memory.
    HMODULE module = module_;
    delete this;
    if (module) FreeLibrary(module);
  }

  const ZelTlbLib* table_;
  // Null for a table passed to CreateTypeLibFromTable, where no module is released.
  HMODULE module_;
  std::string path_;
  std::vector<std::unique_ptr<TypeInfo>> infos_;
  std::atomic<ULONG> refs_{1};
};

ULONG TypeInfo::AddRef() { return lib_->AddRef(); }
ULONG TypeInfo::Release() { return lib_->Release(); }

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
  if (!lib) return E_INVALIDARG;
  lib_->AddRef();
  *lib = lib_;
  if (index) *index = index_;
  return S_OK;
}

void TypeInfo::FillVersion(TYPEATTR& a) const {
  a.wMajorVerNum = lib_->table()->majorVersion;
  a.wMinorVerNum = lib_->table()->minorVersion;
}

// The automation convention for an argument left out by the caller.
bool IsMissing(const VARIANT& v) { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

// The coerced copies of one call's arguments and the missing-argument markers, cleared after the call.
class ArgTemps {
 public:
  // Only the first count_ entries are initialized and cleared; the rest of the array is never
  // valid.
  explicit ArgTemps(SHORT count) : count_(count) {
    for (SHORT i = 0; i < count_; ++i) VariantInit(&v_[i]);
  }
  ~ArgTemps() {
    for (SHORT i = 0; i < count_; ++i) VariantClear(&v_[i]);
  }
  ArgTemps(const ArgTemps&) = delete;
  ArgTemps& operator=(const ArgTemps&) = delete;
  VARIANT& operator[](SHORT i) { return v_[i]; }

 private:
  VARIANT v_[kMaxParams];
  SHORT count_;
};

// Calls a member through its vtable slot: picks the function by memid and flags, turns the
// arguments into one value pointer per parameter, makes the prepared call, and moves the retval or
// direct return value to result. Early returns free the converted arguments through ArgTemps.
HRESULT TypeInfo::Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, UINT* argErr) {
  if (!instance || !params || (params->cArgs && !params->rgvarg)) return E_INVALIDARG;
  // Only these kinds describe an object with a vtable to call through.
  if (type_->kind != TKIND_DISPATCH && type_->kind != TKIND_INTERFACE) return TYPE_E_BADMODULEKIND;
  const SHORT index = FindFunc(memid, flags);
  if (index < 0) return DISP_E_MEMBERNOTFOUND;
  const ZelTlbFunc* f = &type_->funcs[index];

  const bool isPut = f->invkind == INVOKE_PROPERTYPUT || f->invkind == INVOKE_PROPERTYPUTREF;
  if (params->cNamedArgs) {
    // The one named argument accepted is the new value of a property put, which automation names
    // DISPID_PROPERTYPUT.
    if (!isPut || params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_NONAMEDARGS;
  }

  SHORT nIn = f->cParams;
  // The caller does not pass the retval, so it does not count as an argument: a member with two
  // parameters and a retval takes at most two.
  if (nIn && IsRetval(f->params[nIn - 1])) --nIn;
  if (params->cArgs > static_cast<UINT>(nIn)) return DISP_E_BADPARAMCOUNT;

  // One slot per parameter: values[0] is the instance's, the others point at each argument's value.
  ArgTemps temps(nIn);
  void* values[kMaxParams + 1];
  for (SHORT i = 0; i < nIn; ++i) {
    const ZelTlbParam& p = f->params[i];
    VARIANT& temp = temps[i];
    const UINT pos = static_cast<UINT>(i);
    // Automation passes arguments last first: of three, parameter 0 is rgvarg[2] and parameter 2
    // is rgvarg[0]. That also puts a property's new value, at index 0, onto the last parameter.
    VARIANTARG* given = pos < params->cArgs ? &params->rgvarg[params->cArgs - 1 - pos] : nullptr;
    // Looks through a reference to a variant once, so that the checks and conversions below see
    // the value itself.
    if (given && given->vt == (VT_BYREF | VT_VARIANT) && given->pvarVal && p.vt != VT_VARIANT)
      given = given->pvarVal;
    VARIANTARG* arg = given;
    if (!given || (IsMissing(*given) && p.vt != VT_VARIANT)) {
      if (!(p.flags & PARAMFLAG_FOPT)) return DISP_E_PARAMNOTOPTIONAL;
      // Only an optional VARIANT passed in can carry the marker for "missing"; other types have no
      // such value, so leaving them out fails even when they are flagged optional.
      if (p.vt != VT_VARIANT || (p.flags & PARAMFLAG_FOUT)) return DISP_E_PARAMNOTOPTIONAL;
      temp.vt = VT_ERROR;
      temp.scode = DISP_E_PARAMNOTFOUND;
      arg = &temp;
    } else if (p.flags & PARAMFLAG_FOUT) {
      // An out parameter needs a reference of exactly its type.
      if (given->vt != PassedType(p) || !given->byref) {
        // argErr is an index into rgvarg, not a parameter position: the first of three arguments
        // is reported as 2.
        if (argErr) *argErr = params->cArgs - 1 - pos;
        return DISP_E_TYPEMISMATCH;
      }
    } else if (p.vt == VT_VARIANT) {
      // Passed as given, a reference to a variant followed once.
      if (given->vt == (VT_BYREF | VT_VARIANT) && given->pvarVal) arg = given->pvarVal;
    } else {
      // Converts into the temporary, so the caller's argument stays as it was.
      HRESULT hr = VariantChangeType(&temp, given, 0, CoerceType(p.vt));
      if (FAILED(hr)) {
        if (argErr) *argErr = params->cArgs - 1 - pos;
        // Overflow is passed on as it is; other conversion failures become a type mismatch.
        return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
      }
      arg = &temp;
    }
    values[i + 1] = zel::PreparedCall::ArgumentValue(arg, PassedType(p));
  }

  // The value returned: the member fills it through the retval pointer.
  zel::Variant retval;
  VARTYPE retType = VT_EMPTY;
  void* retRef = nullptr;
  if (nIn < f->cParams) {
    retType = CoerceType(f->params[nIn].vt);
    // A VARIANT retval is filled in whole. For other types the member writes only the payload, and
    // the type is set after the call.
    retRef = retType == VT_VARIANT ? static_cast<void*>(&retval) : static_cast<void*>(&retval.llVal);
    // Entries of values point at argument values, and here the value is itself a pointer, hence
    // the address of retRef, which has to exist until the call returns.
    values[nIn + 1] = &retRef;
  }

  const Member& member = members_[index];
  if (FAILED(member.prepared)) return member.prepared;
  VARIANT callResult;
  // The slot becomes a byte offset into the vtable: slot 7 is 56 with 8-byte pointers.
  member.call.Call(instance, static_cast<ULONG_PTR>(f->vtblSlot) * sizeof(void*), values, &callResult);
  if (f->retVt == VT_HRESULT && FAILED(callResult.scode)) {
    // What the member may have put in the retval before failing is not handed out.
    if (retType != VT_EMPTY && retType != VT_VARIANT) retval.vt = retType;
    if (excepInfo) excepInfo->scode = callResult.scode;
    return DISP_E_EXCEPTION;
  }
  if (retType != VT_EMPTY) {
    if (retType != VT_VARIANT) retval.vt = retType;
  } else if (f->retVt != VT_HRESULT && f->retVt != VT_VOID) {
    // Without a retval parameter the function's direct return value is the result. callResult is
    // not cleared, so ownership passes to retval.
    std::memcpy(static_cast<VARIANT*>(&retval), &callResult, sizeof(VARIANT));
  }
  if (result) {
    // The bytes are moved, and VariantInit then makes retval forget them, so the value has one
    // owner. What result held before is overwritten, not cleared.
    std::memcpy(result, static_cast<VARIANT*>(&retval), sizeof(VARIANT));
    VariantInit(&retval);
  }
  return S_OK;
}

// The library of the module at path; one the registry names is loaded only from a trusted file.
HRESULT OpenModuleTable(const std::string& path, bool registered, ITypeLib** lib) {
  if (path.empty() || path[0] != '/') return TYPE_E_CANTLOADLIBRARY;
  Cache& c = TheCache();
  {
    std::lock_guard<std::mutex> g(c.mu);
    auto it = c.byPath.find(path);
    if (it != c.byPath.end()) {
      it->second->AddRef();
      *lib = it->second;
      return S_OK;
    }
  }
  // Loaded without the lock, so that the module's start-up code does not run under it. Another
  // thread may load the same path meanwhile, which is why the cache is searched again below.
  HMODULE module = registered ? zel::LoadTrustedModule(path) : LoadLibrary(path.c_str());
  if (!module) return TYPE_E_CANTLOADLIBRARY;
  auto get = reinterpret_cast<ZelTypeLibResourceFn>(GetProcAddress(module, ZEL_TYPELIB_EXPORT));
  const ZelTlbLib* table = get ? get(1) : nullptr;
  if (!ValidTable(table)) {
    FreeLibrary(module);
    return TYPE_E_CANTLOADLIBRARY;
  }
  std::lock_guard<std::mutex> g(c.mu);
  auto it = c.byPath.find(path);
  if (it != c.byPath.end()) {  // loaded meanwhile
    // Gives back only this call's load; the cached library keeps the module through its own.
    FreeLibrary(module);
    it->second->AddRef();
    *lib = it->second;
    return S_OK;
  }
  auto* created = new (std::nothrow) TypeLib(table, module, path);
  if (!created) {
    FreeLibrary(module);
    return E_OUTOFMEMORY;
  }
  // The caller holds the single reference from the constructor; the cache adds none.
  c.byPath.emplace(path, created);
  *lib = created;
  return S_OK;
}

// The library at a registered path, which must be the one asked for.
HRESULT OpenRegistered(REFGUID libid, const std::string& path, ITypeLib** lib) {
  // The registry names code to run: only an absolute path is loaded.
  if (path[0] != '/') return TYPE_E_CANTLOADLIBRARY;
  ITypeLib* loaded = nullptr;
  HRESULT hr = OpenModuleTable(path, true, &loaded);
  if (FAILED(hr)) return hr;
  // The cast holds because OpenModuleTable hands out nothing but TypeLib objects. A module whose
  // table carries another ID counts as not registered.
  if (!(static_cast<TypeLib*>(loaded)->table()->libid == libid)) {
    loaded->Release();
    return TYPE_E_LIBNOTREGISTERED;
  }
  *lib = loaded;
  return S_OK;
}

}  // namespace

HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** lib) {
  if (!path || !lib) return E_INVALIDARG;
  *lib = nullptr;
  std::string p = zel::Utf16ToUtf8(path);
  return OpenModuleTable(p, false, lib);
}

// Finds the library's path under the registry key for its ID, version and locale, remembers it for
// the current registry generation, and opens it.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) {
  if (!lib) return E_INVALIDARG;
  *lib = nullptr;
  // The path found last time stands while the registry is unchanged.
  struct Found {
    GUID libid;
    WORD major, minor;
    LCID lcid;
    uint64_t generation;
    std::string path;
  };
  static std::mutex foundMu;
  static std::vector<Found> found;
  // Read before the registry is searched: a change during the search leaves the remembered path
  // with an old generation, and the next call searches again.
  const uint64_t generation = zel::RegistryGeneration();
  {
    std::unique_lock<std::mutex> g(foundMu);
    for (const Found& f : found)
      if (f.generation == generation && f.libid == libid && f.major == major && f.minor == minor && f.lcid == lcid) {
        // Copied before unlocking, because another thread may then erase the entry that f refers
        // to.
        const std::string path = f.path;
        g.unlock();
        return OpenRegistered(libid, path, lib);
      }
  }
  // A GUID in braces is 38 characters, plus the NUL.
  OLECHAR wide[39];
  StringFromGUID2(libid, wide, 39);
  char version[16];
  // Version numbers are hexadecimal in the key: 10.2 is looked up as "a.2".
  std::snprintf(version, sizeof version, "%x.%x", major, minor);
  const std::string base = "TypeLib\\" + zel::Utf16ToUtf8(wide) + "\\" + version + "\\";
  // From exact to general: the locale asked for, its primary language, then neutral. 0x409 tries
  // the keys "409", "9" and "0".
  const LCID tries[] = {lcid, lcid & 0x3FF, 0};
  std::string path;
  bool registered = false;
  for (LCID l : tries) {
    char sub[16];
    std::snprintf(sub, sizeof sub, "%x", l);
    if (zel::RegistryReadString(HKEY_CLASSES_ROOT, base + sub + "\\win32", "", path)) {
      registered = true;
      break;
    }
  }
  // The first locale with a value ends the search even if that value is empty, and an empty path
  // counts as not registered.
  if (!registered || path.empty()) return TYPE_E_LIBNOTREGISTERED;
  {
    std::lock_guard<std::mutex> g(foundMu);
    // Drops outdated entries and any earlier one for this library, so the list holds at most one
    // path per ID; asking for another version or locale replaces it.
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](const Found& f) { return f.generation != generation || f.libid == libid; }),
                found.end());
    found.push_back({libid, major, minor, lcid, generation, path});
  }
  return OpenRegistered(libid, path, lib);
}

namespace zel {

// Wraps a table already in memory. The table is neither copied nor owned and must outlive the
// library; as nothing is cached, each successful call creates a new object.
HRESULT CreateTypeLibFromTable(const ZelTlbLib* table, ITypeLib** lib) {
  if (!lib) return E_INVALIDARG;
  *lib = nullptr;
  if (!ValidTable(table)) return TYPE_E_CANTLOADLIBRARY;
  auto* created = new (std::nothrow) TypeLib(table, nullptr, std::string());
  if (!created) return E_OUTOFMEMORY;
  *lib = created;
  return S_OK;
}

}  // namespace zel
