// ISO 8601 times for many rows: "2026-12-14T02:36:52.907548Z", the calendar
// part formatted once per second, the microseconds per row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trbdaq {

class IsoTimes {
 public:
  // `origin`: the ISO 8601 UTC time (with microseconds) of time 0.
  explicit IsoTimes(const std::string& origin);

  // The time `seconds` after the origin. Valid until the next call.
  std::string_view At(double seconds);

 private:
  std::int64_t origin_us_ = 0;
  std::int64_t second_ = INT64_MIN;
  char text_[40] = {};
};

}  // namespace trbdaq
