// REGEDIT4 text: "[ROOT\path]" sections, then @= or "name"= with "text", dword:XXXXXXXX or hex:xx,xx.
#include "zelregistryfile.h"

#include <cstdio>

#include "zelregistry.h"

namespace zel::reg {

// Reads and writes the registry's text form. Parse joins continued lines, lets a section line
// choose the current key, and adds the value lines that follow to that key with the help of
// ReadQuoted and ParseData. Serialize goes the other way, walking the tree through SerializeKey.
// The two directions share their escapes and number forms, so a change to one needs its match in
// the other. Keys and values are looked up by the form that Fold gives, while the written spelling
// is kept beside it.
const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

namespace {

constexpr size_t kMaxDepth = 256;
constexpr size_t kMaxNameLength = 16383;
constexpr size_t kMaxValueBytes = 1u << 20;
constexpr size_t kMaxFileBytes = 64u << 20;

const char kHeader[] = "REGEDIT4";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string at s[pos] (which is '"'), advancing pos past the closing quote.
bool ReadQuoted(std::string_view s, size_t& pos, std::string& out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  ++pos;
  out.clear();
  while (pos < s.size()) {
    char c = s[pos++];
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos >= s.size()) return false;
    char e = s[pos++];
    switch (e) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        if (pos + 2 > s.size()) return false;
        int hi = HexDigit(s[pos]), lo = HexDigit(s[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        // Two hex digits make one byte: \x1f becomes 1 * 16 + 15 = 31.
        out += static_cast<char>(hi * 16 + lo);
        pos += 2;
        break;
      }
      default: return false;
    }
    if (out.size() > kMaxValueBytes) return false;
  }
  return false;
}

void WriteQuoted(std::string& out, std::string_view s) {
  out += '"';
  // The unsigned type matters: as signed chars, bytes from 0x80 up would compare below 0x20 and be
  // escaped, whereas here they are written as they are.
  for (unsigned char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

bool ParseData(std::string_view s, Value& v) {
  if (!s.empty() && s[0] == '"') {
    size_t pos = 0;
    // Text left over after the closing quote makes the line invalid.
    if (!ReadQuoted(s, pos, v.data) || pos != s.size()) return false;
    v.type = REG_SZ;
    return true;
  }
  if (s.substr(0, 6) == "dword:") {
    std::string_view hex = s.substr(6);
    if (hex.empty() || hex.size() > 8) return false;
    uint32_t n = 0;
    for (char c : hex) {
      int d = HexDigit(c);
      if (d < 0) return false;
      n = n * 16 + static_cast<uint32_t>(d);
    }
    v.type = REG_DWORD;
    v.data.assign(4, '\0');
    // Lowest byte first: dword:10 is 16 and is stored as the hex bytes 10 00 00 00. SerializeKey
    // puts them together in the same order.
    for (int i = 0; i < 4; ++i) v.data[i] = static_cast<char>(n >> (8 * i));
    return true;
  }
  if (s.substr(0, 4) == "hex:") {
    std::string_view list = s.substr(4);
    v.type = REG_BINARY;
    v.data.clear();
    size_t pos = 0;
    while (pos < list.size()) {
      if (pos + 2 > list.size()) return false;
      int hi = HexDigit(list[pos]), lo = HexDigit(list[pos + 1]);
      if (hi < 0 || lo < 0) return false;
      v.data += static_cast<char>(hi * 16 + lo);
      if (v.data.size() > kMaxValueBytes) return false;
      pos += 2;
      if (pos == list.size()) break;
      // A comma has to be followed by another byte, so 01,02 passes and 01, does not. A bare hex:
      // gives an empty value.
      if (list[pos] != ',' || pos + 1 == list.size()) return false;
      ++pos;
    }
    return true;
  }
  return false;
}

bool ValidName(std::string_view name) {
  if (name.size() > kMaxNameLength) return false;
  for (unsigned char c : name)
    if (c < 0x20) return false;
  return true;
}

// Splits "ROOT\a\b" into its root index and the key names; false when malformed.
bool SplitSection(std::string_view path, int& root, std::vector<std::string_view>& parts) {
  parts.clear();
  size_t start = 0;
  while (true) {
    size_t end = path.find('\\', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Empty names are an error in the file, whereas SplitPath, used by the registry calls, skips
    // them.
    if (part.empty() || !ValidName(part)) return false;
    parts.push_back(part);
    // One more than the depth limit, because parts still includes the root's name.
    if (parts.size() > kMaxDepth + 1) return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string first = Fold(parts[0]);
  root = -1;
  for (int i = 0; i < kRootCount; ++i)
    if (first == Fold(kRootNames[i])) root = i;
  if (root < 0) return false;
  parts.erase(parts.begin());
  return true;
}

void SerializeKey(const Key& key, const std::string& path, bool isRoot, std::string& out) {
  // A root without values gets no section, but an empty key below a root does, or it would be gone
  // after the next load.
  if (!isRoot || !key.values.empty()) {
    out += '[';
    out += path;
    out += "]\n";
    for (const auto& [folded, v] : key.values) {
      if (folded.empty()) {
        out += '@';
      } else {
        WriteQuoted(out, v.name);
      }
      out += '=';
      if (v.type == REG_DWORD) {
        uint32_t n = 0;
        for (int i = 0; i < 4 && i < static_cast<int>(v.data.size()); ++i)
          n |= static_cast<uint32_t>(static_cast<unsigned char>(v.data[i])) << (8 * i);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", n);
        out += buf;
      } else if (v.type == REG_BINARY) {
        out += "hex:";
        for (size_t i = 0; i < v.data.size(); ++i) {
          char buf[4];
          std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", static_cast<unsigned char>(v.data[i]));
          out += buf;
        }
      } else {
        WriteQuoted(out, v.data);
      }
      out += '\n';
    }
    out += '\n';
  }
  // Sections are not nested in the text, so a child is given its full path in the kept spelling
  // and follows its parent.
  for (const auto& [folded, child] : key.children) SerializeKey(*child, path + "\\" + child->name, false, out);
}

}  // namespace

std::string Fold(std::string_view name) {
  std::string s(name);
  // Changes ASCII letters alone and does not consult the locale, so UTF-8 bytes pass unchanged and
  // processes agree on the result.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool Parse(std::string_view text, Tree& out, std::string& error) {
  if (text.size() > kMaxFileBytes) {
    error = "file too large";
    return false;
  }
  // Filled apart from out, which is assigned at the very end, so a failed parse leaves the
  // caller's tree alone.
  Tree tree;
  for (int i = 0; i < kRootCount; ++i) tree.roots[i].name = kRootNames[i];
  Key* current = nullptr;
  bool sawHeader = false;
  size_t pos = 0;
  int lineNo = 0;
  std::vector<std::string_view> parts;
  auto fail = [&](const char* what) {
    error = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  while (pos < text.size()) {
    // One logical line: a hex list may continue with a trailing backslash.
    std::string line;
    ++lineNo;
    while (true) {
      size_t end = text.find('\n', pos);
      std::string_view raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      pos = end == std::string_view::npos ? text.size() : end + 1;
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      const bool more = !raw.empty() && raw.back() == '\\' &&
                        (line.find("=hex:") != std::string::npos || raw.find("=hex:") != std::string_view::npos);
      if (more) raw.remove_suffix(1);
      line += raw;
      if (line.size() > kMaxValueBytes * 4) return fail("line too long");
      if (!more || pos >= text.size()) break;
      ++lineNo;
      size_t lead = text.find_first_not_of(" \t", pos);
      pos = lead == std::string_view::npos ? text.size() : lead;
    }
    std::string_view l = line;
    // Comment lines are not kept in the tree, so the next write of the file drops them.
    if (l.empty() || l[0] == ';') continue;
    if (!sawHeader) {
      if (l != kHeader) return fail("not a REGEDIT4 file");
      sawHeader = true;
      continue;
    }
    if (l[0] == '[') {
      if (l.back() != ']') return fail("bad key line");
      int root = 0;
      if (!SplitSection(l.substr(1, l.size() - 2), root, parts)) return fail("bad key path");
      current = &tree.roots[root];
      for (std::string_view part : parts) {
        // Missing parents are created on the way, and a section that appears twice adds to the
        // same key. The first spelling met is the one kept.
        auto& slot = current->children[Fold(part)];
        if (!slot) {
          slot = std::make_unique<Key>();
          slot->name = std::string(part);
        }
        current = slot.get();
      }
      continue;
    }
    if (!current) return fail("value outside a key");
    Value v;
    size_t at = 0;
    if (l[0] == '@') {
      at = 1;
    } else if (l[0] == '"') {
      // An empty quoted name is refused, since the empty name belongs to the default value, which
      // is written as @.
      if (!ReadQuoted(l, at, v.name) || v.name.empty() || !ValidName(v.name)) return fail("bad value name");
    } else {
      return fail("unexpected text");
    }
    if (at >= l.size() || l[at] != '=') return fail("missing '='");
    if (!ParseData(l.substr(at + 1), v)) return fail("bad value data");
    std::string folded = Fold(v.name);
    // The names are compared folded, so "Ab" and "aB" in one key clash.
    if (current->values.count(folded)) return fail("value given twice");
    current->values.emplace(std::move(folded), std::move(v));
  }
  // Reached when the text held just blank or comment lines. Text of zero bytes, by contrast,
  // parses as an empty registry.
  if (!sawHeader && !text.empty()) {
    lineNo = 1;
    return fail("not a REGEDIT4 file");
  }
  out = std::move(tree);
  return true;
}

std::string Serialize(const Tree& tree) {
  std::string out = std::string(kHeader) + "\n\n";
  for (int i = 0; i < kRootCount; ++i) SerializeKey(tree.roots[i], kRootNames[i], true, out);
  return out;
}

}  // namespace zel::reg
