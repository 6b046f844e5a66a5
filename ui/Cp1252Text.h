// Windows-1252 bytes <-> QString for the widgets.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace veradiroz::ui {

[[nodiscard]] QString FromCp1252(std::string_view bytes);

// The bytes of text, or nothing when a character has no Windows-1252 byte;
// then *bad holds the first such character.
[[nodiscard]] std::optional<std::string> ToCp1252(const QString& text, char32_t* bad = nullptr);

}  // namespace veradiroz::ui
