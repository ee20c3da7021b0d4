// Text and time forms shared by the message records: line breaks, list columns, sort keys, dates.
#pragma once
#include <cstdint>

#include <QString>

#include "zelcom.h"

// Every line break (CR LF, a lone CR or a lone LF) as one CR LF pair; an existing CR LF stays as it is.
QString ToMultiLineText(const QString& text);
// Every CR and every LF as one blank (same length).
QString ToSingleLineText(const QString& text);
// The time as a date and time in the user's default locale.
QString TimeText(int64_t time);
// Local time as "%Y%m%d%H%M%S"; empty for a negative time.
QString SortKey(int64_t time);
// Local time packed as a DOS date and time (two-second steps, years 1980 to 2107), as a date variant.
VARIANT TimeAsDate(int64_t time);
