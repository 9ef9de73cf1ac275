/*
 * Turns a registry key tree into .reg-style text and parses such text back into a tree. Writing
 * goes from WriteHiveText through WriteKeys to WriteValue, which picks the most readable form that
 * still gives the data back exactly. Reading goes from ReadHiveText, which settles the encoding,
 * to a Reader that makes one pass over the lines, with the key of the last section as the target
 * of the values that follow. The two directions mirror each other in escaping, byte order and the
 * widening of string data, so a change to one needs its counterpart in the other.
 */
#include "hive_text.h"

#include <cstdio>
#include <cstring>

namespace trbwin32 {
namespace {

// Hex data lines are broken once they reach this many columns.
constexpr std::size_t kHexLineColumns = 77;

// Types whose raw bytes appear in the text as 16-bit units. WriteValue widens and Reader::Value
// narrows by this same test; a type known to one side alone would come back doubled or halved.
bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == 7; }

// REG_SZ data that reads back exactly from a quoted string.
bool IsPlainText(const std::vector<BYTE>& data) {
  // The quoted form leaves the terminator out and the reader adds one, so data without a final
  // zero, empty data included, has to go out as hex.
  if (data.empty() || data.back() != 0) return false;
  for (std::size_t i = 0; i + 1 < data.size(); ++i) {
    // A line feed would split the value's line, and an inner zero or other control byte would not
    // be legible. Such data falls back to the hex form.
    if (data[i] < 0x20 || data[i] == 0x7F) return false;
  }
  return true;
}

// Bytes are taken as Latin-1, so the text stays valid UTF-8 whatever they are: 0xE9 becomes C3 A9,
// which TakeCharacter joins into 0xE9 again.
void AppendLatin1AsUtf8(std::string& out, BYTE b) {
  if (b < 0x80) {
    out.push_back(static_cast<char>(b));
  } else {
    out.push_back(static_cast<char>(0xC0 | (b >> 6)));
    out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
  }
}

void AppendQuoted(std::string& out, std::string_view bytes) {
  out.push_back('"');
  for (char c : bytes) {
    // These two are the escapes ParseQuoted undoes; a bare quote would end the string early.
    if (c == '\\' || c == '"') out.push_back('\\');
    AppendLatin1AsUtf8(out, static_cast<BYTE>(c));
  }
  out.push_back('"');
}

// `line_start` is the offset in `out` where the value's line began, so the name and prefix count
// towards the width. After `"A"=hex:` (8 columns), 23 bytes at 3 columns each reach 77 and the
// line breaks; a continuation line starts at column 2 and takes 25.
void AppendHex(std::string& out, std::size_t line_start, const std::vector<BYTE>& bytes) {
  std::size_t column = out.size() - line_start;
  char digits[3];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    out.append(digits, 2);
    // No comma or break may follow the last byte: ParseHexBytes refuses a trailing comma.
    if (i + 1 == bytes.size()) break;
    out.push_back(',');
    column += 3;
    if (column >= kHexLineColumns) {
      out.append("\\\n  ");
      column = 2;
    }
  }
}

void WriteValue(std::string& out, const RegValue& value) {
  const std::size_t line_start = out.size();
  if (value.name.empty()) {
    out.push_back('@');
  } else {
    AppendQuoted(out, value.name);
  }
  out.push_back('=');
  const auto& data = value.data;
  char prefix[32];
  // The order of the cases matters: the short forms are tried first, and data that does not fit
  // its type, such as a REG_DWORD of 3 bytes, ends in the general hex(type) form with its length
  // intact.
  if (value.type == REG_SZ && IsPlainText(data)) {
    AppendQuoted(out,
                 std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1));
  } else if (value.type == REG_DWORD && data.size() == 4) {
    // The data is little-endian while the digits read most significant first: bytes 1a 00 00 00
    // give dword:0000001a.
    std::snprintf(prefix, sizeof prefix, "dword:%08x",
                  static_cast<unsigned>(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24));
    out.append(prefix);
  } else if (value.type == REG_BINARY) {
    out.append("hex:");
    AppendHex(out, line_start, data);
  } else {
    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
    out.append(prefix);
    if (IsStringType(value.type)) {
      // A zero follows each byte to form a UTF-16LE unit, so "A" with its terminator is written
      // 41,00,00,00.
      std::vector<BYTE> wide;
      wide.reserve(data.size() * 2);
      for (BYTE b : data) {
        wide.push_back(b);
        wide.push_back(0);
      }
      AppendHex(out, line_start, wide);
    } else {
      AppendHex(out, line_start, data);
    }
  }
  out.push_back('\n');
}

