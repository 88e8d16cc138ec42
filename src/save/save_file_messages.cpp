// The failure report's messages for the file system's conditions.
#include "save/save_file.hpp"

namespace save {

namespace {

using plat::FileError;
namespace msg = con::msg;

struct ConditionMessage {
    FileError error;
    con::RunError open; // opening and creating
    con::RunError read;
    con::RunError write; // writing, making durable, closing
};

// Not listed: a refusal of the access or the transfer, "Path/File access error".
constexpr ConditionMessage MessageTable[] = {
    // a folder on the way is missing (the name itself missing is created instead)
    {FileError::NotFound, msg::PathNotFound, msg::PathFileAccessError, msg::PathFileAccessError},
    {FileError::PathNotFound, msg::PathNotFound, msg::PathFileAccessError,
     msg::PathFileAccessError},
    // too long to be looked up at all
    {FileError::BadName, msg::BadFileName, msg::PathFileAccessError, msg::PathFileAccessError},
    {FileError::WriteProtected, msg::PermissionDenied, msg::PermissionDenied,
     msg::PermissionDenied},
    // refused at opening like any refused access; on a write, a file that forbids writing
    {FileError::NotPermitted, msg::PathFileAccessError, msg::PathFileAccessError,
     msg::PermissionDenied},
    {FileError::Conflict, msg::PermissionDenied, msg::PermissionDenied, msg::PermissionDenied},
    // no room: the folder takes no further entry when creating; the medium is full on a write
    {FileError::MediumFull, msg::TooManyFiles, msg::DiskFull, msg::DiskFull},
    {FileError::NothingStored, msg::DiskFull, msg::DiskFull, msg::DiskFull},
    {FileError::DirectoryFull, msg::TooManyFiles, msg::TooManyFiles, msg::TooManyFiles},
    {FileError::TooLarge, msg::PathFileAccessError, msg::PathFileAccessError, msg::DiskFull},
    // the medium and the device
    {FileError::NotReady, msg::DiskNotReady, msg::DiskNotReady, msg::DiskNotReady},
    {FileError::MediaError, msg::DiskMediaError, msg::DiskMediaError, msg::DiskMediaError},
    {FileError::WriteFault, msg::DeviceFault, msg::DeviceFault, msg::DeviceFault},
    {FileError::OutOfPaper, msg::OutOfPaper, msg::OutOfPaper, msg::OutOfPaper},
    {FileError::DeviceUnavailable, msg::DeviceUnavailable, msg::DeviceUnavailable,
     msg::DeviceUnavailable},
    {FileError::DeviceTimeout, msg::DeviceTimeout, msg::DeviceTimeout, msg::DeviceTimeout},
    {FileError::DeviceError, msg::DeviceIOError, msg::DeviceIOError, msg::DeviceIOError},
    {FileError::OutOfMemory, msg::OutOfMemory, msg::OutOfMemory, msg::OutOfMemory},
};

} // namespace

con::RunError message_for(FileOp op, FileError e) {
    for (const auto& row : MessageTable) {
        if (row.error != e) continue;
        switch (op) {
        case FileOp::Open:
        case FileOp::Create: return row.open;
        case FileOp::Read: return row.read;
        case FileOp::Write:
        case FileOp::Close:
        case FileOp::Sync: return row.write;
        }
    }
    return msg::PathFileAccessError;
}

} // namespace save
