// The interpreter: each statement's calls go through GetIDsOfNames and Invoke; a failure ends the script
// unless "on error resume next" is in force.
#include "script.h"

#include <cctype>
#include <cstdio>

#include "callback.h"
#include "cp1252.h"

namespace zs {

namespace {

// Script-level failures, numbered as script hosts number them.
constexpr HRESULT kObjectRequired = static_cast<HRESULT>(0x800A01A8);
constexpr HRESULT kUndefinedVariable = static_cast<HRESULT>(0x800A01F4);

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Used where a failure brings no description of its own; a code not listed gives "Failed."
std::string StandardText(HRESULT hr) {
  switch (hr) {
    case DISP_E_MEMBERNOTFOUND: return "Member not found.";
    case DISP_E_PARAMNOTFOUND: return "Parameter not found.";
    case DISP_E_TYPEMISMATCH: return "Type mismatch.";
    case DISP_E_UNKNOWNNAME: return "Unknown name.";
    case DISP_E_NONAMEDARGS: return "No named arguments.";
    case DISP_E_OVERFLOW: return "Out of present range.";
    case DISP_E_BADPARAMCOUNT: return "Invalid number of parameters.";
    case DISP_E_PARAMNOTOPTIONAL: return "Parameter not optional.";
    case REGDB_E_CLASSNOTREG: return "Class not registered.";
    case CO_E_CLASSSTRING: return "Invalid class string.";
    case CO_E_DLLNOTFOUND: return "DLL for class not found.";
    case TYPE_E_LIBNOTREGISTERED: return "Library not registered.";
    case TYPE_E_CANTLOADLIBRARY: return "Error loading type library.";
    case E_NOINTERFACE: return "No such interface supported.";
    case E_INVALIDARG: return "The parameter is incorrect.";
    case E_OUTOFMEMORY: return "Out of memory.";
    case E_ABORT: return "Operation aborted.";
    case E_NOTIMPL: return "Not implemented.";
    default: return "Failed.";
  }
}

}  // namespace

// Gives, for example, "error 0x80020006 0 zelscript: Unknown name: 'Foo'". The second number is
// the code a called object may supply, and head has room for its largest value.
std::string ScriptError::Text() const {
  char head[48];
  std::snprintf(head, sizeof head, "error 0x%08X %u ", static_cast<unsigned>(scode), static_cast<unsigned>(code));
  return head + source + ": " + description;
}

Script::~Script() {
  // Run has normally done this already; here it covers a script destroyed without a completed run.
  // Targets go first, because a callback and its target can keep each other alive after the
  // variables are gone.
  DropCallbackTargets();
  vars_.clear();
}

bool Script::Run(const std::vector<Statement>& statements) {
  // Variables do not outlive a run, but err_ and resumeNext_ are not reset here.
  const bool ok = RunBlock(statements);
  DropCallbackTargets();
  vars_.clear();
  return ok;
}

// Returns false when the script must end. A failure is printed once, by the block it happened in;
// ForEach then throws Stop, which makes the enclosing blocks return false without printing again.
bool Script::RunBlock(const std::vector<Statement>& block) {
  for (const Statement& s : block) {
    line_ = s.line;
    try {
      Execute(s);
    } catch (const Stop&) {
      return false;
    } catch (const Failure& f) {
      // Stored even when the script goes on, so that "err" can show it. A later success does not
      // clear it; the "on error" statements do.
      err_ = f.error;
      if (!resumeNext_) {
        // Puts the script's earlier output ahead of the message when both streams go to the same
        // place.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", err_.Text().c_str());
        return false;
      }
    }
  }
  return true;
}

[[noreturn]] void Script::Fail(HRESULT hr, const std::string& description) {
  Failure f;
  f.error.set = true;
  f.error.scode = hr;
  f.error.source = "zelscript";
  f.error.description = description;
  throw f;
}

void Script::Execute(const Statement& s) {
  switch (s.kind) {
    case Statement::kAssign: {
      // Evaluated before the variable is touched, so a failure leaves the old value in place.
      Value v = Evaluate(*s.value);
      vars_[Lower(s.name)] = v;
      break;
    }
    case Statement::kPut: Put(s); break;
    // A member used as a statement is invoked as a method only, while the same member inside an
    // expression is also offered as a property get. A default call takes the expression route.
    case Statement::kCall:
      if (s.bareArgs || s.target->kind == Expr::kMember)
        CallMember(*s.target, DISPATCH_METHOD, s.bareArgs ? s.items : s.target->args);
      else
        Evaluate(*s.target);
      break;
    case Statement::kPrint: {
      // The whole line is built first, so a failing item prints nothing of it.
      std::string line;
      for (size_t i = 0; i < s.items.size(); ++i) {
        Value v = Evaluate(*s.items[i]);
        if (i) line += ' ';
        line += Format(v.get());
      }
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
      break;
    }
    case Statement::kForEach: ForEach(s); break;
    case Statement::kOnErrorResume:
      resumeNext_ = true;
      err_ = ScriptError();
      break;
    case Statement::kOnErrorGoto0:
      resumeNext_ = false;
      err_ = ScriptError();
      break;
  }
}

void Script::ForEach(const Statement& s) {
  // Keeps the collection alive while the raw pointer from ObjectOf is in use.
  Value holder;
  IDispatch* collection = ObjectOf(*s.value, holder);
  std::vector<Value> none;
  Value e = Invoke(collection, "_NewEnum", DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, none);
  // IDispatch derives from IUnknown and both pointers share the variant's storage, so punkVal
  // serves for either type.
  IUnknown* unk = e.get().vt == VT_UNKNOWN || e.get().vt == VT_DISPATCH ? e.get().punkVal : nullptr;
  IEnumVARIANT* en = nullptr;
  if (!unk || FAILED(unk->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&en))) || !en)
    Fail(kObjectRequired, "Object not a collection");
  const std::string name = Lower(s.name);
  while (true) {
    VARIANT item;
    VariantInit(&item);
    ULONG fetched = 0;
    HRESULT hr = en->Next(1, &item, &fetched);
    if (hr != S_OK || fetched != 1) {
      VariantClear(&item);
      break;
    }
    // The loop variable is an ordinary one: it keeps the last item after the loop, and assigning
    // to it in the body does not change the iteration.
    vars_[name] = Value::Adopt(item);
    // RunBlock moves line_ through the body, so the loop's own line is restored after each round.
    const int line = line_;
    if (!RunBlock(s.body)) {
      en->Release();
      throw Stop{};
    }
    line_ = line;
  }
  en->Release();
}

