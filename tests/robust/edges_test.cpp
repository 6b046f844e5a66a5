// The edges of the safe replace: what a converted file keeps besides its
// text (ACLs, extended attributes, inode flags, group), folders and files
// that forbid the replace, one file reached under several names with
// backups, and other programs swapping folders and pages or writing through
// a shared mapping while a file is converted. Each case either keeps the
// file and its metadata exactly or fails it cleanly; no other file is ever
// written. Cases the file system or the rights here do not allow are
// skipped with a message.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>

#include "engine/reference_walk.h"
#include "engine/test_support.h"
#include "robust/robust_support.h"
#include "files/single_file.h"
#include "veradiroz/entries.h"
#include "veradiroz/file_error.h"
#include "veradiroz/files.h"

extern char** environ;

namespace veradiroz::robust {
namespace {

const std::string kOld =
    "<p>Gr\xF6\xDF"
    "e (c) \xE4</p>\n";
constexpr gid_t kUsers = 100;
constexpr uid_t kOtherUser = 1001;

bool IsRoot() { return ::geteuid() == 0; }

// Runs a tool of the system (setfacl); true when it succeeded.
bool Tool(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

unsigned Flags(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    const bool got = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return got ? static_cast<unsigned>(flags) : 0;
}

bool SetFlags(const fs::path& path, unsigned flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int value = static_cast<int>(flags);
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &value) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return set;
}

bool AddFlags(const fs::path& path, unsigned flags) { return SetFlags(path, Flags(path) | flags); }

// Takes append-only and immutable away again, so that the folder can be
// cleaned up whatever the test did.
struct FlagsCleared {
    std::vector<fs::path> paths;
    ~FlagsCleared() {
        for (const auto& p : paths) {
            SetFlags(p, Flags(p) & ~(FS_APPEND_FL | FS_IMMUTABLE_FL));
        }
    }
};

bool SetAttribute(const fs::path& path, const std::string& name, const std::string& value) {
    return ::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

// Everything of a file's inode that a conversion keeps.
struct Metadata {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::map<std::string, std::string> attributes;  // every namespace this process can read
    unsigned flags = 0;                             // those chattr sets
    friend bool operator==(const Metadata&, const Metadata&) = default;
};

std::ostream& operator<<(std::ostream& out, const Metadata& m) {
    out << std::oct << m.mode << std::dec << " " << m.uid << ":" << m.gid << " flags " << std::hex << m.flags
        << std::dec;
    for (const auto& [name, value] : m.attributes) {
        out << " " << name << "(" << value.size() << " bytes)";
    }
    return out;
}

Metadata MetadataOf(const fs::path& path) {
    Metadata m;
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    m.mode = st.st_mode & 07777;
    m.uid = st.st_uid;
    m.gid = st.st_gid;
    char names[8192];
    const ssize_t size = ::listxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[8192];
        const ssize_t n = ::getxattr(path.c_str(), names + at, value, sizeof value);
        m.attributes[names + at] = n >= 0 ? std::string(value, static_cast<std::size_t>(n)) : "?";
    }
    m.flags = Flags(path) & (FS_NOATIME_FL | FS_NODUMP_FL | FS_COMPR_FL | FS_SYNC_FL | FS_SECRM_FL | FS_UNRM_FL);
    return m;
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// A file capability (cap_net_bind_service, permitted), as setcap writes it.
std::string FileCapability() {
    vfs_cap_data data{};
    data.magic_etc = VFS_CAP_REVISION_2;
    data.data[0].permitted = 1u << CAP_NET_BIND_SERVICE;
    return std::string(reinterpret_cast<const char*>(&data), XATTR_CAPS_SZ_2);
}

struct KeptCase {
    const char* name;
    // Prepares the page (and its folder); false where this system cannot.
    std::function<bool(const fs::path& folder, const fs::path& page)> setUp;
    std::optional<uid_t> asUser = std::nullopt;  // converted by this user (with the group kUsers) instead of root
};

void ExpectKept(const std::vector<KeptCase>& cases) {
    int ran = 0;
    for (const auto& c : cases) {
        ScratchDir dir;
        fs::create_directory(dir / "site");
        fs::permissions(dir / "site", fs::perms::all);
        const fs::path page = dir.Write("site/page.html", kOld);
        fs::permissions(page, fs::perms(0640));
        if (!c.setUp(dir / "site", page)) {
            std::cout << "[ SKIPPED  ] " << c.name << ": not possible on this file system or with these rights\n";
            continue;
        }
        ++ran;
        const Metadata before = MetadataOf(page);
        const auto names = dir.Names();
        const int code = c.asUser ? InChild([&] { return ConvertCode(page); }, c.asUser, {kUsers}) : ConvertCode(page);
        EXPECT_EQ(code, 0) << c.name;
        EXPECT_EQ(ReadAll(page), Converted(kOld)) << c.name;
        Metadata wanted = before;
        if (c.asUser) {
            wanted.uid = *c.asUser;  // only root may give a file away
        }
        EXPECT_EQ(MetadataOf(page), wanted) << c.name;
        EXPECT_EQ(dir.Names(), names) << c.name;
    }
    if (ran == 0) {
        GTEST_SKIP() << "no case could be set up here";
    }
}

TEST(KeptMetadata, AclsAttributesAndFlags) {
    if (!IsRoot()) {
        GTEST_SKIP() << "needs root to set trusted attributes, capabilities and another owner";
    }
    const auto acl = [](const std::string& aclEntry) {
        return [aclEntry](const fs::path&, const fs::path& page) {
            return Tool({"setfacl", "-m", aclEntry, page.string()});
        };
    };
    const std::vector<KeptCase> cases = {
        // The mask (rw) shows as the group bits: without the ACL the owning
        // group would get them.
        {"ACL naming another user, mode 0600", acl("u:65534:rw")},
        {"ACL naming another group", acl("g:100:r")},
        {"no ACL in a folder with a default ACL",
         [](const fs::path& folder, const fs::path&) {
             return Tool({"setfacl", "-d", "-m", "u:65534:rwx,o::r", folder.string()});
         }},
        {"ACL of its own in a folder with a default ACL",
         [](const fs::path& folder, const fs::path& page) {
             return Tool({"setfacl", "-m", "u:65534:r", page.string()}) &&
                    Tool({"setfacl", "-d", "-m", "u:1001:rwx", folder.string()});
         }},
        {"attributes in the user and trusted namespaces",
         [](const fs::path&, const fs::path& page) {
             return SetAttribute(page, "user.origin", "https://example.org/") &&
                    SetAttribute(page, "trusted.note", std::string("\0\1\2", 3));
         }},
        {"security label",
         [](const fs::path&, const fs::path& page) { return SetAttribute(page, "security.veradiroz", "label"); }},
        {"file capability",
         [](const fs::path&, const fs::path& page) {
             fs::permissions(page, fs::perms(0750));
             return SetAttribute(page, "security.capability", FileCapability());
         }},
        {"inode flags (chattr +A +d)",
         [](const fs::path&, const fs::path& page) { return AddFlags(page, FS_NOATIME_FL | FS_NODUMP_FL); }},
        {"owner and group of other users",
         [](const fs::path&, const fs::path& page) { return ::chown(page.c_str(), kOtherUser, kUsers) == 0; }},
    };
    ExpectKept(cases);
}

// Without root the owner becomes the user's, as with `sed -i`; the group is
// kept where the user belongs to it, and the user's own ACLs and
// attributes are kept.
TEST(KeptMetadata, WithoutRoot) {
    if (!IsRoot()) {
        GTEST_SKIP() << "needs root to act as user " << kNobody;
    }
    // The mode after the owner: chown clears the set-group-ID bit.
    const auto owned = [](uid_t uid, gid_t gid, fs::perms mode) {
        return [=](const fs::path&, const fs::path& page) {
            if (::chown(page.c_str(), uid, gid) != 0) {
                return false;
            }
            fs::permissions(page, mode);
            return true;
        };
    };
    const std::vector<KeptCase> cases = {
        {"another user's page of a group the user is in", owned(kOtherUser, kUsers, fs::perms(0660)), kNobody},
        {"the user's page of a group the user is in", owned(kNobody, kUsers, fs::perms(02640)), kNobody},
        {"the user's page with an ACL and an attribute in a folder with a default ACL",
         [](const fs::path& folder, const fs::path& page) {
             return ::chown(page.c_str(), kNobody, kNobody) == 0 &&
                    Tool({"setfacl", "-m", "u:1001:r", page.string()}) && SetAttribute(page, "user.origin", "mirror") &&
                    Tool({"setfacl", "-d", "-m", "u:1001:rwx", folder.string()});
         },
         kNobody},
    };
    ExpectKept(cases);
}

// Where the copy cannot keep the page's owner or group, the rights the page
// gave them go to nobody else: the set-ID bits go, and the group bits (with
// an ACL, its mask) go where the group is not the page's.
TEST(KeptMetadata, RightsNeverWidenWithoutRoot) {
    if (!IsRoot()) {
        GTEST_SKIP() << "needs root to act as user " << kNobody;
    }
    struct Case {
        const char* name;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        const char* acl;    // set on the page when not null
        gid_t folderGroup;  // the folder is set-group-ID of this group when not 0
        mode_t wantedMode;  // the page's mode bits afterwards
        gid_t wantedGid;
    };
    const Case cases[] = {
        {"another user's set-user-ID page", kOtherUser, kUsers, 04777, nullptr, 0, 0777, kUsers},
        {"another user's set-group-ID page of the user's group", kOtherUser, kUsers, 02775, nullptr, 0, 0775, kUsers},
        {"the user's own set-group-ID page of a group the user is in", kNobody, kUsers, 02775, nullptr, 0, 02775,
         kUsers},
        {"a page of a group the user is not in", kOtherUser, kOtherUser, 0666, nullptr, 0, 0606, kNobody},
        {"a page with an ACL in a set-group-ID folder of the user's group", kOtherUser, kOtherUser, 0660, "u:65534:rw",
         kUsers, 0600, kUsers},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        if (c.folderGroup != 0) {
            ASSERT_EQ(::chown(dir.Path().c_str(), 0, c.folderGroup), 0) << c.name;
            fs::permissions(dir.Path(), fs::perms(02777));
        } else {
            fs::permissions(dir.Path(), fs::perms(0777));
        }
        const fs::path page = dir.Write("page.html", kOld);
        ASSERT_EQ(::chown(page.c_str(), c.uid, c.gid), 0) << c.name;
        ASSERT_EQ(::chmod(page.c_str(), c.mode), 0) << c.name;
        if (c.acl != nullptr && !Tool({"setfacl", "-m", c.acl, page.string()})) {
            GTEST_SKIP() << "no ACLs here";
        }
        EXPECT_EQ(InChild([&] { return ConvertCode(page); }, kNobody, {kUsers}), 0) << c.name;
        EXPECT_EQ(ReadAll(page), Converted(kOld)) << c.name;
        const Metadata after = MetadataOf(page);
        EXPECT_EQ(after.uid, kNobody) << c.name;
        EXPECT_EQ(after.gid, c.wantedGid) << c.name;
        EXPECT_EQ(after.mode & 07777, c.wantedMode) << c.name;
    }
}

// An ACL or a security label that cannot be kept fails the file: a copy
// without it could be open to more. An attribute only privilege may set is
// dropped where it cannot be set.
TEST(KeptMetadata, WhatCannotBeKept) {
    if (!IsRoot()) {
        GTEST_SKIP() << "needs root to set trusted attributes";
    }
    struct Case {
        const char* name;
        std::string attribute;
        std::string value;
        std::string failure;  // of fsetxattr
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"ACL on a copy that cannot take it", kAccessAcl, "", "errno=95", 1},
        {"ACL failing with an I/O error", kAccessAcl, "", "errno=5", 1},
        {"security label refused", "security.veradiroz", "label", "errno=1", 1},
        {"user attribute refused", "user.origin", "x", "errno=1", 1},
        {"trusted attribute without the privilege", "trusted.note", "x", "errno=1", 0},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const fs::path page = dir.Write("page.html", kOld);
        fs::permissions(page, fs::perms(0600));
        const bool set = c.attribute == kAccessAcl ? Tool({"setfacl", "-m", "u:65534:rw", page.string()})
                                                   : SetAttribute(page, c.attribute, c.value);
        if (!set) {
            std::cout << "[ SKIPPED  ] " << c.name << ": cannot set " << c.attribute << " here\n";
            continue;
        }
        const Metadata before = MetadataOf(page);
        const CliResult r =
            RunCli(Shimmed({"convert", "--defaults", page.string()}, ShimEnv("fsetxattr", 1, c.failure)));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.err;
        EXPECT_EQ(ReadAll(page), c.exitCode == 0 ? Converted(kOld) : kOld) << c.name;
        Metadata wanted = before;
        if (c.exitCode == 0) {
            wanted.attributes.erase(c.attribute);
        }
        EXPECT_EQ(MetadataOf(page), wanted) << c.name;
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"page.html"}) << c.name;
    }
}

