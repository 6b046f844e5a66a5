// What an UndoRecord keeps of one file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "files/batch.h"
#include "files/descriptors.h"
#include "veradiroz/files.h"

namespace veradiroz {

struct UndoRecord::Kept {
    std::string given;             // the path as the run was given it
    files::Fd original;            // the old inode, open for reading
    std::string bytes;             // its bytes instead, where no descriptor could be kept
    struct stat originalState {};  // owner and mode to restore
    struct stat left {};           // the file as the run left it
    std::uint64_t leftHash = 0;
    // The old inode right after it was replaced, and the hash of its
    // bytes then: what undo may write back. A program writing through
    // another name of it (a hard link) changes these.
    struct stat keptState {};
    std::uint64_t keptHash = 0;
    // The old inode was written after the run read it and before it was
    // kept: undo leaves the file alone, as one another program changed.
    bool unlikeRead = false;
};

namespace files {

// Takes over the original of a finished row. A file already in the record
// (converted again under any path) keeps its first original.
void Keep(std::vector<UndoRecord::Kept>& files, PendingFile& row);

// Called by Keep once the row's file is replaced, before its old inode is
// looked at: a test writes there through another name, as another program
// could at that moment. Null otherwise.
inline void (*beforeKeeping)(const PendingFile& row) = nullptr;

}  // namespace files

}  // namespace veradiroz
