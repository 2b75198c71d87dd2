#include "drivedb/drive_database.h"

#include <algorithm>
#include <atomic>

#include "drivedb/literal_prefixes.h"
#include "eventlog/ts_log.h"
#include "foundation/text/regex.h"

namespace kelvane::drivedb {

// ---- DriveDBSnapshot ----------------------------------------------------------------------

// What one entry keeps once computed. Both patterns are compiled once, on their first use,
// instead of anew at every lookup: compiling a pattern is deterministic, so keeping it for the
// life of the snapshot gives the same results. The dictionary is built once, when it is first
// asked for. std::call_once makes each first use safe when several lookups reach the entry at
// the same time, and a compiled Regex may be used from any number of threads.
struct DriveDBSnapshot::EntryState {
    // What every model the entry's pattern matches begins with (one of them); empty when the
    // pattern does not tell. Worked out with the snapshot: cheap, and never changes.
    std::vector<std::string> modelPrefixes;
    mutable std::once_flag modelOnce;
    mutable std::once_flag firmwareOnce;
    mutable std::once_flag dictionaryOnce;
    mutable text::Regex model;
    mutable text::Regex firmware;
    mutable Dictionary dictionary;
    mutable std::atomic_flag overLimitLogged;  // set once the event log named this entry
};

namespace {

// Whether an entry's pattern matches the whole text. The database is a file any user can
// replace, so a pattern may be built to backtrack for days; past the match bound it counts as
// no match, and the event log names the entry once, so its author can find it.
bool patternMatches(const text::Regex& pattern, const text::RegexSubject& subject, const DriveEntry& entry,
                    std::atomic_flag& logged) {
    const auto outcome = pattern.wholeMatchOutcome(subject);
    if (outcome == text::RegexOutcome::OverLimit && !logged.test_and_set())
        tsLog::entry("DB pattern \"" + pattern.pattern() + "\" of the entry \"" + entry.modelFamily +
                     "\" gave up on \"" + subject.utf8() +
                     "\" (too much backtracking); the entry is passed over");
    return outcome == text::RegexOutcome::Match;
}

// True when there are no prefixes to demand, or the text begins with one of them.
bool beginsWithAny(std::string_view text, const std::vector<std::string>& prefixes) {
    if (prefixes.empty()) return true;
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& prefix) { return text.starts_with(prefix); });
}

}  // namespace

DriveDBSnapshot::DriveDBSnapshot(DriveDBContents contents)
    : contents_(std::move(contents)), entries_(std::make_unique<EntryState[]>(contents_.drives.size())) {
    for (std::size_t i = 0; i < contents_.drives.size(); ++i)
        entries_[i].modelPrefixes = literalPrefixes(contents_.drives[i].model);
}

DriveDBSnapshot::~DriveDBSnapshot() = default;

std::shared_ptr<const DriveDBSnapshot> DriveDBSnapshot::fromText(std::string_view drivedbText) {
    return std::make_shared<const DriveDBSnapshot>(parseDriveDBText(drivedbText));
}

std::shared_ptr<const DriveDBSnapshot> DriveDBSnapshot::fromFile(const std::filesystem::path& path) {
    return std::make_shared<const DriveDBSnapshot>(readDriveDBFile(path));
}

Dictionary DriveDBSnapshot::toDictionary() const {
    return contents_.toDictionary();
}

const DriveDBSnapshot::EntryState& DriveDBSnapshot::compiledModel(std::size_t index) const {
    const EntryState& state = entries_[index];
    std::call_once(state.modelOnce, [&] { state.model = text::Regex(contents_.drives[index].model); });
    return state;
}

const DriveDBSnapshot::EntryState& DriveDBSnapshot::compiledFirmware(std::size_t index) const {
    const EntryState& state = entries_[index];
    std::call_once(state.firmwareOnce,
                   [&] { state.firmware = text::Regex(contents_.drives[index].firmware); });
    return state;
}

const Dictionary& DriveDBSnapshot::entryDictionary(std::size_t index) const {
    const EntryState& state = entries_[index];
    std::call_once(state.dictionaryOnce, [&] { state.dictionary = contents_.drives[index].toDictionary(); });
    return state.dictionary;
}

std::optional<std::size_t> DriveDBSnapshot::lookupIndex(
    const std::optional<std::string_view>& model, const std::optional<std::string_view>& firmware) const {
    // A missing model is matched as "", a missing or empty firmware as " ".
    std::pair<std::string, std::string> asked(
        model.value_or(std::string_view()),
        (!firmware || firmware->empty()) ? std::string_view(" ") : *firmware);
    {
        std::lock_guard lock(answersMutex_);
        if (auto known = answers_.find(asked); known != answers_.end()) return known->second;
    }
    // Searched unlocked: two threads asking the same new question both search, and find the same.
    const auto index = searchIndex(asked.first, asked.second);
    std::lock_guard lock(answersMutex_);
    if (answers_.size() >= kMaxRememberedAnswers) answers_.clear();
    answers_.emplace(std::move(asked), index);
    return index;
}