// Append-only and immutable folders and files cannot be replaced; that is
// found before anything is written, so nothing is left behind (in an
// append-only folder a left copy could not even be removed).
TEST(RefusedBeforeWriting, AppendOnlyAndImmutable) {
    struct Case {
        const char* name;
        std::string flagged;  // "" for the folder
        unsigned flag;
        std::string page;
        int exitCode;
    };
    const std::string plain = "<p>nichts zu ersetzen</p>\n";
    const std::vector<Case> cases = {
        {"append-only folder", "", FS_APPEND_FL, kOld, 1},
        {"immutable folder", "", FS_IMMUTABLE_FL, kOld, 1},
        {"append-only page", "page.html", FS_APPEND_FL, kOld, 1},
        {"immutable page", "page.html", FS_IMMUTABLE_FL, kOld, 1},
        {"append-only folder, nothing to replace", "", FS_APPEND_FL, plain, 0},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        fs::create_directory(dir / "site");
        const fs::path page = dir.Write("site/page.html", c.page);
        const fs::path flagged = dir / "site" / c.flagged;
        FlagsCleared cleared{{flagged}};
        if (!AddFlags(flagged, c.flag)) {
            std::cout << "[ SKIPPED  ] " << c.name << ": chattr not possible here (needs root and ext4, xfs, btrfs)\n";
            continue;
        }
        const CliResult r = RunCli(Plain({"convert", "--defaults", page.string()}));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r.err, c.exitCode == 0 ? "" : "veradiroz-cli: " + page.string() + ": " + kDenied) << c.name;
        EXPECT_EQ(ReadAll(page), c.page) << c.name;
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"site", "site/page.html"})) << c.name;
    }
}

