/*
 * Reads the machine's local time into a LocalDateTime, turning tm's years since 1900 and
 * zero-based month into calendar values. It also formats such a time with zero-padded fields.
 */
#include "core/clock.h"

#include <cstdio>
#include <ctime>

namespace lumarin {

LocalDateTime SystemClock::Now() const {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string FormatLogTime(const LocalDateTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

}  // namespace lumarin