std::optional<std::size_t> DriveDBSnapshot::searchIndex(std::string_view model,
                                                        std::string_view firmware) const {
    const text::RegexSubject modelText(model);
    std::optional<text::RegexSubject> firmwareText;  // converted once, when an entry needs it

    const auto& drives = contents_.drives;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const DriveEntry& entry = drives[i];
        // A model that does not begin as the pattern demands cannot match it: the entry is passed
        // over without compiling its pattern, as most entries are for any one model.
        if (!beginsWithAny(model, entries_[i].modelPrefixes)) continue;
        const EntryState& state = compiledModel(i);
        // A pattern matches the whole string, as drivedb.h defines its patterns ("The
        // regular expressions for drive model and firmware must match the full string").
        // Searching for a part would let a short pattern claim other models: the alternative
        // "T60" of the "Silicon Motion based SSDs" pattern is found inside the Seagate hard disk
        // "ST6000NM0024-1HT17Z", which an earlier entry in the file would thereby take from its
        // own Seagate family; and "ST3000DM001" would match
        // "ST3000DM001-1ER166". The default entry's "-" patterns select it only for the model
        // and firmware "-". A pattern that does not compile matches nothing, so its entry is
        // passed over.
        if (!patternMatches(state.model, modelText, entry, state.overLimitLogged)) continue;
        // An empty firmware field (stored as ".") places no condition on the firmware; any
        // other firmware pattern must match the whole firmware string.
        if (entry.firmwareFieldEmpty) return i;
        const text::Regex& firmwarePattern = compiledFirmware(i).firmware;
        if (!firmwareText) firmwareText.emplace(firmware);
        if (patternMatches(firmwarePattern, *firmwareText, entry, state.overLimitLogged)) return i;
    }
    return std::nullopt;
}

void DriveDBSnapshot::precompilePatterns() const {
    for (std::size_t i = 0; i < contents_.drives.size(); ++i) {
        compiledModel(i);
        if (!contents_.drives[i].firmwareFieldEmpty) compiledFirmware(i);
    }
}

const DriveEntry* DriveDBSnapshot::lookup(const std::optional<std::string_view>& model,
                                          const std::optional<std::string_view>& firmware) const {
    const auto index = lookupIndex(model, firmware);
    return index ? &contents_.drives[*index] : nullptr;
}

const DriveEntry* DriveDBSnapshot::defaultEntry() const {
    return contents_.drives.empty() ? nullptr : &contents_.drives.front();
}

// ---- DriveDatabase ------------------------------------------------------------------------

DriveDatabase::DriveDatabase(std::filesystem::path dbPath, std::filesystem::path fallback)
    : dbPath_(std::move(dbPath)), fallback_(std::move(fallback)) {}

std::filesystem::path DriveDatabase::readPath() const {
    std::error_code ec;
    if (fallback_.empty() || std::filesystem::exists(dbPath_, ec)) return dbPath_;
    return fallback_;
}

void DriveDatabase::install(std::shared_ptr<const DriveDBSnapshot> snapshot) {
    std::lock_guard parsing(parseMutex_);
    publish(std::move(snapshot));
}

std::shared_ptr<const DriveDBSnapshot> DriveDatabase::current() const {
    std::lock_guard lock(currentMutex_);
    return current_;
}

void DriveDatabase::publish(std::shared_ptr<const DriveDBSnapshot> snapshot) {
    std::shared_ptr<const DriveDBSnapshot> previous;
    {
        std::lock_guard lock(currentMutex_);
        previous = std::exchange(current_, std::move(snapshot));
    }
    // `previous` is released here, outside the lock; lookups still holding it keep it alive.
}

bool DriveDatabase::unpackDriveDBFile() {
    std::lock_guard parsing(parseMutex_);
    auto snapshot = DriveDBSnapshot::fromFile(readPath());  // built aside
    const bool readable = snapshot->readable();
    publish(std::move(snapshot));
    return readable;
}

std::shared_ptr<const DriveDBSnapshot> DriveDatabase::driveDatabase() {
    if (auto snapshot = current()) return snapshot;
    std::lock_guard parsing(parseMutex_);
    if (auto snapshot = current()) return snapshot;  // another thread parsed meanwhile
    auto snapshot = DriveDBSnapshot::fromFile(readPath());
    publish(snapshot);
    return snapshot;
}

std::shared_ptr<const DriveEntry> DriveDatabase::lookup(const std::optional<std::string_view>& model,
                                                        const std::optional<std::string_view>& firmware) {
    auto snapshot = driveDatabase();
    const DriveEntry* entry = snapshot->lookup(model, firmware);
    if (!entry) return nullptr;
    return std::shared_ptr<const DriveEntry>(std::move(snapshot), entry);
}

std::shared_ptr<const DriveEntry> DriveDatabase::defaultDriveEntry() {
    auto snapshot = driveDatabase();
    const DriveEntry* entry = snapshot->defaultEntry();
    if (!entry) return nullptr;
    return std::shared_ptr<const DriveEntry>(std::move(snapshot), entry);
}

EntryDictionary DriveDatabase::lookupDriveModel(const std::optional<std::string>& model,
                                                const std::optional<std::string>& firmware) {
    auto snapshot = driveDatabase();
    const auto index = snapshot->lookupIndex(model, firmware);
    if (!index) return nullptr;
    const Dictionary& dictionary = snapshot->entryDictionary(*index);
    return EntryDictionary(std::move(snapshot), &dictionary);
}

EntryDictionary DriveDatabase::defaultEntry() {
    auto snapshot = driveDatabase();
    if (snapshot->contents().drives.empty()) return nullptr;
    const Dictionary& dictionary = snapshot->entryDictionary(0);
    return EntryDictionary(std::move(snapshot), &dictionary);
}

}  // namespace kelvane::drivedb
