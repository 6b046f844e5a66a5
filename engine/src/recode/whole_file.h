// A file open for reading, whole in memory, for the move to UTF-8, which
// needs every byte of a page before it writes the first.
//
//   const recode::WholeFile whole(file.fd.Get(), file.st);
//   Work(whole.Bytes());
//   whole.ThrowIfCutShort();   // FileFault::ChangedMeanwhile
//
// A short file is read into memory of the heap. A long one is mapped from
// the page cache instead: fresh memory for 100 MiB costs the kernel more to
// clear than the reading itself, and a mapping clears nothing. Another
// program that cuts the file short while it is mapped would end the process
// (SIGBUS); here the lost pages read as zeros instead, and ThrowIfCutShort
// reports it once the bytes have been used.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace veradiroz::recode {

class WholeFile {
public:
    // Files from this size on are mapped.
    static constexpr std::size_t kMapFrom = std::size_t{2} << 20;

    // st: the file's status when it was opened.
    WholeFile(int fd, const struct stat& st);
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    ~WholeFile();

    [[nodiscard]] std::string_view Bytes() const { return {data_, size_}; }
    // Whether the bytes are a mapping of the file (false: a copy).
    [[nodiscard]] bool Mapped() const { return guard_ >= 0; }
    // Whether the file was cut short under the mapping, so that Bytes()
    // holds zeros where it had bytes.
    [[nodiscard]] bool CutShort() const;
    void ThrowIfCutShort() const;

private:
    bool Map(int fd, std::size_t size);
    void Read(int fd, std::size_t expected);

    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mappedSize_ = 0;
    int guard_ = -1;  // the slot that guards the mapping
    std::unique_ptr<char[]> copy_;
};

}  // namespace veradiroz::recode
