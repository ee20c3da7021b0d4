// Compound files written by libgsf itself, for the tests of our reader.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include <QFile>
#include <QString>
#include <gsf/gsf.h>
#include <gtest/gtest.h>

// A compound file written by libgsf itself, with the streams given.
inline void WriteCompoundFile(const QString& path, const std::vector<std::pair<const char*, std::string>>& streams) {
  gsf_init();
  GError* err = nullptr;
  GsfOutput* out = gsf_output_stdio_new(QFile::encodeName(path).constData(), &err);
  ASSERT_NE(out, nullptr);
  GsfOutfile* ole = gsf_outfile_msole_new(out);
  for (const auto& [name, bytes] : streams) {
    GsfOutput* child = gsf_outfile_new_child(ole, name, FALSE);
    gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
    gsf_output_close(child);
    g_object_unref(child);
  }
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  g_object_unref(out);
}

