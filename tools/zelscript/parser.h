// The statements of a script, parsed from its lines before anything runs.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "value.h"

namespace zs {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  enum Kind { kLiteral, kVariable, kErr, kCreateObject, kCreateCallback, kMember, kDefaultCall } kind;
  Value literal;                 // kLiteral
  std::string name;              // kVariable, kMember
  ExprPtr base;                  // kMember, kDefaultCall; kCreateObject: the ProgID
  bool hasArgs = false;          // kMember: written with parentheses
  std::vector<ExprPtr> args;     // null entries are omitted arguments
};

struct Statement {
  enum Kind { kAssign, kPut, kCall, kPrint, kForEach, kOnErrorResume, kOnErrorGoto0 } kind;
  int line = 0;
  std::string name;            // kAssign, kForEach: the variable
  ExprPtr target;              // kPut: the member; kCall: the member or default call
  ExprPtr value;               // kAssign, kPut; kForEach: the collection
  bool byReference = false;    // kPut written with "set"
  std::vector<ExprPtr> items;  // kPrint; kCall: arguments written without parentheses
  bool bareArgs = false;       // kCall: the arguments follow without parentheses
  std::vector<Statement> body;  // kForEach
};

// Parses the whole text; on failure returns false with "line N: message".
bool Parse(const std::string& text, std::vector<Statement>& out, std::string& error);

}  // namespace zs