Value Script::Evaluate(const Expr& e) {
  switch (e.kind) {
    case Expr::kLiteral: return e.literal;
    case Expr::kVariable: {
      auto it = vars_.find(Lower(e.name));
      if (it == vars_.end()) Fail(kUndefinedVariable, "Variable is undefined: '" + e.name + "'");
      return it->second;
    }
    case Expr::kErr: return Value::Text(err_.set ? err_.Text() : "no error");
    case Expr::kCreateObject: {
      Value progId = Evaluate(*e.base);
      Value text;
      if (FAILED(VariantChangeType(&text.get(), &progId.get(), 0, VT_BSTR))) Fail(DISP_E_TYPEMISMATCH, "Type mismatch.");
      CLSID clsid{};
      // A null BSTR counts as an empty string, so the constructor must be given u"" in its place.
      std::u16string wide(text.get().bstrVal ? text.get().bstrVal : u"", SysStringLen(text.get().bstrVal));
      HRESULT hr = CLSIDFromProgID(wide.c_str(), &clsid);
      if (FAILED(hr)) Fail(hr, "Cannot create object '" + zel::Utf16ToUtf8(wide) + "': " + StandardText(hr));
      VARIANT v;
      VariantInit(&v);
      hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&v.pdispVal));
      if (FAILED(hr)) Fail(hr, "Cannot create object '" + zel::Utf16ToUtf8(wide) + "': " + StandardText(hr));
      // Set only once creation has succeeded, so the variant does not claim an object it lacks.
      v.vt = VT_DISPATCH;
      return Value::Adopt(v);
    }
    case Expr::kCreateCallback: {
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_DISPATCH;
      // The new object starts with one reference, which passes to the returned value; no AddRef is
      // needed.
      v.pdispVal = CreateCallback();
      return Value::Adopt(v);
    }
    case Expr::kMember: return CallMember(e, DISPATCH_METHOD | DISPATCH_PROPERTYGET, e.args);
    case Expr::kDefaultCall: {
      Value holder;
      IDispatch* object = ObjectOf(*e.base, holder);
      std::vector<Value> args = EvaluateArgs(e.args);
      return Invoke(object, "(default)", DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
    }
  }
  Fail(E_UNEXPECTED, "Failed.");
}

IDispatch* Script::ObjectOf(const Expr& e, Value& holder) {
  holder = Evaluate(e);
  IDispatch* object = holder.Object();
  if (!object) Fail(kObjectRequired, "Object required");
  return object;
}

