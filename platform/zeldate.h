// Calendar arithmetic of automation dates, shared by the date conversions and the variant coercions.
#pragma once
#include <string>

#include "zelcom.h"

namespace zel {

struct CivilTime {
  int year, month, day, hour, minute, second;
};

// Days since 1899-12-30 of a Gregorian date.
int64_t DaysFromCivil(int year, int month, int day);
// The date and time of an automation date, rounded to the nearest second; false outside years 100..9999.
bool DateToCivil(DATE date, CivilTime& out);
DATE CivilToDate(const CivilTime& t);
// "yyyy-mm-dd hh:mm:ss".
std::string FormatDate(DATE date);
// Parses "yyyy-mm-dd" with an optional " hh:mm:ss"; false otherwise.
bool ParseDate(const std::string& text, DATE& out);

}  // namespace zel