// Every key as a section, parents first, subkeys in name order. The tree is
// walked with a list of positions and the path grows and shrinks in place,
// so neither the depth of the tree nor the length of its paths costs more
// than the text itself.
void WriteKeys(std::string& out, const RegKey& root) {
  struct Position {
    RegKey::Subkeys::const_iterator next, end;
    std::size_t path_length;  // of the path of the key these subkeys belong to
  };
  std::string path(kRootName);
  auto write_section = [&](const RegKey& key) {
    out.append("[").append(path).append("]\n");
    for (const RegValue& value : key.values()) WriteValue(out, value);
    out.push_back('\n');
  };
  // The root exists without being mentioned, so its section is needed just for its values. Keys
  // below it get a section even when empty, since that line is what recreates them.
  if (!root.values().empty()) write_section(root);
  std::vector<Position> stack{{root.subkeys().begin(), root.subkeys().end(), path.size()}};
  while (!stack.empty()) {
    Position& top = stack.back();
    if (top.next == top.end) {
      stack.pop_back();
      continue;
    }
    const RegKey& key = *top.next->second;
    // Step on before the push below: push_back may move the stack's storage and leave `top`
    // dangling. `key` lives in the tree and is unaffected.
    ++top.next;
    // Cuts off whatever the previous sibling and its descendants appended, leaving the parent's
    // path.
    path.resize(top.path_length);
    path.append("\\").append(key.name());
    write_section(key);
    stack.push_back({key.subkeys().begin(), key.subkeys().end(), path.size()});
  }
}

// ---- Reading ------------------------------------------------------------

// Text after a UTF-16LE byte-order mark, as UTF-8.
std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  // An odd byte at the end is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    unsigned unit = static_cast<BYTE>(bytes[i]) | static_cast<BYTE>(bytes[i + 1]) << 8;
    unsigned code = unit;
    // A high surrogate followed by a low one makes a single character: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner is encoded as it stands, in
    // three bytes.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      unsigned low = static_cast<BYTE>(bytes[i + 2]) | static_cast<BYTE>(bytes[i + 3]) << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

// One UTF-8 character of `text` at `*i` as a stored byte: Latin-1 characters
// map to their byte, characters beyond it to '?' (as the system's ANSI
// conversion does), stray bytes to themselves.
BYTE TakeCharacter(std::string_view text, std::size_t* i) {
  auto b = static_cast<BYTE>(text[*i]);
  std::size_t length = b < 0x80           ? 1
                       : (b >> 5) == 0x6  ? 2
                       : (b >> 4) == 0xE  ? 3
                       : (b >> 3) == 0x1E ? 4
                                          : 0;
  // Covers ASCII, bytes that cannot start a sequence, and a sequence cut off by the end of the
  // text. Advancing by one guarantees that the caller's loop makes progress.
  if (length <= 1 || *i + length > text.size()) {
    ++*i;
    return b;
  }
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
  unsigned code = b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    auto c = static_cast<BYTE>(text[*i + k]);
    // Just the lead byte is consumed, so the bytes after it are looked at afresh. Otherwise a
    // stray E9 before a closing quote would swallow the quote.
    if ((c & 0xC0) != 0x80) {
      ++*i;
      return b;
    }
    code = code << 6 | (c & 0x3F);
  }
  *i += length;
  return code <= 0xFF ? static_cast<BYTE>(code) : static_cast<BYTE>('?');
}

