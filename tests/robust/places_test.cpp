// Where a file lives and who may touch it: permissions (as an unprivileged
// user, since root ignores them), what a conversion must keep, names that
// the conversion must not confuse, and paths that are no regular files.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "engine/reference_walk.h"
#include "engine/test_support.h"
#include "robust/robust_support.h"
#include "veradiroz/entries.h"
#include "veradiroz/file_error.h"
#include "files/single_file.h"
#include "veradiroz/files.h"

namespace veradiroz::robust {
namespace {

const std::string kOld =
    "<p>Gr\xF6\xDF"
    "e (c) \xE4</p>\n";

void Chown(const fs::path& path, uid_t uid, gid_t gid) { ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path; }

struct stat Stat(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

bool IsRoot() { return ::geteuid() == 0; }

TEST(Permissions, AnUnprivilegedUserGetsAFileErrorAndNothingChanges) {
    if (!IsRoot()) {
        GTEST_SKIP() << "needs root to act as user " << kNobody;
    }
    struct Case {
        const char* name;
        std::string folder;
        fs::perms folderMode;
        uid_t fileOwner;
        fs::perms fileMode;
        int code;
    };
    const std::vector<Case> cases = {
        {"a file of the user's in a folder the user may write", "open", fs::perms(0777), kNobody, fs::perms(0644), 0},
        {"a folder the user may not write", "closed", fs::perms(0755), kNobody, fs::perms(0666), 5},
        {"a file the user may not read", "open", fs::perms(0777), 0, fs::perms(0622), 5},
        {"a file the user may not write", "open", fs::perms(0777), 0, fs::perms(0644), 5},
        // /tmp's own kind: all may write the folder and the file, but only
        // the owner may replace the file.
        {"another user's file in a sticky folder", "sticky", fs::perms(01777), 0, fs::perms(0666), 5},
    };
    // With a backup too: a refused file gets none, and no link to it may
    // stay behind under another name.
    for (const bool backup : {false, true}) {
        for (const auto& c : cases) {
            const std::string name = std::string(c.name) + (backup ? ", with a backup" : "");
            ScratchDir dir;
            fs::create_directory(dir / c.folder);
            const fs::path file = dir.Write(c.folder + "/page.html", kOld);
            Chown(file, c.fileOwner, c.fileOwner);
            fs::permissions(file, c.fileMode);
            fs::permissions(dir / c.folder, c.folderMode);
            auto names = dir.Names();
            const int code = InChild(
                [&] {
                    ConvertControl control;
                    control.backupSuffix = backup ? ".bak" : "";
                    const std::string path = file.string();
                    const ConvertSummary done = ConvertFiles(std::span(&path, 1), Defaults(), control);
                    return done.failures.empty() ? 0 : done.failures.front().Code();
                },
                kNobody);
            EXPECT_EQ(code, c.code) << name;
            EXPECT_EQ(ReadAll(file), c.code == 0 ? Converted(kOld) : kOld) << name;
            EXPECT_EQ(fs::status(file).permissions(), c.fileMode) << name;
            EXPECT_EQ(Stat(file).st_uid, c.fileOwner) << name;
            if (backup && c.code == 0) {
                names.push_back(c.folder + "/page.html.bak");
                std::sort(names.begin(), names.end());
            }
            EXPECT_EQ(dir.Names(), names) << name;
        }
    }
}

TEST(Permissions, CountingAFileTheUserMayNotReadIsAFileError) {
    if (!IsRoot()) {
        GTEST_SKIP() << "needs root to act as user " << kNobody;
    }
    ScratchDir dir;
    const fs::path file = dir.Write("secret.html", kOld);
    fs::permissions(file, fs::perms(0600));
    const int code = InChild(
        [&] {
            try {
                return static_cast<int>(CountMatches(file.string(), Defaults()));
            } catch (const FileError& e) {
                return 100 + e.Code();
            }
        },
        kNobody);
    EXPECT_EQ(code, 105);
}

TEST(Kept, PermissionBitsOwnerAndGroup) {
    struct Case {
        fs::perms mode;
        uid_t uid;
        gid_t gid;
    };
    const std::vector<Case> cases = {
        {fs::perms(0600), 0, 0},        {fs::perms(0755), 0, 0},          {fs::perms(0444), 0, 0},
        {fs::perms(02755), 0, 0},       {fs::perms(04755), 0, 0},         {fs::perms(0640), kNobody, kNobody},
        {fs::perms(02775), 1234, 5678}, {fs::perms(06750), kNobody, 100},
    };
    for (const auto& c : cases) {
        const std::string name = "mode " + std::to_string(static_cast<unsigned>(c.mode)) + " owner " +
                                 std::to_string(c.uid) + ":" + std::to_string(c.gid);
        if ((c.uid != 0 || c.gid != 0) && !IsRoot()) {
            continue;
        }
        ScratchDir dir;
        const fs::path file = dir.Write("page.html", kOld);
        if (IsRoot()) {
            Chown(file, c.uid, c.gid);
        }
        fs::permissions(file, c.mode);  // after chown, which clears the set-id bits
        EXPECT_EQ(ConvertCode(file), 0) << name;
        EXPECT_EQ(ReadAll(file), Converted(kOld)) << name;
        const struct stat st = Stat(file);
        EXPECT_EQ(st.st_mode & 07777, static_cast<unsigned>(c.mode)) << name;
        if (IsRoot()) {
            EXPECT_EQ(st.st_uid, c.uid) << name;
            EXPECT_EQ(st.st_gid, c.gid) << name;
        }
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"page.html"}) << name;
    }
}

TEST(Kept, LinksAreConvertedThroughAndStayLinks) {
    ScratchDir dir;
    fs::create_directories(dir / "site/de");
    const fs::path page = dir.Write("site/de/page.html", kOld);
    struct Link {
        std::string name;
        std::string target;
    };
    const std::vector<Link> links = {
        {"relative.html", "site/de/page.html"},
        {"site/up.html", "../site/./de/page.html"},
        {"absolute.html", page.string()},
        {"chain.html", "relative.html"},
    };
    for (const auto& l : links) {
        fs::create_symlink(l.target, dir / l.name);
    }
    for (const auto& l : links) {
        WriteAll(page, kOld);
        EXPECT_EQ(ConvertCode(dir / l.name), 0) << l.name;
        EXPECT_EQ(ReadAll(page), Converted(kOld)) << l.name;
        for (const auto& other : links) {
            EXPECT_TRUE(fs::is_symlink(dir / other.name)) << other.name << " after converting " << l.name;
            EXPECT_EQ(fs::read_symlink(dir / other.name).string(), other.target) << other.name;
        }
        EXPECT_EQ(dir.Leftovers(), std::vector<std::string>{}) << l.name;
    }
}

// The conversion never uses a fixed name in the current folder: a user's
// own TEMP.HTML there is neither overwritten nor taken for scratch space,
// and converting it by that name converts it like any file.
TEST(Names, AUsersTempHtmlInTheCurrentFolder) {
    ScratchDir dir;
    const std::string temp =
        "<p>Meine Seite \xFC"
        "ber Tempor\xE4res</p>\r\n";
    dir.Write("TEMP.HTML", temp);
    dir.Write("index.html", kOld);
    fs::create_directory(dir / "sub");
    dir.Write("sub/TEMP.HTML", kOld);

    CliRun run = Plain({"convert", "--defaults", "index.html", "sub/TEMP.HTML"});
    run.cwd = dir.Path();
    CliResult r = RunCli(run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(dir / "TEMP.HTML"), temp);
    EXPECT_EQ(ReadAll(dir / "index.html"), Converted(kOld));
    EXPECT_EQ(ReadAll(dir / "sub/TEMP.HTML"), Converted(kOld));

    run.args = {"convert", "--defaults", "TEMP.HTML", "index.html"};
    r = RunCli(run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(dir / "TEMP.HTML"), Converted(temp));
    EXPECT_EQ(ReadAll(dir / "index.html"), Converted(kOld));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"TEMP.HTML", "index.html", "sub", "sub/TEMP.HTML"}));
}