// Evaluates from left to right and keeps a place for each omitted argument, so later ones do not
// shift.
std::vector<Value> Script::EvaluateArgs(const std::vector<ExprPtr>& args) {
  std::vector<Value> values;
  values.reserve(args.size());
  for (const auto& a : args) values.push_back(a ? Evaluate(*a) : Value::Missing());
  return values;
}

Value Script::CallMember(const Expr& member, WORD flags, const std::vector<ExprPtr>& args) {
  Value holder;
  IDispatch* object = ObjectOf(*member.base, holder);
  // The arguments are evaluated before the name is looked up, so their effects happen even if the
  // member turns out to be unknown.
  std::vector<Value> values = EvaluateArgs(args);
  const DISPID id = IdOf(object, member.name);
  // With no arguments, or in a plain method call, there is no index to hand on, so a failure goes
  // straight to the caller.
  if (values.empty() || !(flags & DISPATCH_PROPERTYGET)) return Invoke(object, member.name, id, flags, values);
  try {
    return Invoke(object, member.name, id, flags, values);
  } catch (const Failure& f) {
    // "a.Items(2)" where Items takes no index: the index goes to the default member of the value.
    if (f.error.scode != DISP_E_BADPARAMCOUNT) throw;
  }
  std::vector<Value> none;
  // This is a second call of the member, now without arguments. inner must live until the last
  // call, since innerObject points to what it holds.
  Value inner = Invoke(object, member.name, id, flags, none);
  IDispatch* innerObject = inner.Object();
  if (!innerObject) Fail(kObjectRequired, "Object required");
  return Invoke(innerObject, "(default)", DISPID_VALUE, flags, values);
}

DISPID Script::IdOf(IDispatch* object, const std::string& name) {
  std::u16string wide = zel::Utf8ToUtf16(name);
  LPOLESTR names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) Fail(hr, "Unknown name: '" + name + "'");
  return id;
}

// Makes the actual call on the object for gets, puts, methods and enumerators. Success returns the
// result; any failure is thrown as Failure for RunBlock to handle.
Value Script::Invoke(IDispatch* object, const std::string& name, DISPID id, WORD flags, std::vector<Value>& args) {
  // The arguments go last to first.
  std::vector<VARIANT> reversed;
  reversed.reserve(args.size());
  // Arguments 1, 2, 3 are passed as 3, 2, 1. These are plain copies of the structs, so args still
  // owns the contents and reversed must not be cleared.
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->get());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  // Automation expects the new value of a property put as a named argument with this id.
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO ex{};
  UINT argErr = 0;
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &ex, &argErr);
  if (SUCCEEDED(hr)) return Value::Adopt(result);
  VariantClear(&result);
  Failure f;
  f.error.set = true;
  if (hr == DISP_E_EXCEPTION) {
    // An object may put off filling in its error details; this has to run before the fields are
    // read.
    if (ex.pfnDeferredFillIn) ex.pfnDeferredFillIn(&ex);
    f.error.scode = ex.scode;
    f.error.code = ex.wCode;
    f.error.source = ToUtf8(ex.bstrSource);
    f.error.description = ToUtf8(ex.bstrDescription);
  } else {
    f.error.scode = hr;
    f.error.source = "zelscript";
    f.error.description = StandardText(hr) + " ('" + name + "')";
  }
  // The strings now belong to the caller and are freed only after being copied into f.
  // SysFreeString accepts null.
  SysFreeString(ex.bstrSource);
  SysFreeString(ex.bstrDescription);
  SysFreeString(ex.bstrHelpFile);
  throw f;
}

void Script::Put(const Statement& s) {
  const Expr& member = *s.target;
  Value holder;
  IDispatch* object = ObjectOf(*member.base, holder);
  std::vector<Value> values;
  values.push_back(Evaluate(*s.value));
  const DISPID id = IdOf(object, member.name);
  // An object goes by reference or by value, whichever the member takes; "set" tries the reference first.
  const WORD first = s.byReference ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
  const WORD second = s.byReference ? DISPATCH_PROPERTYPUT : DISPATCH_PROPERTYPUTREF;
  try {
    Invoke(object, member.name, id, first, values);
  } catch (const Failure& f) {
    // Only an object value refused with DISP_E_MEMBERNOTFOUND gets the second try. So a.B = obj
    // goes by value and then by reference, while a failed a.B = 5 is reported at once.
    if (!values[0].IsObjectValue() || f.error.scode != DISP_E_MEMBERNOTFOUND) throw;
    Invoke(object, member.name, id, second, values);
  }
}

}  // namespace zs
