// The registry hive file's text, as an administrator (or a damaged disk) may
// leave it. The parser must never crash; a text it accepts must survive the
// writer: what WriteHiveText makes of the parsed keys parses again to the
// same keys and values, byte for byte, and writing that gives the same text
// (the stored form is a fixed point, so a hive never drifts across commits).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hive_model.h"
#include "hive_text.h"

namespace {

using trbwin32::RegKey;

// Where two trees differ, "" when they are the same.
std::string Difference(const RegKey& a, const RegKey& b, const std::string& path) {
  if (a.name() != b.name()) return path + ": key name '" + a.name() + "' became '" + b.name() + "'";
  if (a.values().size() != b.values().size()) return path + ": value count differs";
  for (std::size_t i = 0; i < a.values().size(); ++i) {
    const auto& va = a.values()[i];
    const auto& vb = b.values()[i];
    if (va.name != vb.name) return path + ": value name '" + va.name + "' became '" + vb.name + "'";
    if (va.type != vb.type) return path + "\\" + va.name + ": type differs";
    if (va.data != vb.data) return path + "\\" + va.name + ": data differs";
  }
  if (a.subkeys().size() != b.subkeys().size()) return path + ": subkey count differs";
  // Both in name order: the same keys pair up in step (the parser refuses
  // keys deeper than the registry allows, so the recursion stays shallow).
  for (auto ia = a.subkeys().begin(), ib = b.subkeys().begin(); ia != a.subkeys().end();
       ++ia, ++ib) {
    std::string d = Difference(*ia->second, *ib->second, path + "\\" + ia->second->name());
    if (!d.empty()) return d;
  }
  return "";
}

[[noreturn]] void Fail(const std::string& what, const std::string& text) {
  std::fprintf(stderr, "hive text round trip: %s\n--- written text ---\n%s\n", what.c_str(),
               text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RegKey first("");
  std::string error;
  if (!trbwin32::ReadHiveText(text, first, &error)) {
    if (error.empty()) Fail("a refused text comes without a reason", std::string(text));
    return 0;
  }

  const std::string written = trbwin32::WriteHiveText(first);
  RegKey second("");
  if (!trbwin32::ReadHiveText(written, second, &error)) {
    Fail("the writer's own text does not parse: " + error, written);
  }
  const std::string difference = Difference(first, second, "HKEY_LOCAL_MACHINE");
  if (!difference.empty()) Fail(difference, written);
  const std::string rewritten = trbwin32::WriteHiveText(second);
  if (rewritten != written) Fail("writing the re-parsed keys gives another text", rewritten);
  return 0;
}
