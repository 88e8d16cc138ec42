// Shared by the save data's own sources (the file's names, opening, byte access; the slot
// layout): the run state of save::Session and the failure messages for the file system's
// conditions. Not for other callers.
#pragma once

#include <cstdint>
#include <string>

#include "console/failure.hpp"
#include "platform/platform.hpp"
#include "save/save_file.hpp"

namespace save::detail {

// The one open save file.
struct SaveFileState {
    plat::FileHandle handle;
    bool device = false; // a character device: bytes in sequence, positions ignored
    // Why reading and writing was refused at opening, else None.
    plat::FileError write_refusal = plat::FileError::None;
    plat::FileAccess access = plat::FileAccess::ReadWrite;
    // The name it was opened by and the file that was then (not kept for a device): an edit
    // goes into it only while the name still leads there.
    std::string path;
    plat::FileId id;
};

// The save data's whole run state, which save::Session owns.
struct SaveState {
    SaveFileState file;
    // The chosen slot's SlotBase, added to every slot-relative position.
    std::int16_t slot_base = 0;
    // Called before the program first waits for another holder's lock.
    void (*lock_wait_notice)() = nullptr;
};

// The session in use.
SaveState& state();
inline SaveFileState& file_state() {
    return state().file;
}

inline plat::Files& files() {
    return *plat::current().files;
}

// Both separate the parts of a typed name, whatever the platform's own separator is.
inline bool is_separator(char c) {
    return c == '/' || c == '\\';
}

inline char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Forgets the file, then closes it: it counts as closed from here on, whatever the system
// answers.
plat::FileStatus forget_and_close();

// The message for a failed write or sync.
con::RunError write_failure(plat::FileError e);

} // namespace save::detail