// "Tom & Jerry" with "&-->&amp;": a second pass would write "&amp;amp;",
// and its backup would replace the first one's, losing the original.
TEST(EachFileOnce, ABackupNeverLosesAnOriginal) {
    const std::string tom = "Tom & Jerry";
    const std::string tomConverted = "Tom &amp; Jerry";
    const std::string skipped =
        ", \xC3\xBC"
        "bersprungen.\n";
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;  // a value "->X" makes a link to X, "/" a folder
        std::vector<std::string> args;
        int exitCode;
        std::string err;  // names relative to the folder; "" for none
        std::map<std::string, std::string> after;
    };
    const std::vector<Case> cases = {
        {"a link beside it",
         {{"home.html", tom}, {"index.html", "->home.html"}},
         {"home.html", "index.html"},
         0,
         "index.html: dieselbe Datei wie home.html" + skipped,
         {{"home.html", tomConverted}, {"home.html.bak", tom}, {"index.html", "->home.html"}}},
        {"the link first",
         {{"home.html", tom}, {"index.html", "->home.html"}},
         {"index.html", "home.html"},
         0,
         "home.html: dieselbe Datei wie index.html" + skipped,
         {{"home.html", tomConverted}, {"home.html.bak", tom}, {"index.html", "->home.html"}}},
        {"the same name twice",
         {{"home.html", tom}},
         {"home.html", "home.html"},
         0,
         "home.html: dieselbe Datei wie home.html" + skipped,
         {{"home.html", tomConverted}, {"home.html.bak", tom}}},
        {"a listed page where its backup would go",
         {{"home.html", tom}, {"home.html.bak", "Old & older"}},
         {"home.html", "home.html.bak"},
         1,
         "home.html: ",
         {{"home.html", tom}, {"home.html.bak", "Old & older"}}},
        {"a page with nothing to replace where a later page's backup would go",
         {{"x.html", tom}, {"x.html.bak", "plain"}},
         {"x.html.bak", "x.html"},
         1,
         "x.html: ",
         {{"x.html", tom}, {"x.html.bak", "plain"}}},
        {"a folder where its backup would go",
         {{"home.html", tom}, {"home.html.bak", "/"}},
         {"home.html"},
         1,
         "home.html: Dateizugriff verweigert.\n",
         {{"home.html", tom}, {"home.html.bak", "/"}}},
        {"an older backup not listed is replaced",
         {{"home.html", tom}, {"home.html.bak", "older"}},
         {"home.html"},
         0,
         "",
         {{"home.html", tomConverted}, {"home.html.bak", tom}}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        for (const auto& [name, bytes] : c.files) {
            if (bytes.starts_with("->")) {
                fs::create_symlink(bytes.substr(2), dir / name);
            } else if (bytes == "/") {
                fs::create_directory(dir / name);
            } else {
                dir.Write(name, bytes);
            }
        }
        std::vector<std::string> args = {"convert", "--entry", "&-->&amp;", "--backup", ".bak"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun run = Plain(args);
        run.cwd = dir.Path();
        const CliResult r = RunCli(run);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(r.err, c.err.empty() ? "" : "veradiroz-cli: " + c.err) << c.name;
        } else {
            EXPECT_TRUE(r.err.starts_with("veradiroz-cli: " + c.err)) << c.name << ": " << r.err;
        }
        std::map<std::string, std::string> now;
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            const fs::path& p = entry.path();
            now[p.filename().string()] = fs::is_symlink(p)     ? "->" + fs::read_symlink(p).string()
                                         : fs::is_directory(p) ? "/"
                                                               : ReadAll(p);
        }
        EXPECT_EQ(now, c.after) << c.name;
    }
}

