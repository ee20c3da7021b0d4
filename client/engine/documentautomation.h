// The message store as an automation object: one string property, "Progress", kept by the store.
#pragma once
#include "engine/automationobject.h"

class CTolvarDoc;

class DocumentAutomation {
 public:
  // {5E142B52-FB60-11CF-9987-00805F9C94A9}
  static const IID kIID;

  explicit DocumentAutomation(CTolvarDoc& document);
  // Not add-referenced; lives as long as this object.
  IDispatch* GetIDispatch() { return &dispatch_; }

 private:
  AutomationObject dispatch_;
};
