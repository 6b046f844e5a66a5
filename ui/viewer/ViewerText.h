// The viewer's text: the file's bytes kept once, an index of its lines, and
// the one place where offsets into the viewer's text and positions in the
// view are turned into each other.
//
// The viewer's text T (what ViewTextSource gives) ends every line with CR LF, and match
// offsets count both characters. The view counts a line end as one position
// and has none after its last line, as a plain-text editor does. Positions
// count the file's bytes: with a decoder of one byte a character they are
// the characters of the view; in UTF-8 a character spans the positions of
// its bytes, and the caret only stops at the first. So the line end CR LF at offsets e, e+1 of T
// is position e - j of the view, j being the number of line ends before it.
//
// Nothing is decoded when the text is loaded: the view asks for the few
// pieces it draws, and a decoder (ViewerCodec) turns their bytes into
// characters then.
#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/ViewerFile.h"
#include "veradiroz/text_encoding.h"

namespace veradiroz::ui {

// Columns from one tab stop to the next.
inline constexpr std::uint64_t kTabColumns = 8;

// Decodes the bytes of one file's encoding. Every character takes one
// column, a tab reaches to the next tab stop.
class ViewerCodec {
public:
    virtual ~ViewerCodec() = default;

    // Appends the characters of bytes (whole characters) to text. When
    // unitOfByte is given, appends for every byte the index in text of the
    // first unit of the character the byte belongs to.
    virtual void Decode(std::string_view bytes, QString& text, std::vector<std::uint32_t>* unitOfByte) const = 0;

    // The offset of the first byte of the character that holds bytes[offset];
    // offset itself when it is bytes.size().
    [[nodiscard]] virtual std::size_t CharacterStart(std::string_view bytes, std::size_t offset) const = 0;

    // The column after bytes when the first of them stands at column.
    [[nodiscard]] virtual std::uint64_t EndColumn(std::string_view bytes, std::uint64_t column) const = 0;
};

// An encoding of one byte a character, every character in the BMP.
class SingleByteCodec : public ViewerCodec {
public:
    void Decode(std::string_view bytes, QString& text, std::vector<std::uint32_t>* unitOfByte) const override;
    [[nodiscard]] std::size_t CharacterStart(std::string_view bytes, std::size_t offset) const override;
    [[nodiscard]] std::uint64_t EndColumn(std::string_view bytes, std::uint64_t column) const override;

protected:
    explicit SingleByteCodec(const std::array<char16_t, 256>& table) : table_(table) {}

private:
    const std::array<char16_t, 256>& table_;
};

class Cp1252Codec final : public SingleByteCodec {
public:
    Cp1252Codec();
};

class Iso8859_15Codec final : public SingleByteCodec {
public:
    Iso8859_15Codec();
};

// A malformed piece shows as one U+FFFD, as DecodeUtf8At cuts it.
class Utf8Codec final : public ViewerCodec {
public:
    void Decode(std::string_view bytes, QString& text, std::vector<std::uint32_t>* unitOfByte) const override;
    [[nodiscard]] std::size_t CharacterStart(std::string_view bytes, std::size_t offset) const override;
    [[nodiscard]] std::uint64_t EndColumn(std::string_view bytes, std::uint64_t column) const override;
};

// The codec of a file's encoding.
[[nodiscard]] std::unique_ptr<const ViewerCodec> CodecFor(TextEncoding encoding);

class ViewerText {
public:
    // An empty text: one empty line.
    ViewerText();
    // Lines end at every CR, LF or CR LF of fileBytes, as in ViewTextSource.
    // progress hears (bytes indexed, all bytes) now and then, and may throw
    // to stop.
    ViewerText(ViewerBytes fileBytes, std::unique_ptr<const ViewerCodec> codec,
               const std::function<void(std::uint64_t, std::uint64_t)>& progress = nullptr);
    ViewerText(std::string fileBytes, std::unique_ptr<const ViewerCodec> codec);

    ViewerText(ViewerText&&) noexcept;
    ViewerText& operator=(ViewerText&&) noexcept;
    ~ViewerText();

    [[nodiscard]] std::string_view FileBytes() const { return bytes_.View(); }
    [[nodiscard]] const ViewerCodec& Codec() const { return *codec_; }

    // At least one line, also for an empty file.
    [[nodiscard]] std::uint64_t LineCount() const { return lines_.size() - 1; }
    [[nodiscard]] std::string_view LineBytes(std::uint64_t line) const;
    [[nodiscard]] std::uint64_t LineLength(std::uint64_t line) const;
    // The view position of the line's first byte.
    [[nodiscard]] std::uint64_t LineStart(std::uint64_t line) const;
    // The offset in T of the line's first byte.
    [[nodiscard]] std::uint64_t LineOffset(std::uint64_t line) const { return lines_[line].viewStart; }
    // The line that holds a view position; the end of a line holds its line end.
    [[nodiscard]] std::uint64_t LineOfPosition(std::uint64_t position) const;
    // The widest line, in columns.
    [[nodiscard]] std::uint64_t MaxColumns() const { return maxColumns_; }

    // The view position where a range of T starting at offset begins. An
    // offset on the LF of a line end begins at that line end.
    [[nodiscard]] std::uint64_t StartPosition(std::uint64_t offset) const;
    // The view position where a range of T ending before offset ends. A
    // range that ends after the CR of a line end takes in that line end.
    [[nodiscard]] std::uint64_t EndPosition(std::uint64_t offset) const;
    // The offset in T of a view position (a line end is its CR).
    [[nodiscard]] std::uint64_t Offset(std::uint64_t position) const;
    // The offset in T of the file's byte at fileOffset (the file's size for
    // its end). The bytes of a line end are its CR and LF in T.
    [[nodiscard]] std::uint64_t OffsetOfByte(std::uint64_t fileOffset) const;
    [[nodiscard]] std::uint64_t DocumentLength() const { return documentLength_; }

    // The characters from one view position to another, lines joined by '\n'.
    [[nodiscard]] QString Text(std::uint64_t from, std::uint64_t to) const;

private:
    struct Line {
        std::uint64_t fileStart;
        std::uint64_t viewStart;  // offset in T
    };

    void IndexLines(const std::function<void(std::uint64_t, std::uint64_t)>& progress);

    ViewerBytes bytes_;
    std::unique_ptr<const ViewerCodec> codec_;
    // One entry per line, then one past the last line: where its line would
    // start in T. An empty text has one empty line.
    std::vector<Line> lines_;
    std::uint64_t documentLength_ = 0;
    std::uint64_t maxColumns_ = 0;
};

}  // namespace veradiroz::ui