// Dropping '\r' is what lets files with CRLF line ends be read, as NextLine cuts at '\n' alone.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}
std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && NamesEqual(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted string starting at s[0] == '"'. On success *rest is what follows
// the closing quote.
bool ParseQuoted(std::string_view s, std::string* out, std::string_view* rest) {
  std::size_t i = 1;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      *rest = s.substr(i + 1);
      return true;
    }
    // A backslash before any other character stands for itself, so a hand-typed "C:\dir" reads the
    // same as "C:\\dir".
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out->push_back(s[i + 1]);
      i += 2;
      continue;
    }
    out->push_back(static_cast<char>(TakeCharacter(s, &i)));
  }
  return false;
}

bool ParseHexBytes(std::string_view s, std::vector<BYTE>* out) {
  s = TrimLeft(TrimRight(s));
  // No digits at all is valid: it is how a value with empty data is written.
  if (s.empty()) return true;
  for (;;) {
    s = TrimLeft(s);
    int value = 0;
    std::size_t digits = 0;
    // A byte is one or two digits; a longer run is refused, and never summed
    // (nine digits would overflow the sum).
    while (digits < s.size() && HexDigit(s[digits]) >= 0) {
      if (digits < 2) value = value * 16 + HexDigit(s[digits]);
      ++digits;
    }
    // Zero digits means a missing byte, as in "01,,02" or after a trailing comma.
    if (digits == 0 || digits > 2) return false;
    out->push_back(static_cast<BYTE>(value));
    s = TrimLeft(s.substr(digits));
    if (s.empty()) return true;
    if (s.front() != ',') return false;
    s.remove_prefix(1);
  }
}

// Good for one Run: the position, line number and current key carry on from line to line. Both Run
// and Value draw lines through NextLine, because continued hex data spans several.
class Reader {
 public:
  Reader(std::string_view text, RegKey& root) : text_(text), root_(root) {}

  bool Run(std::string* error) {
    bool header_seen = false;
    // A file that opens with the writer's signature must end with its end
    // line: anything less was cut short.
    bool must_end = false;
    int end_line = 0;
    bool first_after_header = true;
    std::string_view line;
    while (NextLine(&line)) {
      // Value may read on through continuation lines, so the number is kept here for errors to
      // name the line where the entry starts.
      const int this_line = line_number_;
      std::string_view trimmed = TrimLeft(TrimRight(line));
      if (trimmed.empty()) continue;
      // Tested before comments are skipped: after the end line nothing but blank lines is
      // accepted.
      if (end_line != 0) {
        return Fail(error, this_line,
                    "text after the hive's end line (line " + std::to_string(end_line) +
                        "): move \"" + std::string(kEndLine) + "\" to the end of the file");
      }
      // The signature counts only as the first non-blank line after the header. It and the end
      // line are matched ahead of the ';' test, so they are recognised even if they are spelled as
      // comments.
      if (header_seen && first_after_header) {
        first_after_header = false;
        if (trimmed == kSignatureLine) {
          must_end = true;
          continue;
        }
      }
      if (must_end && trimmed == kEndLine) {
        end_line = this_line;
        continue;
      }
      if (trimmed.front() == ';') continue;
      if (!header_seen) {
        if (trimmed != kHiveHeader) {
          return Fail(
              error, this_line,
              "not a registry file: the first line must be \"" + std::string(kHiveHeader) + "\"");
        }
        header_seen = true;
        continue;
      }
      bool ok;
      if (trimmed.front() == '[') {
        ok = Section(trimmed);
      } else if (trimmed.front() == '"' || trimmed.front() == '@') {
        ok = Value(trimmed);
      } else {
        problem_ = "unexpected text";
        ok = false;
      }
      if (!ok) return Fail(error, this_line, problem_);
    }
    // Files without the signature, such as hand-written ones, need no end line. A text of nothing
    // but blank and comment lines also passes, and adds no keys.
    if (must_end && end_line == 0) {
      return Fail(error, line_number_,
                  "the file ends before its end line \"" + std::string(kEndLine) +
                      "\": it was cut short, and what followed is lost");
    }
    return true;
  }

