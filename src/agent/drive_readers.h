#pragma once
// The agent's drive readers: one NVMe reader, one ATA reader and one drive database for the
// life of the process, shared by every drive, and the record builder that uses them.

#include "agent/app_delegate.h"

namespace kelvane::agent {

// Creates the readers (owned by the returned function) and returns the record builder.
AppDelegate::InfoDrive makeDriveReaders(AppDelegate& app);

}  // namespace kelvane::agent
