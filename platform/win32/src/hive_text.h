// The hive file's text: the registry export format that administrators'
// tools read and write.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\QELTRBS\Device007]
//   "BoardID"=dword:00000037
//   "DeviceName"="TRB-620 I/O=300H"
//   "AoSettings"=hex:00,00,...
//   "EventMessageFile"=hex(2):25,00,53,00,...
//   "Daughter 0"=hex(1):20,00,20,00,...
//
// The writer's text opens with a signature comment after the header and
// closes with an end line:
//
//   Windows Registry Editor Version 5.00
//   ; Written whole by the TRB registry: it ends with the line "; end of hive".
//   ...
//   ; end of hive
//
// Both are comments to every other reader of the format. A text that opens
// with the signature and lacks the end line was cut short (a copy that
// stopped, a damaged disk) and is refused rather than read in part; so is
// text after the end line. A text without the signature (made by hand or by
// another tool) needs no end line.
//
// Every key gets a section, parents before children, subkeys in name order.
// Values keep their order. How a value is written:
//  - REG_SZ whose data is exactly text plus one terminator (no other zero
//    byte, no control character): "text", with \ and " escaped; bytes above
//    0x7F as the UTF-8 of the same Latin-1 character.
//  - REG_DWORD of 4 bytes: dword:%08x.
//  - REG_BINARY: hex:bytes.
//  - Every other string value (REG_SZ that is not plain text, such as the
//    30-byte values whose filler follows the terminator; REG_EXPAND_SZ,
//    REG_MULTI_SZ): hex(type):, each byte as a UTF-16LE code unit (b,00), as
//    the system's own exports store strings.
//  - Anything else: hex(type):bytes, type in hexadecimal.
// Lines of hex data are continued with ",\" and two spaces of indent once
// they reach 77 columns. The default value is written as @. Reading accepts
// these forms, CRLF or LF line ends, a UTF-8 or UTF-16LE byte-order mark,
// blank lines and ';' comments, so that every stored byte round-trips.
#pragma once

#include <string>
#include <string_view>

#include "hive_model.h"

namespace trbwin32 {

inline constexpr std::string_view kHiveHeader = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kRootName = "HKEY_LOCAL_MACHINE";
inline constexpr std::string_view kSignatureLine =
    "; Written whole by the TRB registry: it ends with the line \"; end of hive\".";
inline constexpr std::string_view kEndLine = "; end of hive";

std::string WriteHiveText(const RegKey& root);

// Parses `text` into `root` (which must be empty). False with *error set to
// "line N: what is wrong" when the text is not a hive, is cut short, or
// nests keys deeper than kMaxKeyDepth.
bool ReadHiveText(std::string_view text, RegKey& root, std::string* error);

}  // namespace trbwin32