 private:
  // A last line without '\n' is still returned, and a final '\n' does not produce an extra empty
  // line.
  bool NextLine(std::string_view* line) {
    if (position_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    *line = text_.substr(position_, end - position_);
    position_ = end + 1;
    ++line_number_;
    return true;
  }

  static bool Fail(std::string* error, int line, const std::string& what) {
    *error = "line " + std::to_string(line) + ": " + what;
    return false;
  }

  bool Section(std::string_view line) {
    if (line.back() != ']') return Problem("a key line must end with ']'");
    // The line starts with '[' and ends with ']', so it has at least two characters and the
    // subtraction cannot wrap.
    std::string_view path = line.substr(1, line.size() - 2);
    if (!path.empty() && path.front() == '-') {
      return Problem("key deletions do not belong in a hive");
    }
    // The root name must be the whole path or be followed by a backslash; a longer name that
    // merely begins with it is refused.
    if (!StartsWithNoCase(path, kRootName) ||
        (path.size() > kRootName.size() && path[kRootName.size()] != '\\')) {
      return Problem("only keys under HKEY_LOCAL_MACHINE are kept here");
    }
    path.remove_prefix(kRootName.size());
    RegKey* key = &root_;
    std::size_t depth = 0;
    // At the top of each round `path` is empty or starts with a backslash: "\A\B" yields A, then
    // "\B" yields B. A doubled or trailing backslash shows up as an empty name.
    while (!path.empty()) {
      if (++depth > kMaxKeyDepth) {
        return Problem("the key is nested deeper than the registry's 512 levels");
      }
      path.remove_prefix(1);  // the backslash
      std::size_t end = path.find('\\');
      std::string_view name = path.substr(0, end);
      if (name.empty()) return Problem("empty key name in the path");
      // Missing parents are created on the way and existing keys are reused, so sections may come
      // in any order and a repeated one adds to the same key. Names are taken byte for byte, as
      // WriteKeys writes them, without the conversion value names get.
      key = &key->AddSubkey(name);
      path = end == std::string_view::npos ? std::string_view() : path.substr(end);
    }
    current_ = key;
    return true;
  }

  bool Value(std::string_view line) {
    if (current_ == nullptr) return Problem("a value before the first key");
    // Stays empty for '@', which is how the default value is named.
    std::string name;
    std::string_view rest;
    if (line.front() == '@') {
      rest = line.substr(1);
    } else if (!ParseQuoted(line, &name, &rest)) {
      return Problem("unterminated value name");
    }
    rest = TrimLeft(rest);
    if (rest.empty() || rest.front() != '=') return Problem("expected '=' after the value name");
    rest = TrimLeft(rest.substr(1));

    std::vector<BYTE> data;
    DWORD type;
    if (!rest.empty() && rest.front() == '"') {
      std::string text;
      std::string_view after;
      if (!ParseQuoted(rest, &text, &after)) return Problem("unterminated string");
      if (!TrimLeft(after).empty()) return Problem("unexpected text after the string");
      type = REG_SZ;
      data.assign(text.begin(), text.end());
      data.push_back(0);
    } else if (StartsWithNoCase(rest, "dword:")) {
      std::string_view digits = rest.substr(6);
      // Eight digits fill the 32 bits of `v` exactly; one more would shift the first out.
      if (digits.empty() || digits.size() > 8) return Problem("a dword needs 1 to 8 hex digits");
      std::uint32_t v = 0;
      for (char c : digits) {
        if (HexDigit(c) < 0) return Problem("a dword needs 1 to 8 hex digits");
        v = v << 4 | static_cast<std::uint32_t>(HexDigit(c));
      }
      type = REG_DWORD;
      data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
              static_cast<BYTE>(v >> 24)};
    } else if (StartsWithNoCase(rest, "hex")) {
      rest.remove_prefix(3);
      type = REG_BINARY;
      if (!rest.empty() && rest.front() == '(') {
        std::size_t close = rest.find(')');
        // With '(' at index 0, `close` is one more than the number of digits: 1 means empty
        // parentheses, and above 9 means more than eight digits, too many for a 32-bit type.
        if (close == std::string_view::npos || close == 1 || close > 9) {
          return Problem("bad value type in hex(...)");
        }
        std::uint32_t t = 0;
        for (char c : rest.substr(1, close - 1)) {
          if (HexDigit(c) < 0) return Problem("bad value type in hex(...)");
          t = t << 4 | static_cast<std::uint32_t>(HexDigit(c));
        }
        type = t;
        rest.remove_prefix(close + 1);
      }
      if (rest.empty() || rest.front() != ':') return Problem("expected ':' after hex");
      // An owned copy, because the pieces of continued data are not adjacent in the text once
      // backslashes and indentation are removed.
      std::string joined(rest.substr(1));
      for (;;) {
        std::string_view content = TrimRight(joined);
        if (content.empty() || content.back() != '\\') break;
        joined.resize(content.size() - 1);
        std::string_view next;
        // Lines taken here never reach Run, so a comment or blank line amid continued data is not
        // skipped: it is joined in and makes the hex invalid.
        if (!NextLine(&next)) return Problem("the file ends inside continued hex data");
        joined.append(TrimLeft(TrimRight(next)));
      }
      if (!ParseHexBytes(joined, &data)) return Problem("bad hex data");
      if (IsStringType(type)) {
        if (data.size() % 2 != 0) return Problem("string data of odd length");
        std::vector<BYTE> narrow;
        for (std::size_t i = 0; i < data.size(); i += 2) {
          // Pairs are low byte first, and units above 0xFF become '?': 41,00 gives 'A', while
          // ac,20 gives '?'.
          narrow.push_back(data[i + 1] == 0 ? data[i] : static_cast<BYTE>('?'));
        }
        data = std::move(narrow);
      }
    } else if (!rest.empty() && rest.front() == '-') {
      return Problem("value deletions do not belong in a hive");
    } else {
      return Problem("unrecognised value data");
    }
    // When a name occurs twice under a key, in whatever case, the later type and data win, while
    // the first spelling and position stay.
    current_->SetValue(name, type, std::move(data));
    return true;
  }

