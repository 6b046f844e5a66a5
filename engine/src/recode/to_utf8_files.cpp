#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "files/batch.h"
#include "files/descriptors.h"
#include "files/naming_the_path.h"
#include "files/run_producers.h"
#include "recode/to_utf8.h"
#include "veradiroz/file_error.h"
#include "veradiroz/to_utf8.h"

namespace veradiroz {

namespace {

// Memory for a whole file. A long page gets pages of 2 MiB where the
// system gives them: reading 100 MiB into pages of 4 KiB spends more time
// on the 25,600 faults than on the copy.
class PageMemory {
public:
    explicit PageMemory(std::size_t size) : size_(size) {
        if (size >= kHuge) {
            size_ = (size + kHuge - 1) / kHuge * kHuge;
            void* at = ::mmap(nullptr, size_ + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (at == MAP_FAILED) {
                throw std::bad_alloc();
            }
            // Aligned to 2 MiB, the unused ends given back.
            auto* const base = static_cast<char*>(at);
            auto* const aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(base) + kHuge - 1) &
                                                          ~std::uintptr_t{kHuge - 1});
            if (aligned > base) {
                ::munmap(base, static_cast<std::size_t>(aligned - base));
            }
            ::munmap(aligned + size_, static_cast<std::size_t>(base + kHuge - aligned));
            static_cast<void>(::madvise(aligned, size_, MADV_HUGEPAGE));
            mapped_ = aligned;
        } else {
            small_.reset(new char[size]);
        }
    }
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;
    ~PageMemory() {
        if (mapped_ != nullptr) {
            ::munmap(mapped_, size_);
        }
    }
    [[nodiscard]] char* Data() const { return mapped_ != nullptr ? mapped_ : small_.get(); }
    // The room it has, at least what was asked for.
    [[nodiscard]] std::size_t Size() const { return size_; }

private:
    static constexpr std::size_t kHuge = std::size_t{2} << 20;
    std::size_t size_;
    char* mapped_ = nullptr;
    std::unique_ptr<char[]> small_;
};

// The whole file open at fd, read into memory left uninitialised: a page is
// moved in memory, and clearing 100 MiB first would cost as much as reading.
class WholeFile {
public:
    WholeFile(int fd, const struct stat& st) {
        const std::size_t expected = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
        // The byte past the size it had tells whether it grew: a file read
        // whole is not copied again.
        bytes_ = std::make_unique<PageMemory>(expected + 1);
        while (true) {
            if (size_ == bytes_->Size()) {
                // Grown since it was looked at: room for more.
                auto more = std::make_unique<PageMemory>(size_ * 2 + (64 << 10));
                std::memcpy(more->Data(), bytes_->Data(), size_);
                bytes_ = std::move(more);
            }
            const ssize_t n = ::pread(fd, bytes_->Data() + size_, bytes_->Size() - size_, static_cast<off_t>(size_));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw FileError::FromErrno(errno);
            }
            if (n == 0) {
                break;
            }
            size_ += static_cast<std::size_t>(n);
        }
    }
    [[nodiscard]] std::string_view Bytes() const { return {bytes_->Data(), size_}; }

private:
    std::unique_ptr<PageMemory> bytes_;
    std::size_t size_ = 0;
};

}  // namespace

Utf8Findings FileUtf8Runs(const std::string& path, EncodingChoice choice) {
    return files::NamingThePath(path, [&] {
        files::OpenedFile file = files::OpenForReading(path, files::Missing::Raise);
        return FindUtf8Runs(WholeFile(file.fd.Get(), file.st).Bytes(), choice, ReadAsXmlByName(path));
    });
}

Utf8Count CountToUtf8(const std::string& path, const Utf8Job& job) {
    Utf8Count counted;
    if (path.empty()) {
        return counted;
    }
    files::NamingThePath(path, [&] {
        files::OpenedFile file = files::OpenForReading(path, files::Missing::Absent);
        if (!file.fd.Valid()) {
            return;
        }
        const WholeFile whole(file.fd.Get(), file.st);
        const std::string_view bytes = whole.Bytes();
        const bool xml = ReadAsXmlByName(path);
        try {
            Utf8Text moved;
            recode::MoveToUtf8(bytes, job, xml, moved, nullptr, [](std::string_view) {});
            counted.places = moved.placeCount;
            counted.changed = moved.changed;
            counted.encoding = moved.encoding;
            counted.findings = moved.findings;
        } catch (const FileError&) {
            counted.encoding = DecideEncodingOf(bytes, job.encoding, xml);
            counted.findings = FindUtf8Runs(bytes, job.encoding, xml);
            if (counted.encoding->Supported() && !counted.findings.Mixed()) {
                throw;
            }
        }
    });
    return counted;
}

ConvertSummary ToUtf8Files(std::span<const std::string> paths, const Utf8Job& job, const ConvertControl& control,
                           const std::function<void(const std::string& path)>& onSendsNonAscii) {
    std::string current;
    const auto producer = [&](bool xml) -> files::Producer {
        return [&job, &current, &onSendsNonAscii, xml](const files::OpenedFile& file, files::FdSink& sink) {
            files::Produced produced;
            const WholeFile whole(file.fd.Get(), file.st);
            Utf8Text moved;
            recode::MoveToUtf8(whole.Bytes(), job, xml, moved, nullptr,
                               [&sink](std::string_view piece) { sink.Write(piece.data(), piece.size()); });
            if (!moved.changed) {
                produced.leaveAlone = true;
                return produced;
            }
            produced.places = moved.placeCount;
            if (moved.sendsNonAscii && onSendsNonAscii) {
                onSendsNonAscii(current);
            }
            return produced;
        };
    };
    const files::Producer html = producer(false);
    const files::Producer xml = producer(true);
    return files::RunProducers(paths, control, [&](const std::string& path) -> const files::Producer& {
        current = path;
        return ReadAsXmlByName(path) ? xml : html;
    });
}

}  // namespace veradiroz
