// Runs parsed statements late-bound through IDispatch, with the script's variables and error state.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "parser.h"
#include "value.h"

namespace zs {

// What a failed call left: from the exception information when there is one.
struct ScriptError {
  bool set = false;
  HRESULT scode = 0;
  WORD code = 0;
  std::string source;
  std::string description;
  // "error 0xHHHHHHHH CODE SOURCE: DESCRIPTION"
  std::string Text() const;
};

class Script {
 public:
  Script() = default;
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // Runs the statements; false when an error ended the script (printed on standard error).
  bool Run(const std::vector<Statement>& statements);

 private:
  struct Failure {
    ScriptError error;
  };
  // The script has ended with an error already printed.
  struct Stop {};

  bool RunBlock(const std::vector<Statement>& block);
  void Execute(const Statement& s);
  void ForEach(const Statement& s);
  Value Evaluate(const Expr& e);
  Value CallMember(const Expr& member, WORD flags, const std::vector<ExprPtr>& args);
  Value Invoke(IDispatch* object, const std::string& name, DISPID id, WORD flags, std::vector<Value>& args);
  DISPID IdOf(IDispatch* object, const std::string& name);
  IDispatch* ObjectOf(const Expr& e, Value& holder);
  std::vector<Value> EvaluateArgs(const std::vector<ExprPtr>& args);
  void Put(const Statement& s);
  [[noreturn]] void Fail(HRESULT hr, const std::string& description);

  std::map<std::string, Value> vars_;  // by lower-case name
  bool resumeNext_ = false;
  ScriptError err_;
  int line_ = 0;
};

}  // namespace zs
