// The two failures an engine call raises: one with the engine's exception information, one with a bare code.
#pragma once
#include <stdexcept>

#include <QString>

#include "zeltypes.h"

// A failing call without exception information, or a value that could not be converted.
class OleException : public std::runtime_error {
 public:
  explicit OleException(HRESULT sc) : std::runtime_error("engine call failed"), m_sc(sc) {}
  HRESULT m_sc;
};

// A failing call with the engine's description (its error text) and status code (E_ABORT for a user cancel).
class DispatchException : public std::runtime_error {
 public:
  DispatchException(const QString& description, HRESULT scode, WORD code, const QString& source)
      : std::runtime_error("engine exception"),
        m_strDescription(description),
        m_scError(scode),
        m_wCode(code),
        m_strSource(source) {}
  QString m_strDescription;
  HRESULT m_scError;
  WORD m_wCode;
  QString m_strSource;
};
