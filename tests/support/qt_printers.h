#pragma once

// GoogleTest prints a QString as a row of code units; this prints it as the
// text it holds, so a failed comparison of Russian texts reads as Russian.
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