// A backup this run made, named later (in a later batch, which few
// descriptors force here), holds an original: it is passed over, never
// converted or replaced.
TEST(EachFileOnce, ABackupMadeEarlierInTheRunIsPassedOver) {
    ScratchDir dir;
    std::vector<std::string> paths;
    for (const char* name : {"home.html", "other.html", "third.html"}) {
        paths.push_back(dir.Write(name, "Tom & Jerry").string());
    }
    paths.push_back(paths.front() + ".bak");
    const int code = InChild([&] {
        const rlimit limit{32, 32};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return 200;
        }
        std::vector<std::string> same;
        ConvertControl control;
        control.backupSuffix = ".bak";
        control.onSameFile = [&](const std::string& path, const std::string&) { same.push_back(path); };
        try {
            (void)ConvertFiles(paths, MatchRules(std::vector<std::string>{"&-->&amp;"}, false), control);
        } catch (const FileError& e) {
            return 100 + e.Code() % 100;
        }
        return same == std::vector<std::string>{paths.back()} ? 0 : 201;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadAll(paths[0]), "Tom &amp; Jerry\r\n");
    EXPECT_EQ(ReadAll(paths.back()), "Tom & Jerry");
}

// Another program swaps the page's folder (or the page) for a link to a
// decoy while the file is converted, paused at the chosen call. The
// conversion works in the folder it opened: the decoy is never written.
TEST(Anchored, FolderOrPageSwappedMeanwhile) {
    enum class Swap { Folder, Page };
    enum class Outcome { Refused, Converted };
    struct Case {
        const char* name;
        Swap swap;
        std::string call;  // paused right before its first call
        long at;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        // The final check sees the path lead elsewhere.
        {"folder swapped before the final check", Swap::Folder, "stat", 1, Outcome::Refused},
        {"page swapped before the final check", Swap::Page, "stat", 1, Outcome::Refused},
        // After the check, the rename still happens in the folder that was
        // read, wherever it is now; a link put in the page's place in that
        // instant is replaced (the moment the README names).
        {"folder swapped between the final check and the rename", Swap::Folder, "rename", 1, Outcome::Converted},
        {"page swapped between the final check and the rename", Swap::Page, "rename", 1, Outcome::Converted},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        fs::create_directory(dir / "site");
        fs::create_directory(dir / "decoy");
        const fs::path page = dir.Write("site/page.html", kOld);
        dir.Write("decoy/page.html", kOld);
        PausedRun run({"convert", "--defaults", page.string()}, c.call, c.at);
        ASSERT_TRUE(run.WaitForPause()) << c.name;
        fs::path moved;
        if (c.swap == Swap::Folder) {
            moved = dir / "site.moved/page.html";
            fs::rename(dir / "site", dir / "site.moved");
            fs::create_symlink("decoy", dir / "site");
        } else {
            moved = dir / "site/page.moved";
            fs::rename(page, moved);
            fs::create_symlink("../decoy/page.html", page);
        }
        const CliResult r = run.Finish();
        if (c.outcome == Outcome::Refused) {
            EXPECT_EQ(r.exitCode, 1) << c.name;
            EXPECT_EQ(r.err, "veradiroz-cli: " + page.string() + ": " + kDenied) << c.name;
        } else {
            EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        }
        const bool converted = c.outcome == Outcome::Converted;
        if (c.swap == Swap::Folder) {
            EXPECT_EQ(ReadAll(moved), converted ? Converted(kOld) : kOld) << c.name;
            EXPECT_TRUE(fs::is_symlink(dir / "site")) << c.name;
        } else {
            EXPECT_EQ(ReadAll(moved), kOld) << c.name;
            EXPECT_EQ(fs::is_symlink(page), !converted) << c.name;
            if (converted) {
                EXPECT_EQ(ReadAll(page), Converted(kOld)) << c.name;
            }
        }
        EXPECT_EQ(ReadAll(dir / "decoy/page.html"), kOld) << c.name << ": the decoy must never be written";
        EXPECT_EQ(dir.Leftovers(), std::vector<std::string>{}) << c.name;
    }
}

