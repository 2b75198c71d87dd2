#pragma once
// tsSMARTdb as an object: the drive database parsed from the stored drivedb.h, loaded lazily,
// re-parsed on demand (after a download), and the lookup of a drive's entry by model and
// firmware.
//
// Concurrency. Rebuilding one dictionary in place with no lock would let a lookup see half a
// database; instead every parse builds a complete new DriveDBSnapshot aside and
// publishes it whole by swapping one pointer. A lookup takes the current snapshot (a
// reference-counted pointer copied under a mutex held for just that copy) and works on it
// alone, so it sees the old database or the new one, never a mixture, and a re-parse never
// waits for lookups. Parses themselves run one at a time; the first lookup of a fresh
// DriveDatabase parses on its own thread, and concurrent first lookups wait for that one parse.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "drivedb/drive_entry.h"
#include "drivedb/drive_lookup.h"
#include "drivedb/drivedb_parser.h"

namespace kelvane::drivedb {

// One parsed database, immutable once built, with what its lookups compute kept for its
// lifetime: each entry's compiled patterns and dictionary, and the answer for each model and
// firmware asked about. A new database (a download) is a new snapshot, so nothing kept here can
// outlive the data it came from. Safe to share between threads.
class DriveDBSnapshot {
  public:
    explicit DriveDBSnapshot(DriveDBContents contents);
    ~DriveDBSnapshot();
    DriveDBSnapshot(const DriveDBSnapshot&) = delete;
    DriveDBSnapshot& operator=(const DriveDBSnapshot&) = delete;

    static std::shared_ptr<const DriveDBSnapshot> fromText(std::string_view drivedbText);
    static std::shared_ptr<const DriveDBSnapshot> fromFile(const std::filesystem::path& path);

    const DriveDBContents& contents() const { return contents_; }
    bool readable() const { return contents_.readable(); }
    // The database dictionary (built on each call).
    Dictionary toDictionary() const;

    // lookupDriveModel:firmwareVersion:, where model and firmware patterns must match the
    // whole string. nullptr when no entry matches.
    const DriveEntry* lookup(const std::optional<std::string_view>& model,
                             const std::optional<std::string_view>& firmware) const;
    // The index of that entry in contents().drives. The answer for a model and firmware is
    // worked out once and then remembered.
    std::optional<std::size_t> lookupIndex(const std::optional<std::string_view>& model,
                                           const std::optional<std::string_view>& firmware) const;

    // The dictionary of entry `index` (< contents().drives.size()), built at its first use and
    // then kept.
    const Dictionary& entryDictionary(std::size_t index) const;

    // Compiles every pattern now instead of at the first lookup that needs it, so that lookups on
    // a database put in place while the agent runs find it ready (the download does this on its
    // own queue before it publishes the new database).
    void precompilePatterns() const;

    // Entry 0, the file's default entry; nullptr when the list is empty (consumers then treat
    // every default as missing).
    const DriveEntry* defaultEntry() const;

  private:
    struct EntryState;
    const EntryState& compiledModel(std::size_t index) const;
    const EntryState& compiledFirmware(std::size_t index) const;
    std::optional<std::size_t> searchIndex(std::string_view model, std::string_view firmware) const;

    DriveDBContents contents_;
    std::unique_ptr<EntryState[]> entries_;  // one per entry, filled in on first use

    // The answers so far, by model and firmware as matched. Bounded, so that a caller asking about
    // endless made-up models cannot grow it without end: a computer has a handful of drives.
    static constexpr std::size_t kMaxRememberedAnswers = 256;
    mutable std::mutex answersMutex_;
    mutable std::map<std::pair<std::string, std::string>, std::optional<std::size_t>> answers_;
};

class DriveDatabase final : public DriveLookup {
  public:
    // dbPath: the stored drivedb.h, where downloads are saved. Until one has been stored, the
    // database is read from `fallback` when given (the copy the system's smartmontools
    // installs). Nothing is read until the first use.
    explicit DriveDatabase(std::filesystem::path dbPath, std::filesystem::path fallback = {});

    const std::filesystem::path& dbPath() const { return dbPath_; }

    // unpackDriveDBFile: reads and parses the file now and publishes the result
    // whole. True when the file was readable as a drive database; otherwise the published
    // database is empty (no "drives") and every lookup finds nothing.
    bool unpackDriveDBFile();

    // Publishes a database parsed elsewhere (a download that was just stored at dbPath).
    void install(std::shared_ptr<const DriveDBSnapshot> snapshot);

    // driveDatabase: the current database, parsing the file first when none has been
    // parsed yet. Never null.
    std::shared_ptr<const DriveDBSnapshot> driveDatabase();

    // Typed lookup: the entry stays valid as long as the returned pointer lives, even across
    // re-parses (it shares ownership of its snapshot).
    std::shared_ptr<const DriveEntry> lookup(const std::optional<std::string_view>& model,
                                             const std::optional<std::string_view>& firmware);
    std::shared_ptr<const DriveEntry> defaultDriveEntry();

    // DriveLookup: the dictionaries are the snapshot's own, shared, and stay valid across
    // re-parses like the typed entries.
    EntryDictionary lookupDriveModel(const std::optional<std::string>& model,
                                     const std::optional<std::string>& firmware) override;
    EntryDictionary defaultEntry() override;

  private:
    std::shared_ptr<const DriveDBSnapshot> current() const;
    void publish(std::shared_ptr<const DriveDBSnapshot> snapshot);

    // The file a parse reads: dbPath once it exists, else the fallback.
    std::filesystem::path readPath() const;

    const std::filesystem::path dbPath_;
    const std::filesystem::path fallback_;
    std::mutex parseMutex_;            // one parse at a time; taken before currentMutex_
    mutable std::mutex currentMutex_;  // guards current_, held only to copy or swap it
    std::shared_ptr<const DriveDBSnapshot> current_;
};

}  // namespace kelvane::drivedb
