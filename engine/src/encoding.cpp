#include "veradiroz/encoding.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "veradiroz/utf8.h"

namespace veradiroz {

namespace {

constexpr std::size_t kReadBlock = std::size_t{256} << 10;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr char kEndOfText = '\x1A';

EncodingDecision Supported(TextEncoding encoding, bool byteOrderMark = false) {
    return {EncodingDecision::Verdict::Supported, encoding, byteOrderMark, {}};
}

EncodingDecision Unsupported(std::string label) {
    return {EncodingDecision::Verdict::UnsupportedEncoding, TextEncoding::Windows1252, false, std::move(label)};
}

EncodingDecision InvalidUtf8(bool byteOrderMark) {
    return {EncodingDecision::Verdict::InvalidUtf8, TextEncoding::Utf8, byteOrderMark, "utf-8"};
}

// The label of a UTF-16 or UTF-32 byte-order mark; empty when there is none.
std::string_view WideMark(std::string_view head) {
    // FF FE 00 00 also starts with the UTF-16LE mark: UTF-32 first.
    if (head.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return "utf-32le";
    if (head.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return "utf-32be";
    if (head.starts_with("\xFF\xFE")) return "utf-16le";
    if (head.starts_with("\xFE\xFF")) return "utf-16be";
    return {};
}

struct TextCheck {
    bool valid = false;
    bool nonAscii = false;
};

// Reads the file to its end or its first 0x1A, checking that what it read
// is UTF-8; stops at the first byte that shows it is not. The first bytes
// are already in buffer[from, size).
TextCheck CheckText(const ReadBytes& read, char* buffer, std::size_t from, std::size_t size) {
    Utf8Validator check;
    for (;;) {
        const std::string_view piece(buffer + from, size - from);
        const std::size_t end = std::min(piece.find(kEndOfText), piece.size());
        if (!check.Feed(piece.substr(0, end))) {
            return {false, check.SawNonAscii()};
        }
        if (end < piece.size()) {
            break;
        }
        from = 0;
        size = read(buffer, kReadBlock);
        if (size == 0) {
            break;
        }
    }
    return {check.Finish(), check.SawNonAscii()};
}

}  // namespace

std::optional<EncodingChoice> ParseEncodingChoice(std::string_view word) {
    if (word == "auto") return EncodingChoice::Automatic;
    if (word == "windows-1252") return EncodingChoice::Windows1252;
    if (word == "iso-8859-15") return EncodingChoice::Iso8859_15;
    if (word == "utf-8") return EncodingChoice::Utf8;
    return std::nullopt;
}

std::string DecisionName(const EncodingDecision& decision) {
    if (!decision.Supported()) {
        return "unsupported:" + decision.label;
    }
    if (decision.byteOrderMark) {
        return "utf-8-bom";
    }
    return std::string(EncodingName(decision.encoding));
}

std::string RefusalMessage(const EncodingDecision& decision) {
    const std::string named = decision.verdict == EncodingDecision::Verdict::InvalidUtf8
                                  ? decision.label + " mit ung\xC3\xBCltigen Bytes"
                                  : decision.label;
    return "\xE2\x80\x9EKodierung nicht unterst\xC3\xBCtzt: " + named + "\xE2\x80\x9C";
}

EncodingDecision DecideEncoding(const ReadBytes& read, EncodingChoice choice) {
    switch (choice) {
    case EncodingChoice::Windows1252:
        return Supported(TextEncoding::Windows1252);
    case EncodingChoice::Iso8859_15:
        return Supported(TextEncoding::Iso8859_15);
    case EncodingChoice::Automatic:
    case EncodingChoice::Utf8:
        break;
    }
    const auto buffer = std::make_unique_for_overwrite<char[]>(kReadBlock);
    // The first 1,024 bytes, for the marks and the prescan; short reads are
    // no end.
    std::size_t size = 0;
    while (size < kPrescanBytes) {
        const std::size_t n = read(buffer.get() + size, kReadBlock - size);
        if (n == 0) {
            break;
        }
        size += n;
    }
    const std::string head(buffer.get(), std::min(size, kPrescanBytes));

    const bool mark = head.starts_with(kUtf8Mark);
    if (choice == EncodingChoice::Automatic && !mark) {
        if (const std::string_view wide = WideMark(head); !wide.empty()) {
            return Unsupported(std::string(wide));
        }
    }
    const std::size_t from = mark ? kUtf8Mark.size() : 0;
    const TextCheck text = CheckText(read, buffer.get(), from, size);
    if (choice == EncodingChoice::Utf8 || mark) {
        return text.valid ? Supported(TextEncoding::Utf8, mark) : InvalidUtf8(mark);
    }
    if (text.valid && text.nonAscii) {
        return Supported(TextEncoding::Utf8);
    }

    const DeclaredEncoding declared = PrescanForEncoding(head);
    switch (declared.kind) {
    case DeclaredEncoding::Kind::None:
        return Supported(TextEncoding::Windows1252);
    case DeclaredEncoding::Kind::Unknown:
        return Unsupported(declared.label);
    case DeclaredEncoding::Kind::Known:
        break;
    }
    if (declared.name == "windows-1252") {
        return Supported(TextEncoding::Windows1252);
    }
    if (declared.name == "ISO-8859-15") {
        return Supported(TextEncoding::Iso8859_15);
    }
    if (declared.name == "UTF-8") {
        return Supported(text.valid ? TextEncoding::Utf8 : TextEncoding::Windows1252);
    }
    return Unsupported(declared.label);
}

EncodingDecision DecideEncodingOf(std::string_view bytes, EncodingChoice choice) {
    return DecideEncoding(
        [&bytes](char* buffer, std::size_t size) {
            const std::size_t n = std::min(size, bytes.size());
            std::memcpy(buffer, bytes.data(), n);
            bytes.remove_prefix(n);
            return n;
        },
        choice);
}

}  // namespace veradiroz
