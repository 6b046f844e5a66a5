// ASCII's letters and HTML's whitespace, as the tokenizer, the prescan and
// the encoding labels read them: a byte beyond ASCII is never a letter or a
// blank there, whatever the locale says, so <cctype> is no help.
#pragma once

namespace veradiroz {

// Tab, LF, FF, CR and space: HTML's ASCII whitespace (a CR stands for the
// LF it becomes in the tokenizer).
[[nodiscard]] constexpr bool IsAsciiSpace(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

[[nodiscard]] constexpr bool IsAsciiAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A byte in ASCII lower case: tag names, labels and the prescan's names
// ignore case.
[[nodiscard]] constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }
[[nodiscard]] constexpr unsigned char AsciiLowerByte(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 0x20) : c;
}

}  // namespace veradiroz
