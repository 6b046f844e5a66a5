/*
 * Converts between Windows-1252 bytes and QString one character at a time, with the engine's
 * lookup functions for the mapping.
 */
#include "Cp1252Text.h"

#include <QList>

#include "veradiroz/cp1252.h"

namespace veradiroz::ui {

QString FromCp1252(std::string_view bytes) {
    // Every Windows-1252 character lies in the BMP: one UTF-16 unit a byte.
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        *out++ = QChar(static_cast<char16_t>(Cp1252ToCodePoint(static_cast<unsigned char>(c))));
    }
    return text;
}

std::optional<std::string> ToCp1252(const QString& text, char32_t* bad) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    // toUcs4 joins surrogate pairs, so a character outside the BMP is looked up and reported as
    // one code point.
    for (const uint cp : text.toUcs4()) {
        const auto byte = CodePointToCp1252(static_cast<char32_t>(cp));
        if (!byte) {
            // A caller that needs only the yes or no passes null.
            if (bad != nullptr) {
                *bad = static_cast<char32_t>(cp);
            }
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(*byte));
    }
    return bytes;
}

}  // namespace veradiroz::ui
