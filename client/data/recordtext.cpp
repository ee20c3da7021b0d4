/*
 * Turns message text into forms for multi-line boxes and list rows, and times in seconds since
 * 1970 into locale text, sortable digits or a date variant. No state is kept; the last two forms
 * share one local-time conversion.
 */
#include "data/recordtext.h"

#include <ctime>

#include <QDateTime>
#include <QLocale>


QString ToMultiLineText(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar c = text[i];
    if (c == u'\r' || c == u'\n') {
      out += u"\r\n";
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

}  // namespace

// Zero-padded fields from year down to second, so comparing two keys as text orders them by local
// clock time.
QString SortKey(int64_t time) {
  std::tm tm{};
  if (time < 0 || !LocalTime(time, tm)) return QString();
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return QString::fromLatin1(buf);
}

VARIANT TimeAsDate(int64_t time) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DATE;
  // Remains the result when the local time cannot be worked out, so callers get a date variant
  // either way.
  v.date = 0;
  std::tm tm{};
  if (!LocalTime(time, tm)) return v;
  // The DOS form keeps the year in 7 bits from 1980 and the seconds in two-second steps.
  const auto dosDate = static_cast<USHORT>((static_cast<unsigned>(tm.tm_year + 1900 - 1980) << 9) |
                                           ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  // Hours start at bit 11, minutes at bit 5, and halved seconds fill the rest: 13:45:59 gives
  // 26624 + 1440 + 29 = 28093, which reads back as 13:45:58.
  const auto dosTime = static_cast<USHORT>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  DosDateTimeToVariantTime(dosDate, dosTime, &v.date);
  return v;
}
