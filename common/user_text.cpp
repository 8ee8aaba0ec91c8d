/*
 * Looks up translated texts and fills their numbered places.
 */
#include "user_text.h"

#include <QCoreApplication>

#include <vector>

std::string user_text(const char* context, const char* source)
{
    return QCoreApplication::translate(context, source).toStdString();
}

std::string filled(const std::string& text, std::initializer_list<std::string_view> arguments)
{
    const std::vector<std::string_view> values(arguments);
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const std::size_t number = static_cast<std::size_t>(next - '0');
        // Inserted values are not scanned again, so a "%1" inside one stays. A number without an
        // argument is kept as written, and in "%3%" the last sign is copied as a plain percent.
        if (text[i] == '%' && next >= '1' && next <= '9' && number <= values.size()) {
            result += values[number - 1];
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}
