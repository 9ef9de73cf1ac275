// The kernel driver's dispatch table: codes that share a function number,
// replacement, and a table grown well past its first size.
#include "sim/kernel/request_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace sim {
namespace {

DWORD First(DeviceContext&, ControlRequest&) { return 1; }
DWORD Second(DeviceContext&, ControlRequest&) { return 2; }
DWORD Third(DeviceContext&, ControlRequest&) { return 3; }

TEST(RequestTableTest, FindsEachCodesOwnHandler) {
  RequestTable table;
  EXPECT_EQ(table.Find(0x9C406400u), nullptr);  // empty

  // The same function number under other device types, access or method
  // bits is another code.
  table.Add(0x9C406400u, &First);
  table.Add(0x00006400u, &Second);
  table.Add(0x9C406401u, &Third);
  const struct {
    DWORD code;
    RequestHandler handler;
  } cases[] = {
      {0x9C406400u, &First},  {0x00006400u, &Second}, {0x9C406401u, &Third},
      {0x9C40A400u, nullptr}, {0x9C406404u, nullptr}, {0u, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(table.Find(c.code), c.handler) << std::hex << c.code;

  table.Add(0x00006400u, &First);  // replaces
  EXPECT_EQ(table.Find(0x00006400u), &First);
  table.Add(0x00006400u, nullptr);  // adds nothing
  EXPECT_EQ(table.Find(0x00006400u), &First);
}

TEST(RequestTableTest, ManyCodesStayReachableAsTheTableGrows) {
  RequestTable table;
  std::vector<DWORD> codes;
  for (DWORD function = 0; function < 200; ++function) {
    // Every fourth one far apart, so that probes wrap around the table.
    codes.push_back(0x9C400000u | ((function % 4 == 0 ? function * 64 : function) << 2));
  }
  for (DWORD code : codes) table.Add(code, code % 8 == 0 ? &First : &Second);
  for (DWORD code : codes) {
    EXPECT_EQ(table.Find(code), code % 8 == 0 ? &First : &Second) << std::hex << code;
    EXPECT_EQ(table.Find(code | 2u), nullptr) << std::hex << code;  // another method
  }
}

}  // namespace
}  // namespace sim
