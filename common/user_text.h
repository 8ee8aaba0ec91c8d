#pragma once

// Every text a user reads is written in Russian in the code and passes
// through Qt's translation system on its way out: `user_text` is
// QCoreApplication::translate for code that speaks std::string (lupdate is
// told so, translations/CMakeLists.txt), so the catalogue in translations/
// holds each text with its context.

#include <initializer_list>
#include <string>
#include <string_view>

// `source`, a Russian text of the code, in the language the program speaks:
// its translation in `context`, or itself.
std::string user_text(const char* context, const char* source);

// `text` with %1, %2, ... (up to %9) replaced by `arguments` in one pass, so
// an argument that holds "%2" stays as it is. Numbers come in as the program
// writes them (C's printf in the C locale), never formatted here.
std::string filled(const std::string& text, std::initializer_list<std::string_view> arguments);
