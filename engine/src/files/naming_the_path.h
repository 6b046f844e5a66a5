// The one place where a file operation's fault learns the path it concerns.
#pragma once

#include <cerrno>
#include <new>
#include <string>

#include "veradiroz/file_error.h"

namespace veradiroz::files {

// The fault names path, unless it names one already: the deepest step that
// knows which file it was at says so first.
inline void NameIfUnnamed(FileError& e, const std::string& path) {
    if (e.Path().empty()) {
        e.WithPath(path);
    }
}

// Runs fn; a FileError it raises names path (NameIfUnnamed), and so does
// running out of memory for it.
template <typename Fn>
auto NamingThePath(const std::string& path, Fn&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (FileError& e) {
        NameIfUnnamed(e, path);
        throw;
    } catch (const std::bad_alloc&) {
        throw FileError(FileFault::OutOfMemory, ENOMEM).WithPath(path);
    }
}

}  // namespace veradiroz::files
