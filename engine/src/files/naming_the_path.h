// The one place where a file operation's fault learns the path it concerns.
#pragma once

#include <string>

#include "veradiroz/file_error.h"

namespace veradiroz::files {

// Runs fn; a FileError it raises names path, unless it names one already.
template <typename Fn>
auto NamingThePath(const std::string& path, Fn&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (FileError& e) {
        if (e.Path().empty()) {
            e.WithPath(path);
        }
        throw;
    }
}

}  // namespace veradiroz::files