  // Returns false so that callers can record the reason and give up in one statement; Run adds the
  // line number.
  bool Problem(const char* what) {
    problem_ = what;
    return false;
  }

  std::string_view text_;
  RegKey& root_;
  RegKey* current_ = nullptr;
  std::size_t position_ = 0;
  int line_number_ = 0;
  std::string problem_;
};

}  // namespace

// The signature must come straight after the header, since that is where the reader looks for it.
// It obliges the reader to find the end line, which exposes a file cut short.
std::string WriteHiveText(const RegKey& root) {
  std::string out(kHiveHeader);
  out.append("\n").append(kSignatureLine).append("\n\n");
  WriteKeys(out, root);
  out.append(kEndLine).push_back('\n');
  return out;
}

// Keys and values are added to `root` as they are read, so after a failure it holds those that
// came before the bad line. `error` is written only on failure.
bool ReadHiveText(std::string_view text, RegKey& root, std::string* error) {
  // Declared out here because `text` may become a view of it, which must stay valid until Run
  // returns.
  std::string converted;
  if (text.size() >= 2 && static_cast<BYTE>(text[0]) == 0xFF &&
      static_cast<BYTE>(text[1]) == 0xFE) {
    converted = Utf16LeToUtf8(text.substr(2));
    text = converted;
  } else if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
    text.remove_prefix(3);
  }
  return Reader(text, root).Run(error);
}

}  // namespace trbwin32
