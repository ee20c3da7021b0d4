// Automation dates: days since 1899-12-30 with the time of day as the fraction; DOS packed date and time.
#include "zeldate.h"

#include <cmath>
#include <cstdio>

namespace zel {

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The table is indexed by m - 1, so callers must check first that m is 1 to 12.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 (H. Hinnant's algorithm).
int64_t DaysFromEpoch(int64_t y, unsigned m, unsigned d) {
  // Years start in March here, which puts the leap day at the very end; January and February
  // become months 10 and 11 of the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, y is 1969, era 4, yoe 369 and doy 306, so doe is 135080 and 584388 + 135080 -
  // 719468 gives 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromEpoch(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

// This is -25569, so 1970-01-01 becomes date 25569.
const int64_t kEpochOffset = DaysFromEpoch(1899, 12, 30);
constexpr double kMinDate = -657434.0;  // 0100-01-01
constexpr double kMaxDate = 2958465.99999;  // 9999-12-31

}  // namespace

int64_t DaysFromCivil(int year, int month, int day) {
  return DaysFromEpoch(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochOffset;
}

// Negative dates count whole days backwards but the fraction forwards: -1.25 is 1899-12-29 06:00.
bool DateToCivil(DATE date, CivilTime& out) {
  if (!std::isfinite(date) || date < kMinDate || date > kMaxDate + 1) return false;
  double whole = std::trunc(date);
  double frac = std::fabs(date - whole);
  // Rounded, not truncated: 01:00:00 is stored as 1/24, which binary can't hold exactly, and
  // truncation could lose a second.
  int64_t seconds = std::llround(frac * 86400.0);
  int64_t days = static_cast<int64_t>(whole);
  if (seconds >= 86400) {
    seconds -= 86400;
    days += date < 0 ? -1 : 1;
  }
  CivilFromEpoch(days + kEpochOffset, out.year, out.month, out.day);
  // The range test above lets dates a little past the last day through; 2958466 is 10000-01-01 and
  // is stopped here by its year.
  if (out.year < 100 || out.year > 9999) return false;
  out.hour = static_cast<int>(seconds / 3600);
  out.minute = static_cast<int>(seconds / 60 % 60);
  out.second = static_cast<int>(seconds % 60);
  return true;
}

DATE CivilToDate(const CivilTime& t) {
  const double days = static_cast<double>(DaysFromCivil(t.year, t.month, t.day));
  const double frac = (t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0;
  // The fraction moves away from zero on negative days: 1899-12-29 06:00 is -1 - 0.25 = -1.25.
  // Adding would give -0.75, which reads as 1899-12-30 18:00.
  return days >= 0 ? days + frac : days - frac;
}

std::string FormatDate(DATE date) {
  CivilTime t{};
  if (!DateToCivil(date, t)) return "?";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

bool ParseDate(const std::string& text, DATE& out) {
  CivilTime t{};
  int used = 0;
  // %n stores the characters consumed without adding to the result, so trailing text can be
  // detected. A date alone leaves the time at midnight.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &t.year, &t.month, &t.day, &used) != 3) return false;
  if (static_cast<size_t>(used) != text.size()) {
    int more = 0;
    if (std::sscanf(text.c_str() + used, " %2d:%2d:%2d%n", &t.hour, &t.minute, &t.second, &more) != 3 ||
        static_cast<size_t>(used + more) != text.size())
      return false;
  }
  // The month is tested before DaysInMonth uses it as an index; out stays untouched on failure.
  if (t.year < 100 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
      t.second < 0 || t.second > 59)
    return false;
  out = CivilToDate(t);
  return true;
}

}  // namespace zel

INT DosDateTimeToVariantTime(USHORT dosDate, USHORT dosTime, DATE* date) {
  if (!date) return FALSE;
  zel::CivilTime t{};
  t.day = dosDate & 0x1F;
  t.month = (dosDate >> 5) & 0x0F;
  t.year = 1980 + (dosDate >> 9);
  // DOS time counts two-second steps, so raw values 30 and 31 give 60 and 62 and are refused
  // below.
  t.second = (dosTime & 0x1F) * 2;
  t.minute = (dosTime >> 5) & 0x3F;
  t.hour = dosTime >> 11;
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > zel::DaysInMonth(t.year, t.month) || t.hour > 23 ||
      t.minute > 59 || t.second > 59)
    return FALSE;
  *date = zel::CivilToDate(t);
  return TRUE;
}

INT VariantTimeToDosDateTime(DATE date, USHORT* dosDate, USHORT* dosTime) {
  zel::CivilTime t{};
  // Seven bits hold the year, so 1980 + 127 = 2107 is the last one. Both outputs stay untouched on
  // failure, and an odd second is rounded down when packed.
  if (!dosDate || !dosTime || !zel::DateToCivil(date, t) || t.year < 1980 || t.year > 2107) return FALSE;
  *dosDate = static_cast<USHORT>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
  *dosTime = static_cast<USHORT>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  return TRUE;
}
