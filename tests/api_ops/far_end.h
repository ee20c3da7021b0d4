// The simulated service's APDU codec in the shorthand the dialogue tests write: fields nest as in the
// answer, and every byte is made by the service's own encoder.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "apdu_codec.h"

namespace farend {

using Bytes = std::vector<uint8_t>;
using peer::Node;

// A run of fields: none, one, or several joined.
struct Fields : std::vector<Node> {
  Fields() = default;
  Fields(Node n) { push_back(std::move(n)); }
  Fields(std::initializer_list<Fields> parts) {
    for (const Fields& p : parts) insert(end(), p.begin(), p.end());
  }
};

inline Fields Cat(Fields f) { return f; }
inline Node Seq(Fields f = {}) { return Node::Seq(std::move(f)); }
inline Node Ctx(unsigned n, Fields f = {}) { return Node::Ctx(n, std::move(f)); }
inline Node Int(unsigned n, int32_t v) { return Node::Int(n, v); }
inline Node UInt(unsigned n, uint32_t v) { return Node::UInt(n, v); }
inline Node Str(unsigned n, const std::string& s) { return Node::Str(n, s); }
// Tag, length and value exactly as given.
inline Node Verbatim(Bytes bytes) { return Node::Verbatim(std::move(bytes)); }
inline Bytes Enc(const Fields& f) { return peer::EncodeFields(f); }

inline Bytes Result(uint16_t id, int op, const Fields& f) { return peer::BuildResult(id, op, f); }
inline Bytes EmptyResult(uint16_t id) { return peer::BuildEmptyResult(id); }
inline Bytes Error(uint16_t id, const Node& value) { return peer::BuildError(id, value); }
inline Bytes Reject(uint16_t id, uint8_t code) { return peer::BuildReject(id, 0x80, code); }
inline Bytes Invoke(uint16_t id, int op, const Fields& f) { return peer::BuildInvoke(id, op, f); }

}  // namespace farend
