// The least a crash-safe replace of many files must do, as the floor that
// `veradiroz-cli convert` is timed against: each file's bytes copied
// unchanged into a new file beside it, one flush of the file system
// (syncfs), the renames over the originals, then one flush of each folder.
// No check, no metadata, no conversion.
//
//   replace_floor FILE...
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "replace_floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

void Copy(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        Fail(from);
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        Fail(to);
    }
    static char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            Fail(from);
        }
        if (got == 0) {
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                Fail(to);
            }
            done += put;
        }
    }
    ::close(in);
    if (::close(out) != 0) {
        Fail(to);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty()) {
        std::fprintf(stderr, "usage: replace_floor FILE...\n");
        return 2;
    }
    std::vector<std::string> copies;
    for (const std::string& file : files) {
        copies.push_back(FolderOf(file) + ".floor-" + std::to_string(copies.size()));
        Copy(file, copies.back());
    }
    const int any = ::open(FolderOf(files.front()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (any < 0 || ::syncfs(any) != 0) {
        Fail("syncfs");
    }
    ::close(any);
    std::set<std::string> folders;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (::rename(copies[i].c_str(), files[i].c_str()) != 0) {
            Fail(files[i]);
        }
        folders.insert(FolderOf(files[i]));
    }
    for (const std::string& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            Fail(folder);
        }
        ::close(fd);
    }
    return 0;
}
