// The service's own APDU codec: field trees read from the client's bytes and built for the answers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace peer {

constexpr uint8_t kInvoke = 0xA1;
constexpr uint8_t kResult = 0xA2;
constexpr uint8_t kError = 0xA3;
constexpr uint8_t kReject = 0xA4;

constexpr uint8_t kSeqTag = 0x30;
constexpr uint8_t kIntegerTag = 0x02;
constexpr uint8_t Prim(unsigned n) { return static_cast<uint8_t>(0x80 | n); }
constexpr uint8_t Cons(unsigned n) { return static_cast<uint8_t>(0xA0 | n); }

// One decoded field: a tag with either a primitive value or the fields it holds.
struct Field {
  uint8_t tag = 0;
  std::vector<uint8_t> value;
  std::vector<Field> children;

  bool constructed() const { return (tag & 0x20) != 0; }
  // The first child with the tag, or nullptr.
  const Field* Find(uint8_t childTag) const;
  // The n-th child (0-based) with the tag, or nullptr.
  const Field* FindNth(uint8_t childTag, size_t n) const;

  int32_t AsInt() const;      // two's complement, up to 4 bytes (more give the low 4)
  uint32_t AsUInt() const;
  uint32_t AsBits() const;    // bit i of the set is bit i of the string from the first data byte's MSB
  std::string AsBcd() const;  // digits; a final 0xF filler is dropped
  std::string AsString() const;
};

// Refusal of malformed input by the decoder.
struct DecodeError {
  std::string what;
};

// A whole APDU as received.
struct Apdu {
  uint8_t type = 0;
  uint16_t invokeId = 0;
  int op = -1;                 // Invoke and non-empty Result
  std::vector<Field> fields;   // argument, result fields or error value
  uint8_t rejectTag = 0, rejectCode = 0;
};

// Decodes one whole APDU; returns the error text on malformed input.
std::optional<Apdu> DecodeApdu(const std::vector<uint8_t>& bytes, std::string* error = nullptr);
// Decodes a field sequence that fills the given bytes exactly.
std::vector<Field> DecodeFields(const uint8_t* data, size_t size, int depth = 0);

// The APDU length form: how many bytes make up the whole APDU whose first bytes are given,
// 0 when more bytes are needed, -1 when the header is malformed.
int64_t ApduTotalLength(const uint8_t* data, size_t size);

// An outgoing field, built as a tree; lengths are worked out when it is written.
class Node {
 public:
  static Node Int(unsigned tag, int32_t v);
  static Node UInt(unsigned tag, uint32_t v);
  static Node Bits(unsigned tag, uint32_t v);
  static Node Bool(unsigned tag, bool v);
  static Node Str(unsigned tag, const std::string& s);
  static Node Bcd(unsigned tag, const std::string& digits);
  static Node Bin(unsigned tag, std::vector<uint8_t> bytes);
  static Node Ctx(unsigned tag, std::vector<Node> children);
  static Node Seq(std::vector<Node> children);
  static Node Raw(uint8_t tagByte, std::vector<uint8_t> bytes);  // any tag byte, value as given
  static Node Integer(int32_t v);                                // universal INTEGER (02)
  // Bytes written exactly as given, tag and length included: a field no well-formed encoder would make.
  static Node Verbatim(std::vector<uint8_t> bytes);

  Node& Add(Node child) {
    children_.push_back(std::move(child));
    return *this;
  }
  void WriteTo(std::vector<uint8_t>& out) const;
  size_t Size() const;

 private:
  uint8_t tag_ = 0;
  bool constructed_ = false;
  bool verbatim_ = false;
  std::vector<uint8_t> value_;
  std::vector<Node> children_;
};

void WriteFieldLength(std::vector<uint8_t>& out, uint32_t n);  // base 128
void WriteApduLength(std::vector<uint8_t>& out, int64_t n);    // 0..127 one byte, else 0x80|(k-1) + k bytes
std::vector<uint8_t> EncodeInt(int32_t v);
std::vector<uint8_t> EncodeUInt(uint32_t v);
std::vector<uint8_t> EncodeBits(uint32_t v);
std::vector<uint8_t> EncodeBcd(const std::string& digits);

// The fields one after another, as they stand in an argument or a result.
std::vector<uint8_t> EncodeFields(const std::vector<Node>& fields);

std::vector<uint8_t> BuildResult(uint16_t invokeId, int op, const std::vector<Node>& fields);
std::vector<uint8_t> BuildEmptyResult(uint16_t invokeId);
std::vector<uint8_t> BuildError(uint16_t invokeId, const Node& errorValue);
std::vector<uint8_t> BuildReject(uint16_t invokeId, uint8_t tag, uint8_t code);
std::vector<uint8_t> BuildInvoke(uint16_t invokeId, int op, const std::vector<Node>& args);

}  // namespace peer
