// Cost of a property get through IDispatch::Invoke beside the same get through the vtable.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engineitf.h"
#include "zelcom.h"
#include "zelmodule.h"
#include "zelregistry.h"
#include "zeltypelib.h"

namespace {

// Prints the average nanoseconds per call for a property read through the vtable, the same read
// through Invoke, and the type-library lookup alone, all timed by one harness. Before timing, main
// points the registry at a temporary folder, loads and registers the engine module and creates its
// root object by ProgID. The root is released before the module is freed, because its code lives
// in that module.
template <class F>
double NanosPerCall(int calls, F f) {
  // A tenth of the calls run untimed first: 20000 for the default 200000.
  for (int i = 0; i < calls / 10; ++i) f();  // warm up
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f();
  std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - start;
  return d.count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 200000;
  char tmpl[] = "/tmp/zelbenchXXXXXX";
  std::string dir = mkdtemp(tmpl);
  // Set before anything is registered, so the keys go to the temporary folder, which is deleted at
  // the end.
  setenv("ZEL_REGISTRY", (dir + "/registry.reg").c_str(), 1);
  zel::RegistryReset();

  HMODULE module = LoadLibrary(KELMIN32_PATH);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", KELMIN32_PATH, zel::LoadLibraryError().c_str());
    return 1;
  }
  auto reg = reinterpret_cast<DllRegisterServerFn>(GetProcAddress(module, "DllRegisterServer"));
  CLSID clsid{};
  _ITolvar* root = nullptr;
  if (reg() != S_OK || CLSIDFromProgID(u"Vorlan.PagerSvr.1", &clsid) != S_OK ||
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__ITolvar, reinterpret_cast<void**>(&root)) != S_OK) {
    std::fprintf(stderr, "cannot create the root object\n");
    return 1;
  }

  INT level = 0;
  // Collects the values read by the first two loops and is printed, so those reads have a visible
  // use.
  long checksum = 0;
  double vtable = NanosPerCall(calls, [&] {
    root->get_MEDLevel(&level);
    checksum += level;
  });
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  double dispatch = NanosPerCall(calls, [&] {
    VARIANT result;
    VariantInit(&result);
    // 14 is the DISPID of MEDLevel. The result is a plain integer that owns nothing, so it needs
    // no VariantClear.
    root->Invoke(14, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    checksum += result.intVal;
  });
  // What the dispatcher does before each call: the library from the registry, then the interface's type.
  double lookup = NanosPerCall(calls, [&] {
    ITypeLib* lib = nullptr;
    if (LoadRegTypeLib(LIBID_Vorlan_2Way, 1, 0, 0x409, &lib) != S_OK) return;
    ITypeInfo* info = nullptr;
    if (lib->GetTypeInfoOfGuid(IID__ITolvar, &info) == S_OK) info->Release();
    lib->Release();
  });
  std::printf("MEDLevel get, %d calls each (checksum %ld)\n", calls, checksum);
  std::printf("  vtable:           %10.1f ns/call\n", vtable);
  std::printf("  IDispatch::Invoke: %9.1f ns/call\n", dispatch);
  std::printf("  ratio:            %10.1f\n", dispatch / vtable);
  std::printf("  of which the type-library lookup: %.1f ns/call\n", lookup);

  root->Release();
  FreeLibrary(module);
  std::error_code ec;
  // The error_code overload reports a failed delete through ec instead of throwing.
  std::filesystem::remove_all(dir, ec);
  return 0;
}
