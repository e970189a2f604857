/*
 * Converts between Unix seconds and TDateTime through the local time zone, using localtime_r in
 * one direction and mktime in the other.
 */
#include "platform/DateTime.h"

#include <time.h>

#include "platform/SysUtils.h"

TDateTime UnixToDateTime(int64_t unixSeconds) {
  const time_t seconds = time_t(unixSeconds);
  tm local{};
  // A time that localtime_r cannot represent raises EConvertError instead of producing a value.
  if (!::localtime_r(&seconds, &local)) throw EConvertError("Invalid argument to date encode");
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, 0);
}

int64_t DateTimeToUnix(TDateTime value) {
  int year, month, day, hour, minute, second, ms;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, ms);
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // let the zone rules decide
  // Milliseconds are dropped; mktime reads the fields as local time and returns -1 for a time it
  // cannot represent.
  return int64_t(::mktime(&local));
}
