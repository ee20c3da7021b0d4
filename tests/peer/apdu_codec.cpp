/*
 * Turns APDU bytes into a tree of fields and builds such bytes from a tree of nodes. On the way
 * in, ApduTotalLength tells how many bytes to gather, then DecodeApdu takes the whole APDU and
 * hands its payload to the recursive DecodeFields. On the way out, the Build functions serialise
 * the nodes and let Wrap add the invoke ID and outer header. Two length forms are in play: base
 * 128 for fields, a byte-count form for the APDU and the result sequence. Malformed input is
 * thrown as DecodeError, which DecodeApdu turns into an empty optional.
 */
#include "apdu_codec.h"

#include <algorithm>

namespace peer {

namespace {

// Bounds the recursion of DecodeFields, so that deeply nested input ends in a DecodeError and not
// in an exhausted stack.
constexpr int kMaxDepth = 100;

// Reading position over bytes owned by the caller, who must keep them alive. p and left move
// together, and each read checks left first.
struct Cursor {
  const uint8_t* p;
  size_t left;

  uint8_t Byte(const char* what) {
    if (left == 0) throw DecodeError{what};
    --left;
    return *p++;
  }
  void Take(size_t n, std::vector<uint8_t>& out, const char* what) {
    if (n > left) throw DecodeError{what};
    out.assign(p, p + n);
    p += n;
    left -= n;
  }
};

// Seven bits per byte, high group first, with the top bit set on each byte but the last: 82 2C
// gives 2 * 128 + 44 = 300. Five bytes can carry 35 bits, hence the separate check against 32.
uint32_t ReadFieldLength(Cursor& c) {
  uint64_t n = 0;
  for (int i = 0; i < 5; ++i) {
    uint8_t b = c.Byte("field length missing");
    n = (n << 7) | (b & 0x7F);
    if (!(b & 0x80)) {
      if (n > 0xFFFFFFFFu) throw DecodeError{"field length too large"};
      return static_cast<uint32_t>(n);
    }
  }
  throw DecodeError{"field length longer than 5 bytes"};
}

// Below 0x80 the byte is the length itself. Otherwise its low seven bits hold the number of length
// bytes minus one: 81 01 2C means two bytes, 0x012C = 300. With four bytes at most, the int64_t
// never turns negative.
int64_t ReadApduLength(Cursor& c) {
  uint8_t b = c.Byte("APDU length missing");
  if (b < 0x80) return b;
  unsigned n = (b & 0x7F) + 1u;
  if (n > 4) throw DecodeError{"APDU length of more than 4 bytes"};
  int64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | c.Byte("APDU length bytes missing");
  return v;
}

}  // namespace

const Field* Field::Find(uint8_t childTag) const { return FindNth(childTag, 0); }

// The && makes n count down on matching tags only. The search covers direct children, and the
// result points into this field's children, so it is valid only as long as they are.
const Field* Field::FindNth(uint8_t childTag, size_t n) const {
  for (const Field& f : children)
    if (f.tag == childTag && n-- == 0) return &f;
  return nullptr;
}

// Starting from all ones when the first byte has its top bit set extends the sign of short values:
// FF 38 becomes 0xFFFFFF38, which is -200. An empty value reads as 0.
int32_t Field::AsInt() const {
  if (value.empty()) return 0;
  uint32_t v = (value[0] & 0x80) ? 0xFFFFFFFFu : 0u;
  for (uint8_t b : value) v = (v << 8) | b;
  return static_cast<int32_t>(v);
}

uint32_t Field::AsUInt() const {
  uint32_t v = 0;
  for (uint8_t b : value) v = (v << 8) | b;
  return v;
}

// The first byte, the count of unused bits, is skipped and not used as a mask. For 05 A0 the data
// byte has its two set bits at positions 0 and 2 from the top, so the result is 5. Stopping after
// four data bytes keeps the shift below 32.
uint32_t Field::AsBits() const {
  uint32_t v = 0;
  if (value.size() < 2) return 0;
  for (size_t i = 1; i < value.size() && i <= 4; ++i)
    for (int j = 0; j < 8; ++j)
      if (value[i] & (0x80 >> j)) v |= 1u << ((i - 1) * 8 + j);
  return v;
}

// High digit first: 12 3F gives "123". Only a low 0xF in the last byte is a filler; other nibbles
// above 9 come out as the characters after '9'.
std::string Field::AsBcd() const {
  std::string s;
  for (size_t i = 0; i < value.size(); ++i) {
    s.push_back(static_cast<char>('0' + (value[i] >> 4)));
    uint8_t low = value[i] & 0x0F;
    if (low == 0x0F && i + 1 == value.size()) break;
    s.push_back(static_cast<char>('0' + low));
  }
  return s;
}

std::string Field::AsString() const { return std::string(value.begin(), value.end()); }

// Each nested call gets exactly the bytes of its enclosing field, so a child cannot read into its
// parent's next sibling. Empty input gives an empty list. Errors leave as DecodeError, which a
// direct caller has to catch.
std::vector<Field> DecodeFields(const uint8_t* data, size_t size, int depth) {
  if (depth > kMaxDepth) throw DecodeError{"fields nested too deeply"};
  std::vector<Field> out;
  Cursor c{data, size};
  while (c.left > 0) {
    Field f;
    f.tag = c.Byte("tag missing");
    uint32_t len = ReadFieldLength(c);
    // Must come before the bytes are used: both the recursion and the copy below rely on len lying
    // within the buffer.
    if (len > c.left) throw DecodeError{"field longer than its enclosure"};
    if (f.constructed())
      f.children = DecodeFields(c.p, len, depth + 1);
    else
      f.value.assign(c.p, c.p + len);
    c.p += len;
    c.left -= len;
    out.push_back(std::move(f));
  }
  return out;
}

int64_t ApduTotalLength(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Checked before asking for a second byte, so a wrong first byte is refused at once and the
  // caller does not wait for more.
  if (data[0] < kInvoke || data[0] > kReject) return -1;
  if (size < 2) return 0;
  uint8_t b = data[1];
  if (b < 0x80) return 2 + b;
  // For A1 81 01 2C, n is 2 and the total is 2 + 2 + 300 = 304. The result is known as soon as the
  // length bytes are there, before the body has arrived.
  size_t n = (b & 0x7Fu) + 1u;
  if (n > 4) return -1;
  if (size < 2 + n) return 0;
  int64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | data[2 + i];
  return static_cast<int64_t>(2 + n) + v;
}

std::optional<Apdu> DecodeApdu(const std::vector<uint8_t>& bytes, std::string* error) {
  try {
    Cursor c{bytes.data(), bytes.size()};
    Apdu a;
    a.type = c.Byte("type missing");
    if (a.type < kInvoke || a.type > kReject) throw DecodeError{"unknown APDU type"};
    int64_t len = ReadApduLength(c);
    if (len < 3) throw DecodeError{"APDU length below 3"};
    // The vector must hold exactly one APDU; trailing bytes are refused just like missing ones.
    if (static_cast<uint64_t>(len) != c.left) throw DecodeError{"APDU length does not match its bytes"};
    uint8_t idTag = c.Byte("invoke ID missing");
    uint8_t idLen = c.Byte("invoke ID missing");
    // Either an integer of one or two bytes, read as unsigned with the high byte first (02 02 01
    // 05 is 261), or the null form 05 00, which leaves invokeId at 0.
    if (idTag == 0x02 && (idLen == 1 || idLen == 2)) {
      for (int i = 0; i < idLen; ++i) a.invokeId = static_cast<uint16_t>((a.invokeId << 8) | c.Byte("invoke ID"));
    } else if (!(idTag == 0x05 && idLen == 0)) {
      throw DecodeError{"bad invoke ID"};
    }
    switch (a.type) {
      case kInvoke: {
        if (c.Byte("operation missing") != 0x02 || c.Byte("operation missing") != 0x01)
          throw DecodeError{"bad operation code field"};
        a.op = c.Byte("operation missing");
        a.fields = DecodeFields(c.p, c.left);
        break;
      }
      case kResult: {
        // A result with nothing after the invoke ID is valid; op stays -1 and tells it apart from
        // one that names an operation.
        if (c.left == 0) break;
        if (c.Byte("result") != kSeqTag) throw DecodeError{"result without SEQ"};
        int64_t inner = ReadApduLength(c);
        if (inner < 3 || static_cast<uint64_t>(inner) > c.left) throw DecodeError{"bad result length"};
        if (c.Byte("operation") != 0x02 || c.Byte("operation") != 0x01) throw DecodeError{"bad operation code field"};
        a.op = c.Byte("operation");
        // The three bytes taken off are the operation code field just read. The check that inner
        // is at least 3 keeps this subtraction from wrapping.
        a.fields = DecodeFields(c.p, static_cast<size_t>(inner) - 3);
        break;
      }
      case kError:
        a.fields = DecodeFields(c.p, c.left);
        break;
      case kReject:
        a.rejectTag = c.Byte("reject tag");
        c.Byte("reject length");
        a.rejectCode = c.Byte("reject code");
        break;
    }
    return a;
  } catch (const DecodeError& e) {
    if (error) *error = e.what;
    return std::nullopt;
  }
}

// Groups are collected low first and written in reverse, so 300 becomes 82 2C. The do-while makes
// 0 produce one byte, where a plain while would write none.
void WriteFieldLength(std::vector<uint8_t>& out, uint32_t n) {
  uint8_t groups[5];
  int k = 0;
  do {
    groups[k++] = n & 0x7F;
    n >>= 7;
  } while (n != 0);
  while (k-- > 0) out.push_back(static_cast<uint8_t>(groups[k] | (k > 0 ? 0x80 : 0)));
}

void WriteApduLength(std::vector<uint8_t>& out, int64_t n) {
  if (n <= 0) {
    out.push_back(0);
    return;
  }
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
    return;
  }
  int k = 1;
  while (k < 4 && (n >> (8 * k)) != 0) ++k;
  out.push_back(static_cast<uint8_t>(0x80 | (k - 1)));
  for (int i = k - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

// Drops leading bytes as long as the shorter form keeps the sign. 200 needs 00 C8, because C8
// alone would read as -56; -1 shrinks to FF.
std::vector<uint8_t> EncodeInt(int32_t v) {
  int k = 4;
  while (k > 1) {
    int32_t top = v >> (8 * (k - 1) - 1);  // the sign bit of the shorter form and all above it
    if (top != 0 && top != -1) break;
    --k;
  }
  std::vector<uint8_t> out;
  for (int i = k - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  return out;
}

// Adds no leading zero for a set top bit: 200 is the single byte C8. It therefore has to be read
// back with AsUInt, not AsInt.
std::vector<uint8_t> EncodeUInt(uint32_t v) {
  int k = 1;
  while (k < 4 && (v >> (8 * k)) != 0) ++k;
  std::vector<uint8_t> out;
  for (int i = k - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

// The reverse of AsBits: 5 has bit 2 as its highest, so one data byte with three bits used gives
// 05 A0. Zero yields an empty value without the count byte, and returning early also spares the
// search below, which needs a set bit to stop.
std::vector<uint8_t> EncodeBits(uint32_t v) {
  if (v == 0) return {};
  int highest = 31;
  while (!(v & (1u << highest))) --highest;
  int bytes = highest / 8 + 1;
  int usedInLast = highest % 8 + 1;
  std::vector<uint8_t> out{static_cast<uint8_t>(8 - usedInLast)};
  for (int i = 0; i < bytes; ++i) {
    uint8_t b = 0;
    for (int j = 0; j < 8; ++j)
      if (v & (1u << (i * 8 + j))) b |= static_cast<uint8_t>(0x80 >> j);
    out.push_back(b);
  }
  return out;
}

std::vector<uint8_t> EncodeBcd(const std::string& digits) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < digits.size(); i += 2) {
    uint8_t hi = digits[i] & 0x0F;
    uint8_t lo = i + 1 < digits.size() ? (digits[i + 1] & 0x0F) : 0x0F;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

// constructed_ stays false whatever the tag byte says, so WriteTo emits the given bytes and
// ignores children added later.
Node Node::Raw(uint8_t tagByte, std::vector<uint8_t> bytes) {
  Node n;
  n.tag_ = tagByte;
  n.value_ = std::move(bytes);
  return n;
}
Node Node::Int(unsigned tag, int32_t v) { return Raw(Prim(tag), EncodeInt(v)); }
Node Node::UInt(unsigned tag, uint32_t v) { return Raw(Prim(tag), EncodeUInt(v)); }
Node Node::Bits(unsigned tag, uint32_t v) { return Raw(Prim(tag), EncodeBits(v)); }
Node Node::Bool(unsigned tag, bool v) { return Raw(Prim(tag), {static_cast<uint8_t>(v ? 1 : 0)}); }
Node Node::Str(unsigned tag, const std::string& s) { return Raw(Prim(tag), std::vector<uint8_t>(s.begin(), s.end())); }
Node Node::Bcd(unsigned tag, const std::string& digits) { return Raw(Prim(tag), EncodeBcd(digits)); }
Node Node::Bin(unsigned tag, std::vector<uint8_t> bytes) { return Raw(Prim(tag), std::move(bytes)); }
Node Node::Integer(int32_t v) { return Raw(kIntegerTag, EncodeInt(v)); }

Node Node::Verbatim(std::vector<uint8_t> bytes) {
  Node n;
  n.verbatim_ = true;
  n.value_ = std::move(bytes);
  return n;
}

Node Node::Ctx(unsigned tag, std::vector<Node> children) {
  Node n;
  n.tag_ = Cons(tag);
  n.constructed_ = true;
  n.children_ = std::move(children);
  return n;
}

// Ctx is used for its constructed flag and children; its tag is then replaced.
Node Node::Seq(std::vector<Node> children) {
  Node n = Ctx(0, std::move(children));
  n.tag_ = kSeqTag;
  return n;
}

void Node::WriteTo(std::vector<uint8_t>& out) const {
  if (verbatim_) {
    out.insert(out.end(), value_.begin(), value_.end());
    return;
  }
  out.push_back(tag_);
  if (!constructed_) {
    WriteFieldLength(out, static_cast<uint32_t>(value_.size()));
    out.insert(out.end(), value_.begin(), value_.end());
    return;
  }
  // The length stands before the content and its own width varies, so the children are written to
  // a buffer first.
  std::vector<uint8_t> inner;
  for (const Node& c : children_) c.WriteTo(inner);
  WriteFieldLength(out, static_cast<uint32_t>(inner.size()));
  out.insert(out.end(), inner.begin(), inner.end());
}

size_t Node::Size() const {
  std::vector<uint8_t> tmp;
  WriteTo(tmp);
  return tmp.size();
}

namespace {

// IDs up to 255 take one unsigned byte, so 200 is 02 01 C8, as DecodeApdu expects. ID 0 is written
// as 02 01 00, not in the null form.
std::vector<uint8_t> InvokeIdBytes(uint16_t id) {
  if (id > 255) return {0x02, 0x02, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  return {0x02, 0x01, static_cast<uint8_t>(id)};
}

std::vector<uint8_t> Wrap(uint8_t type, uint16_t invokeId, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> rest = InvokeIdBytes(invokeId);
  rest.insert(rest.end(), body.begin(), body.end());
  std::vector<uint8_t> out{type};
  WriteApduLength(out, static_cast<int64_t>(rest.size()));
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// The operation code has a single byte, so op must lie within 0 to 255 to survive the trip.
std::vector<uint8_t> OpAndFields(int op, const std::vector<Node>& fields) {
  std::vector<uint8_t> out{0x02, 0x01, static_cast<uint8_t>(op)};
  for (const Node& n : fields) n.WriteTo(out);
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeFields(const std::vector<Node>& fields) {
  std::vector<uint8_t> out;
  for (const Node& n : fields) n.WriteTo(out);
  return out;
}

std::vector<uint8_t> BuildResult(uint16_t invokeId, int op, const std::vector<Node>& fields) {
  std::vector<uint8_t> inner = OpAndFields(op, fields);
  std::vector<uint8_t> body{kSeqTag};
  // The sequence takes the APDU length form, not base 128; DecodeApdu reads it the same way. The
  // two differ from 128 upwards.
  WriteApduLength(body, static_cast<int64_t>(inner.size()));
  body.insert(body.end(), inner.begin(), inner.end());
  return Wrap(kResult, invokeId, body);
}

std::vector<uint8_t> BuildEmptyResult(uint16_t invokeId) { return Wrap(kResult, invokeId, {}); }

std::vector<uint8_t> BuildError(uint16_t invokeId, const Node& errorValue) {
  std::vector<uint8_t> body;
  errorValue.WriteTo(body);
  return Wrap(kError, invokeId, body);
}

std::vector<uint8_t> BuildReject(uint16_t invokeId, uint8_t tag, uint8_t code) {
  return Wrap(kReject, invokeId, {tag, 0x01, code});
}

std::vector<uint8_t> BuildInvoke(uint16_t invokeId, int op, const std::vector<Node>& args) {
  return Wrap(kInvoke, invokeId, OpAndFields(op, args));
}

}  // namespace peer
