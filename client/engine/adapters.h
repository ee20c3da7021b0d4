// The adapters of one engine command: each binds one engine object, fills it from the client's records,
// and releases it when destroyed.
#pragma once
#include "engine/engineinterfaces.h"
#include "zelcom.h"

class CAddress;
class CInMessage;
class CObList;
class COutMessage;

// The ProgID of the engine's root object.
inline const QString kEngineProgId = QStringLiteral("Vorlan.PagerSvr.1");

class CPagerAdapter {
 public:
  virtual ~CPagerAdapter() = default;
  // Binds to the engine object obtained from the parent (the parent's copy is released on return).
  virtual HRESULT Attach(DispatchDriver parent) = 0;

 protected:
  CPagerAdapter() = default;
  CPagerAdapter(const CPagerAdapter&) = delete;
  CPagerAdapter& operator=(const CPagerAdapter&) = delete;
};

// The engine's root, created by its ProgID, with the subscriber settings applied.
class CPagerSession final : public CPagerAdapter {
 public:
  // The parent is ignored; E_UNEXPECTED when the root cannot be created.
  HRESULT Attach(DispatchDriver parent = {}) override;
  const _ITolvar& Root() const { return m_Root; }
  // Asks the engine to interrupt its running operation; nothing without a root.
  void Interrupt() const { m_Root.SetInterrupt(true); }

 private:
  _ITolvar m_Root;
};

// The root's device with the connection settings applied.
class CPagerDevice final : public CPagerAdapter {
 public:
  HRESULT Attach(DispatchDriver root) override;
  const _IDevice& Device() const { return m_Device; }

 private:
  _IDevice m_Device;
};

class CPagerOutBox final : public CPagerAdapter {
 public:
  HRESULT Attach(DispatchDriver root) override;
  const _IOutBox& OutBox() const { return m_OutBox; }

 private:
  _IOutBox m_OutBox;
};

// A new engine message of the out-box.
class CPagerOutMessage final : public CPagerAdapter {
 public:
  HRESULT Attach(DispatchDriver outBox) override;
  const _IOutMessage& Message() const { return m_Message; }
  void FillFrom(const COutMessage& record) const;

 private:
  _IOutMessage m_Message;
};

// The message's recipient list.
class CPagerAddresses : public CPagerAdapter {
 public:
  HRESULT Attach(DispatchDriver message) override;
  const _IAddresses& Addresses() const { return m_Addresses; }
  // Empties the collection, then adds one item per record in list order.
  void FillFrom(const CObList* records) const;

 protected:
  _IAddresses m_Addresses;
};

// The message's reply addresses.
class CPagerReplies final : public CPagerAddresses {
 public:
  HRESULT Attach(DispatchDriver message) override;
};

class CPagerAddress final : public CPagerAdapter {
 public:
  // Binds to the given engine address itself.
  HRESULT Attach(_IAddress address);
  // Binds to a new item of the given addresses collection.
  HRESULT Attach(DispatchDriver addresses) override;
  const _IAddress& Address() const { return m_Address; }
  // Type first: the engine checks a PIN against the address type.
  void FillFrom(const CAddress& record) const;

 private:
  _IAddress m_Address;
};

class CPagerEvents final : public CPagerAdapter {
 public:
  HRESULT Attach(DispatchDriver message) override;
  const _IEvents& Events() const { return m_Events; }

 private:
  _IEvents m_Events;
};

// The root's in-box with the retrieval settings applied.
class CPagerInBox final : public CPagerAdapter {
 public:
  HRESULT Attach(DispatchDriver root) override;
  const _IInBox& InBox() const { return m_InBox; }

 private:
  _IInBox m_InBox;
};

// A new engine in-message, filled to name a mailbox message.
class CPagerInMessage final : public CPagerAdapter {
 public:
  HRESULT Attach(DispatchDriver inBox) override;
  const _IInMessage& Message() const { return m_Message; }
  void FillFrom(const CInMessage& record) const;

 private:
  _IInMessage m_Message;
};
