// Cost of a property get through IDispatch::Invoke beside the same get through the vtable, in one run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engineitf.h"
#include "scoped_registry.h"
#include "zelcom.h"
#include "zelmodule.h"
#include "zeltypelib.h"

namespace {

constexpr double kLimit = 100.0;  // Invoke against the direct call

constexpr int kRounds = 5;  // the figures are the best round of each, the rounds taken in turn

// Taking the callable as a template parameter lets the loop call it directly, without the
// indirection of a std::function that would weigh on the short vtable call. The result is a mean
// over calls, which must be above zero.
template <class F>
double NanosPerCall(int calls, F f) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f();
  std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - start;
  return d.count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 200000;
  // The warm-up makes calls / 10 calls, so 10 is the least that gives it one. Text that is not a
  // number becomes 0 in atoi and ends up here too.
  if (calls < 10) calls = 10;
  zeltest::ScopedRegistry registry;

  HMODULE module = LoadLibrary(KELMIN32_PATH);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", KELMIN32_PATH, zel::LoadLibraryError().c_str());
    return 1;
  }
  auto reg = reinterpret_cast<DllRegisterServerFn>(GetProcAddress(module, "DllRegisterServer"));
  CLSID clsid{};
  _ITolvar* root = nullptr;
  // The order matters: the server has to register itself before its ProgID can be looked up, and
  // the CLSID must be known before the object is created. The first failure stops the chain.
  if (!reg || reg() != S_OK || CLSIDFromProgID(u"Vorlan.PagerSvr.1", &clsid) != S_OK ||
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__ITolvar, reinterpret_cast<void**>(&root)) != S_OK) {
    std::fprintf(stderr, "cannot create the root object\n");
    return 1;
  }

  INT level = 0;
  // Both kinds of get add their value to this sum, which is printed at the end, so the results
  // count as used.
  long checksum = 0;
  auto direct = [&] {
    root->get_MEDLevel(&level);
    checksum += level;
  };
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  int failed = 0;
  auto late = [&] {
    VARIANT result;
    VariantInit(&result);
    // A failure is counted and not reported here, which keeps output out of the timed loop.
    if (root->Invoke(14, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr) != S_OK) ++failed;
    checksum += result.intVal;
  };
  // What a dispatcher without its own copy would do before each call: the library from the registry.
  auto lookup = [&] {
    ITypeLib* lib = nullptr;
    if (LoadRegTypeLib(LIBID_Vorlan_2Way, 1, 0, 0x409, &lib) != S_OK) return;
    ITypeInfo* info = nullptr;
    if (lib->GetTypeInfoOfGuid(IID__ITolvar, &info) == S_OK) info->Release();
    lib->Release();
  };
  NanosPerCall(calls / 10, direct);  // warm up
  NanosPerCall(calls / 10, late);
  // The starting values lie above any real time, so the first round always replaces them.
  double vtable = 1e300, dispatch = 1e300, lookedUp = 1e300;
  for (int r = 0; r < kRounds; ++r) {
    // The minimum is kept because interference from the rest of the system only adds time.
    vtable = std::min(vtable, NanosPerCall(calls, direct));
    dispatch = std::min(dispatch, NanosPerCall(calls, late));
    lookedUp = std::min(lookedUp, NanosPerCall(calls, lookup));
  }
  // For example, 2 ns directly and 150 ns through Invoke give a ratio of 75, within the limit of
  // 100.
  const double ratio = dispatch / vtable;
  std::printf("MEDLevel get, best of %d rounds of %d calls (checksum %ld, %d failed)\n", kRounds, calls, checksum,
              failed);
  std::printf("  vtable:            %9.1f ns/call\n", vtable);
  std::printf("  IDispatch::Invoke: %9.1f ns/call\n", dispatch);
  std::printf("  ratio:             %9.1f (limit %.0f): %s\n", ratio, kLimit, ratio <= kLimit ? "within" : "OVER");
  std::printf("  type-library lookup through the registry: %.1f ns/call\n", lookedUp);

  // The object's code lives in the module, so it must be released before the library is unloaded.
  root->Release();
  FreeLibrary(module);
  // One failed Invoke fails the run, even during warm-up, as does a ratio over the limit. The
  // registry lookup is for information only and does not affect the exit code.
  return failed || ratio > kLimit ? 1 : 0;
}
