// A file's bytes for the viewer, read once into memory of their own.
//
// A large file goes into anonymous memory mapped with huge pages where the
// system offers them, straight from the file: no copy through a buffer, and
// a few faults for a file of hundreds of megabytes rather than one a page.
// A mapping of the file itself would cost nothing to read, but another
// program shortening the file would then kill the viewer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veradiroz::ui {

class ViewerBytes {
public:
    ViewerBytes() = default;
    explicit ViewerBytes(std::string bytes) : string_(std::move(bytes)) {}
    ViewerBytes(ViewerBytes&& other) noexcept;
    ViewerBytes& operator=(ViewerBytes&& other) noexcept;
    ViewerBytes(const ViewerBytes&) = delete;
    ViewerBytes& operator=(const ViewerBytes&) = delete;
    ~ViewerBytes();

    // The whole file, or nothing when no file exists at path (a folder is
    // no file). Anything that exists but is no regular file, and every
    // failure to read, raises FileError; no memory raises std::bad_alloc.
    // progress hears (bytes read, file size) as the reading goes on; when it
    // answers false, the reading stops and nothing is returned.
    using Progress = std::function<bool(std::uint64_t, std::uint64_t)>;
    [[nodiscard]] static std::optional<ViewerBytes> ReadFile(const std::string& path,
                                                             const Progress& progress = nullptr);

    [[nodiscard]] std::string_view View() const {
        return mapped_ != nullptr ? std::string_view(mapped_, size_) : std::string_view(string_);
    }

private:
    void Release() noexcept;

    std::string string_;
    char* mapped_ = nullptr;
    std::size_t mappedSize_ = 0;
    std::size_t size_ = 0;
};

}  // namespace veradiroz::ui
