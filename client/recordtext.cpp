/*
 * Turns record texts and times into the forms used for display, sorting and date values. Texts get
 * their line breaks made uniform or replaced by blanks. SortKey and TimeAsDate both start from the
 * local clock time, and TimeAsDate then counts days through DaysFromCivil.
 */
#include "recordtext.h"

#include <ctime>

#include <QDateTime>
#include <QLocale>

#include "zeltypes.h"

QString ToMultiLineText(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar c = text[i];
    if (c == u'\r' || c == u'\n') {
      out += u"\r\n";
      // A CR LF pair is one break, so its LF is skipped here; without this the pair would come out
      // as two breaks.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

QString ToSingleLineText(const QString& text) {
  QString out = text;
  for (QChar& c : out)
    if (c == u'\r' || c == u'\n') c = u' ';
  return out;
}

QString TimeText(int64_t time) {
  return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(time), QLocale::ShortFormat);
}

namespace {

bool LocalTime(int64_t time, std::tm& tm) {
  time_t t = static_cast<time_t>(time);
  return localtime_r(&t, &tm) != nullptr;
}

// Days from 1970-01-01 to the given civil date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day last: January 1970 is handled as month
  // 10 of 1969.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

QString SortKey(int64_t time) {
  std::tm tm{};
  // A time that has no key gives an empty string; others give digits of fixed width, such as
  // 20240305140709, so text order follows the local clock.
  if (time < 0 || !LocalTime(time, tm)) return QString();
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return QString::fromLatin1(buf);
}

double TimeAsDate(int64_t time) {
  std::tm tm{};
  if (!LocalTime(time, tm)) return 0;
  // The DOS form keeps the year in 7 bits from 1980 and the seconds in two-second steps.
  const WORD dosDate = static_cast<WORD>((static_cast<unsigned>(tm.tm_year + 1900 - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  const WORD dosTime = static_cast<WORD>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  const int64_t year = 1980 + (dosDate >> 9);
  const unsigned month = (dosDate >> 5) & 0x0F;
  const unsigned day = dosDate & 0x1F;
  // Odd seconds are rounded down: 13:45:31 is packed as 15 steps and comes back as 13:45:30.
  const int seconds = (dosTime >> 11) * 3600 + ((dosTime >> 5) & 0x3F) * 60 + (dosTime & 0x1F) * 2;
  // Automation dates count days from 1899-12-30.
  const int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(1899, 12, 30);
  // The time of day is the fraction: noon on 1980-01-01 gives 29221.5.
  return static_cast<double>(days) + seconds / 86400.0;
}
