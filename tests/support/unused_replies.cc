// Every test program fails a test whose scripted kernel replies
// (platform::testing::FakeDeviceProvider) were never asked for.

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/testing/fake_device.h"

namespace {

const bool kInstalled = [] {
  platform::testing::OnUnusedReplies() = [](std::size_t unused) {
    ADD_FAILURE() << unused << " scripted kernel replies were never asked for";
  };
  return true;
}();

}  // namespace