// A temporary file in the current folder would have to be copied, not
// renamed, onto another filesystem; the conversion works in the target's
// own folder wherever the current folder is.
TEST(Names, TargetOnAnotherFilesystemThanTheCurrentFolder) {
    if (!fs::is_directory("/dev/shm") || ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no writable /dev/shm here";
    }
    ScratchDir shm("/dev/shm");
    ScratchDir tmp;
    ASSERT_NE(Stat(shm.Path()).st_dev, Stat(tmp.Path()).st_dev)
        << "/dev/shm and the temporary folder share a filesystem";
    struct Case {
        const ScratchDir& files;
        const ScratchDir& cwd;
    };
    for (const Case c : {Case{shm, tmp}, Case{tmp, shm}}) {
        const fs::path page = c.files.Write("page.html", kOld);
        CliRun run = Plain({"convert", "--defaults", page.string()});
        run.cwd = c.cwd.Path();
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.exitCode, 0) << page << ": " << r.err;
        EXPECT_EQ(ReadAll(page), Converted(kOld)) << page;
        EXPECT_EQ(c.files.Names(), std::vector<std::string>{"page.html"});
        EXPECT_EQ(c.cwd.Names(), std::vector<std::string>{}) << "nothing may be left in the current folder";
        fs::remove(page);
    }
}

