// Windows-1252 text, as the registry, the files and the platform's boxes hold it, to and from QString.
#pragma once
#include <string>
#include <string_view>

#include <QString>

QString FromCp1252(std::string_view bytes);
// A character Windows-1252 lacks becomes '?'.
std::string ToCp1252(const QString& text);
