// An automation object with named string properties, reached late-bound by name, for the client's own
// objects that the engine calls back. Its reference count does not own it: its owner's life decides.
#pragma once
#include <functional>
#include <vector>

#include <QString>

#include "zelcom.h"

class AutomationObject final : public IDispatch {
 public:
  using Getter = std::function<QString()>;
  using Setter = std::function<void(const QString&)>;

  // Answers IUnknown, IDispatch and iid, nothing else.
  explicit AutomationObject(const IID& iid) : iid_(iid) {}
  AutomationObject(const AutomationObject&) = delete;
  AutomationObject& operator=(const AutomationObject&) = delete;

  // Properties get the DISPIDs 1, 2, ... in the order they are added.
  void AddStringProperty(const QString& name, Getter get, Setter put);
  ULONG References() const { return refs_; }

  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override;
  ULONG ZEL_CALL AddRef() override { return ++refs_; }
  ULONG ZEL_CALL Release() override { return refs_ ? --refs_ : 0; }
  HRESULT ZEL_CALL GetTypeInfoCount(UINT* count) override;
  HRESULT ZEL_CALL GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  // Names compare without regard to case.
  HRESULT ZEL_CALL GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT ZEL_CALL Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* excepInfo, UINT* argErr) override;

 private:
  struct Property {
    QString name;
    Getter get;
    Setter put;
  };
  IID iid_;
  std::vector<Property> properties_;
  ULONG refs_ = 0;
};