// Old sites written on Windows have Latin-1 file names, which are no valid
// UTF-8. Such a name is a name like any other: it is converted, counted and
// printed as it is, and the file whose name looks the same in UTF-8 is not
// touched.
TEST(Names, FileNameThatIsNotUtf8) {
    ScratchDir dir;
    const fs::path latin1 = dir.Write("caf\xE9.html", kOld);
    const fs::path utf8 = dir.Write("caf\xC3\xA9.html", "<p>\xE4</p>");
    CliResult r = RunCli(Plain({"count", "--defaults", latin1.string(), utf8.string()}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "4\t" + latin1.string() + "\n1\t" + utf8.string() + "\n");
    r = RunCli(Plain({"matches", "--defaults", latin1.string()}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "5=1\n6=1\n9=3\n13=1\n");
    r = RunCli(Plain({"convert", "--defaults", latin1.string()}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(latin1), Converted(kOld));
    EXPECT_EQ(ReadAll(utf8), "<p>\xE4</p>");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"caf\xC3\xA9.html", "caf\xE9.html"}));
}

// Paths that exist but are no regular files end at once with a file error:
// nothing may wait on a FIFO or read a device without end.
TEST(NonFiles, RefusedAtOnceWithoutHanging) {
    ScratchDir dir;
    fs::create_directory(dir / "folder");
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const fs::path busyFifo = dir / "busy-fifo";
    ASSERT_EQ(::mkfifo(busyFifo.c_str(), 0666), 0);
    // A writer that never writes: a blocking read would wait for ever.
    const int writer = ::open(busyFifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const fs::path socket = dir / "socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket.string().size(), sizeof address.sun_path);
    socket.string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const fs::path loop = dir / "loop.html";
    fs::create_symlink("loop.html", loop);
    const std::string missingLine =
        "FEHLER: \"Datei kann nicht ge\xC3\xB6"
        "ffnet werden.\"\n";
    struct Case {
        std::string command;
        std::string path;
        int exitCode;
        std::string out;
        std::string err;
    };
    // A file error's line names the file.
    // Words that say what the path is, not a permission problem.
    const auto denied = [](const fs::path& path) {
        return "veradiroz-cli: " + path.string() + ": Keine regul\xC3\xA4re Datei.\n";
    };
    const auto looped = [](const fs::path& path) {
        return "veradiroz-cli: " + path.string() + ": Zu viele symbolische Links.\n";
    };
    const auto folder = [](const fs::path& path) {
        return "veradiroz-cli: " + path.string() + ": Ist ein Ordner (mit -r durchsuchen).\n";
    };
    const std::vector<Case> cases = {
        {"convert", (dir / "folder").string(), 1, "", folder(dir / "folder")},
        {"convert", (dir / "folder/").string(), 1, "", folder(dir / "folder/")},
        {"convert", (dir / "fifo/").string(), 1, "",
         "veradiroz-cli: " + (dir / "fifo/").string() + ": Ung\xC3\xBCltiger Dateiname.\n"},
        {"convert", fifo.string(), 1, "", denied(fifo)},
        {"convert", busyFifo.string(), 1, "", denied(busyFifo)},
        {"convert", "/dev/zero", 1, "", denied("/dev/zero")},
        {"count", fifo.string(), 1, "", denied(fifo)},
        {"count", busyFifo.string(), 1, "", denied(busyFifo)},
        {"count", "/dev/zero", 1, "", denied("/dev/zero")},
        {"count", (dir / "folder").string(), 1, "", folder(dir / "folder")},
        {"matches", fifo.string(), 1, "", denied(fifo)},
        {"matches", busyFifo.string(), 1, "", denied(busyFifo)},
        {"matches", "/dev/zero", 1, "", denied("/dev/zero")},
        {"matches", (dir / "folder").string(), 1, "", missingLine},
        {"convert", socket.string(), 1, "", denied(socket)},
        {"count", socket.string(), 1, "", denied(socket)},
        {"matches", socket.string(), 1, "", denied(socket)},
        {"convert", loop.string(), 1, "", looped(loop)},
        {"count", loop.string(), 1, "", looped(loop)},
    };
    for (const auto& c : cases) {
        CliRun run = Plain({c.command, "--defaults", c.path});
        run.timeout = std::chrono::seconds(20);
        const CliResult r = RunCli(run);
        const std::string name = c.command + " " + c.path;
        EXPECT_FALSE(r.timedOut) << name;
        EXPECT_EQ(r.exitCode, c.exitCode) << name;
        EXPECT_EQ(r.out, c.out) << name;
        EXPECT_EQ(r.err, c.err) << name;
    }
    ::close(writer);
    ::close(listener);
    fs::remove(socket);
    fs::remove(loop);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"busy-fifo", "fifo", "folder"}));
}

}  // namespace
}  // namespace veradiroz::robust
