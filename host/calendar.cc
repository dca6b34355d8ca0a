// Calendar times from the C library's conversions, the same on every host
// but for the names of the reentrant ones.
#include <ctime>

#include "host/process.h"

namespace {

// The Windows call takes the result first and returns 0 on success, the POSIX one takes the time
// first and returns null on failure; both come out as true for success.
bool LocalFields(time_t when, struct tm& fields) {
#ifdef _WIN32
  return localtime_s(&fields, &when) == 0;
#else
  return localtime_r(&when, &fields) != nullptr;
#endif
}

bool UtcFields(time_t when, struct tm& fields) {
#ifdef _WIN32
  return gmtime_s(&fields, &when) == 0;
#else
  return gmtime_r(&when, &fields) != nullptr;
#endif
}

void CalendarOf(const struct tm& fields, HostCalendarTime& time) {
  // struct tm counts years from 1900 and months from 0: tm_year 100 with tm_mon 1 becomes year
  // 2000, month 2.
  time = HostCalendarTime{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                          fields.tm_hour,        fields.tm_min,     fields.tm_sec};
}

}  // namespace

bool HostLocalTime(int64_t unixSeconds, HostCalendarTime& time) {
  struct tm fields {};
  // A failed conversion leaves the caller's time as it was.
  if (!LocalFields(static_cast<time_t>(unixSeconds), fields)) return false;
  CalendarOf(fields, time);
  return true;
}

bool HostUtcTime(int64_t unixSeconds, HostCalendarTime& time) {
  struct tm fields {};
  if (!UtcFields(static_cast<time_t>(unixSeconds), fields)) return false;
  CalendarOf(fields, time);
  return true;
}

int64_t HostUnixTimeOfLocal(const HostCalendarTime& time) {
  struct tm fields {};
  fields.tm_year = time.year - 1900;
  fields.tm_mon = time.month - 1;
  fields.tm_mday = time.day;
  fields.tm_hour = time.hour;
  fields.tm_min = time.minute;
  fields.tm_sec = time.second;
  // A negative value has mktime work out whether daylight saving applies; 0 would take a summer
  // time as standard time.
  fields.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&fields));
}
