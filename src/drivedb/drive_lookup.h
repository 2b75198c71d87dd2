#pragma once
// What the drive readers need of the drive database: the entry for a model and firmware, and
// the default entry (entry 0) whose presets apply where a drive's own entry has none.
// Entries are dictionaries with the keys "modelfamily", "model", "firmware", "warning",
// "attributes", "attribDict", "firmwarebug", "firmwarebugDescription".
// The implementation is DriveDatabase (drivedb/drive_database.h), made with the path of the
// drivedb.h to read; it is safe to use from any thread.

#include <memory>
#include <optional>
#include <string>

#include "foundation/value.h"

namespace kelvane::drivedb {

// An entry dictionary, shared and immutable: a drive read every few minutes gets the same
// dictionary again instead of a copy of it.
using EntryDictionary = std::shared_ptr<const Dictionary>;

class DriveLookup {
  public:
    virtual ~DriveLookup() = default;
    // nullopt model or firmware: the caller has none. Null result: no entry matched.
    virtual EntryDictionary lookupDriveModel(const std::optional<std::string>& model,
                                             const std::optional<std::string>& firmware) = 0;
    // Null when no database could be loaded, or when it holds no entry at all.
    virtual EntryDictionary defaultEntry() = 0;
};

}  // namespace kelvane::drivedb
