#pragma once
// The two SMART readers as drive information gathering uses them: the NVMe reader and the
// ATA reader, each answering the drive's SMART data dictionary (empty when it has nothing).
// Of that dictionary only "Drive Type" and "vsaDict" are used here. Implementations must
// allow calls from several threads at once: arrivals (main thread) and the logging timer
// (drive queue) build records concurrently.

#include <string>

#include "foundation/value.h"

namespace kelvane::agent {

class SmartReaders {
  public:
    virtual ~SmartReaders() = default;
    // `readNVMe_bsd:` with the whole disk's BSD name.
    virtual Dictionary readNVMe(const std::string& bsd) = 0;
    // `readSATAbsd:model:fw:` with the model and firmware as they stand in the record.
    virtual Dictionary readSATA(const std::string& bsd, const std::string& model, const std::string& fw) = 0;
};

}  // namespace kelvane::agent