// A page swapped for a link before it is opened is a link by then: it is
// converted through, as any link, and stays a link.
TEST(Anchored, PageSwappedForALinkBeforeItIsOpened) {
    ScratchDir dir;
    const fs::path page = dir.Write("page.html", kOld);
    dir.Write("target.html", kOld);
    // The first open is the folder's, the second the page's.
    PausedRun run({"convert", "--defaults", page.string()}, "open", 2);
    ASSERT_TRUE(run.WaitForPause());
    fs::rename(page, dir / "page.moved");
    fs::create_symlink("target.html", page);
    const CliResult r = run.Finish();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(page));
    EXPECT_EQ(ReadAll(dir / "target.html"), Converted(kOld));
    EXPECT_EQ(ReadAll(dir / "page.moved"), kOld);
    EXPECT_EQ(dir.Leftovers(), std::vector<std::string>{});
}

// A program that writes twice to the same page of the file through a
// shared mapping changes neither size nor time with its second write. The
// conversion sees that someone holds the file open for writing (a mapping
// does, also once its descriptor is closed) and starts the writeback of the
// file's dirty pages before reading, so that write faults and dates the
// file, and the final check sees it. A start of writeback can pass a page
// over (one already being written back, which a store made dirty again):
// the pages still dirty are then written back and waited for, and a file
// whose pages stay dirty is left alone, as one being written right now.
TEST(Anchored, WriterThroughASharedMapping) {
    struct Case {
        const char* name;
        bool descriptorClosed;
        const char* ignoredWriteback;  // sync_file_range calls that do nothing
        bool converts;                 // reads the file and gets as far as the final check
    };
    const Case cases[] = {
        {"the writer keeps its descriptor", false, nullptr, true},
        {"only the mapping is left", true, nullptr, true},
        {"the first start of writeback writes nothing", false, "sync_file_range:1", true},
        {"the first start of writeback writes nothing, only the mapping left", true, "sync_file_range:1", true},
        {"nothing is ever written back", false, "sync_file_range", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        struct statfs fs {};
        if (::statfs(dir.Path().c_str(), &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC)) {
            GTEST_SKIP() << "a memory file system writes nothing back: such writes go unseen there (see README)";
        }
        const fs::path page = dir.Write("page.html", kOld);
        int fd = ::open(page.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto* mapped = static_cast<char*>(::mmap(nullptr, kOld.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        ASSERT_NE(mapped, MAP_FAILED);
        mapped[0] = '[';  // the page is dirty and writable in this mapping now
        // Dated back, so that a new date cannot fall in the same clock tick.
        const timespec old[2] = {{946684800, 0}, {946684800, 0}};
        ASSERT_EQ(::futimens(fd, old), 0);
        if (c.descriptorClosed) {
            ::close(fd);
            fd = -1;
        }

        std::map<std::string, std::string> shim;
        if (c.ignoredWriteback != nullptr) {
            shim["VERADIROZ_FAULT_IGNORE"] = c.ignoredWriteback;
        }
        PausedRun run({"convert", "--defaults", page.string()}, "stat", 1, shim);
        const bool paused = run.WaitForPause();
        if (c.converts) {
            EXPECT_TRUE(paused);
        }
        mapped[kOld.size() - 2] = ']';  // the second write to that page
        const CliResult r = run.Finish();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "veradiroz-cli: " + page.string() + ": " + kDenied);
        std::string edited = kOld;
        edited.front() = '[';
        edited[kOld.size() - 2] = ']';
        EXPECT_EQ(ReadAll(page), edited) << "both edits must be kept";
        ::munmap(mapped, kOld.size());
        if (fd >= 0) {
            ::close(fd);
        }
        EXPECT_EQ(dir.Leftovers(), std::vector<std::string>{});
    }
}

// Where no one has the file open for writing, a read lease held while the
// file's state is taken stands in for the writeback. A program that opens
// the file for writing in that instant waits for the lease's release, and
// the kernel tells the conversion with a signal that must not end it.
TEST(Anchored, AWriterOpeningWhileTheFileIsOpenedWaitsAndEndsNothing) {
    ScratchDir dir;
    const fs::path page = dir.Write("page.html", kOld);
    struct stat st {};
    ASSERT_EQ(::stat(page.c_str(), &st), 0);
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    const auto leaseIs = [&](const char* state) {
        std::istringstream locks(ReadAll("/proc/locks"));
        for (std::string line; std::getline(locks, line);) {
            if (line.find("LEASE") != std::string::npos && line.find(state) != std::string::npos &&
                line.find(inode) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    // The first fstat is the folder's, the second the page's.
    PausedRun run({"convert", "--defaults", page.string()}, "fstat", 2);
    ASSERT_TRUE(run.WaitForPause());
    if (!leaseIs("ACTIVE")) {
        static_cast<void>(run.Finish());
        GTEST_SKIP() << "no lease was taken here (no right to one, or leases are off)";
    }
    std::atomic<int> opened{-2};
    std::thread writer([&] { opened = ::open(page.c_str(), O_WRONLY | O_CLOEXEC); });
    for (int tries = 0; tries < 6000 && opened == -2 && !leaseIs("BREAKING"); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const CliResult r = run.Finish();
    writer.join();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GE(opened.load(), 0);
    if (opened >= 0) {
        ::close(opened);
    }
    EXPECT_EQ(ReadAll(page), Converted(kOld));
    EXPECT_EQ(dir.Leftovers(), std::vector<std::string>{});
}

// /dev/stdin on a file deleted meanwhile: the link in /proc reads
// "page.html (deleted)", which may name another file.
TEST(Anchored, APathToADeletedFileIsRefused) {
    ScratchDir dir;
    const fs::path page = dir.Write("page.html", kOld);
    const fs::path decoy = dir.Write("page.html (deleted)", kOld);
    const int code = InChild([&] {
        const int fd = ::open(page.c_str(), O_RDONLY);
        if (fd < 0 || ::dup2(fd, 0) != 0 || ::unlink(page.c_str()) != 0) {
            return 200;
        }
        return ConvertCode("/dev/stdin");
    });
    EXPECT_EQ(code, 2);
    EXPECT_EQ(ReadAll(decoy), kOld);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"page.html (deleted)"});

    // Through /dev/stdin a file that still has its name is converted in its
    // folder, and the name stays a file.
    const int converted = InChild([&] {
        const int fd = ::open(decoy.c_str(), O_RDONLY);
        return fd < 0 || ::dup2(fd, 0) != 0 ? 200 : ConvertCode("/dev/stdin");
    });
    EXPECT_EQ(converted, 0);
    EXPECT_EQ(ReadAll(decoy), Converted(kOld));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"page.html (deleted)"});
}

// A working folder deeper than PATH_MAX has no path the system can take,
// but its files can be converted by names relative to it.
TEST(Anchored, WorkingFolderDeeperThanPathMax) {
    ScratchDir dir;
    const std::string level(200, 'd');
    const int depth = PATH_MAX / static_cast<int>(level.size()) + 2;
    const int code = InChild([&] {
        if (::chdir(dir.Path().c_str()) != 0) {
            return 200;
        }
        for (int i = 0; i < depth; ++i) {
            if (::mkdir(level.c_str(), 0700) != 0 || ::chdir(level.c_str()) != 0) {
                return 201;
            }
        }
        WriteAll("page.html", kOld);
        fs::create_symlink("page.html", "link.html");
        if (ConvertCode("page.html") != 0 || ConvertCode("link.html") != 0) {
            return 202;
        }
        // Converted twice (two runs), so the second run found nothing more.
        return ReadAll("page.html") == Converted(kOld) && fs::is_symlink("link.html") ? 0 : 203;
    });
    EXPECT_EQ(code, 0);
    // Cleaned up from the bottom, by relative names.
    InChild([&] {
        if (::chdir(dir.Path().c_str()) != 0) {
            return 1;
        }
        for (int i = 0; i < depth && ::chdir(level.c_str()) == 0; ++i) {
        }
        ::unlink("page.html");
        ::unlink("link.html");
        for (int i = 0; i < depth && ::chdir("..") == 0; ++i) {
            ::rmdir(level.c_str());
        }
        return 0;
    });
}

}  // namespace
}  // namespace veradiroz::robust
