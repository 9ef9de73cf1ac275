/*
 * Turns seconds after a fixed UTC origin into ISO 8601 text, keeping the calendar part in a buffer
 * and rewriting it just when the whole second changes.
 */
#include "iso_time.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace trbdaq {

IsoTimes::IsoTimes(const std::string& origin) {
  std::tm tm{};
  int micros = 0;
  // Six fields are enough: without a fraction micros stays 0. A text that does not parse leaves
  // the origin at 0, the start of 1970.
  if (std::sscanf(origin.c_str(), "%d-%d-%dT%d:%d:%d.%6dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &micros) >= 6) {
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    origin_us_ = static_cast<std::int64_t>(timegm(&tm)) * 1000000 + micros;
  }
}

std::string_view IsoTimes::At(double seconds) {
  const std::int64_t us = origin_us_ + static_cast<std::int64_t>(std::llround(seconds * 1e6));
  // Rounds down before 1970 too, so micros stays within 0 to 999999: us = -1 gives second -1 and
  // micros 999999.
  const std::int64_t second = us >= 0 ? us / 1000000 : (us - 999999) / 1000000;
  const auto micros = static_cast<int>(us - second * 1000000);
  if (second != second_) {
    second_ = second;
    const std::time_t t = static_cast<std::time_t>(second);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::snprintf(text_, sizeof(text_), "%04d-%02d-%02dT%02d:%02d:%02d.", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
  // The 20 characters of the calendar part, then six digits and "Z".
  char* digits = text_ + 20;
  int rest = micros;
  for (int i = 5; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  digits[6] = 'Z';
  digits[7] = '\0';
  return std::string_view(text_, 27);
}

}  // namespace trbdaq
