/*
 * Decodes the device self-test log into a SelfTestState. The header's first byte tells whether a
 * test is running and which one, and the second byte gives its progress. The result table after
 * the 4-byte header is walked entry by entry, skipping slots never filled. testName, resultName
 * and isFailure turn the 4-bit codes into the texts and the failure flag stored with each result.
 */
#include "driveaccess/nvme/nvme_selftest_log.h"

#include "driveaccess/nvme/nvme_bytes.h"

namespace kelvane::driveaccess {

namespace {

using nvme_bytes::hexText;
using nvme_bytes::le64;

// Log layout: a 4-byte header, then 20 result entries of 28 bytes each.
constexpr std::size_t kHeaderSize = 4, kResultSize = 28, kResultCount = 20;
// A result nibble of 0xF marks a slot that holds no test.
constexpr unsigned kUnusedEntry = 0xF;
// Bit of entry byte 2 that says the failing LBA field holds a value.
constexpr std::uint8_t kFailingLbaValid = 0x02;

std::string testName(unsigned code) {
    switch (code) {
        case 0x1:
            return "Short";
        case 0x2:
            return "Extended";
        case 0xE:
            return "Vendor specific";
        default:
            // A code with no name keeps its value in the text, written as one hex digit after 0x.
            return "Reserved (0x" + hexText(code, 1) + ")";
    }
}

std::string resultName(unsigned result) {
    static constexpr const char* kNames[] = {
        "Completed without error",         "Aborted by a Device Self-test command",
        "Aborted by a controller reset",   "Aborted: a namespace was removed",
        "Aborted by a Format NVM command", "Fatal or unknown error",
        "Completed with a failed segment", "Completed with failed segments",
        "Aborted for an unknown reason",   "Aborted by a sanitize operation"};
    // Results 0 to 9 index the table. Results 10 to 15 fall through to the reserved text with
    // their hex value.
    return result < std::size(kNames) ? kNames[result] : "Reserved (0x" + hexText(result, 1) + ")";
}

// Results 5 to 7: the test itself found a fault; the others ended for another reason.
bool isFailure(unsigned result) {
    return result >= 5 && result <= 7;
}

}  // namespace

SelfTestState nvmeSelfTestState(std::span<const std::uint8_t> log) {
    SelfTestState state;
    // A log too short for the header returns the default state, with no results.
    if (log.size() < kHeaderSize) return state;
    const unsigned operation = log[0] & 0x0Fu;
    state.running = operation != 0;
    if (state.running) {
        state.runningTest = testName(operation);
        // Progress is the low 7 bits of byte 1, and it is read only while a test runs.
        state.percentDone = log[1] & 0x7Fu;
    }
    // The loop stops at 20 entries or at the first entry not wholly inside the buffer. Example: a
    // 100-byte buffer yields entries 0 to 2, since 4 + 3*28 = 88 fits and 4 + 4*28 = 116 does not.
    for (std::size_t i = 0; i < kResultCount && kHeaderSize + (i + 1) * kResultSize <= log.size(); ++i) {
        const auto entry = log.subspan(kHeaderSize + i * kResultSize, kResultSize);
        const unsigned result = entry[0] & 0x0Fu, code = entry[0] >> 4;
        // No test has code 0: an all-zero entry is one a controller never wrote.
        if (result == kUnusedEntry || code == 0) continue;
        SelfTestResult shown{testName(code), resultName(result), isFailure(result), le64(entry, 4),
                             std::nullopt};
        // The failing LBA at bytes 16-23 is kept only when the valid bit is set; otherwise it
        // stays nullopt.
        if (entry[2] & kFailingLbaValid) shown.failingLba = le64(entry, 16);
        state.results.push_back(std::move(shown));
    }
    return state;
}

}  // namespace kelvane::driveaccess
