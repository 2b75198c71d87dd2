/*
 * Fakes for the SCSI and NVMe admin layers used by Linux tests. ScriptedScsi optionally logs each
 * CDB with its buffer size and timeout, then answers from its queue, then from fallback, and
 * otherwise with a default outcome. It copies the scripted data into the caller's buffer. The free
 * functions build fixed- and descriptor-format sense data and wrap them in a status 0x02 outcome,
 * for use as scripted answers. ScriptedNvme logs each identify and log-page request, fills the
 * buffer with one byte on success, and records self-test codes.
 */
#pragma once
// Scripted SCSI and NVMe devices: every command is recorded, every answer comes from the test.

#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "platform/linux/nvme_admin.h"
#include "platform/linux/scsi_transport.h"

namespace kelvane::platform::linux_::testing {

struct SentCommand {
    std::vector<std::uint8_t> cdb;
    std::size_t dataLength = 0;
    std::chrono::milliseconds timeout{0};
};

struct ScriptedAnswer {
    ScsiOutcome outcome;
    std::vector<std::uint8_t> data;  // copied into the data-in buffer
};

// Answers from a queue; when it runs dry, from `fallback` (GOOD, no data, by default).
class ScriptedScsi : public ScsiTransport {
  public:
    // Optional log; when null, commands are not recorded.
    std::vector<SentCommand>* sent = nullptr;
    std::deque<ScriptedAnswer> answers;
    std::function<ScriptedAnswer(const std::vector<std::uint8_t>& cdb)> fallback;

    ScsiOutcome execute(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn,
                        std::chrono::milliseconds timeout) override {
        // The CDB is copied because the span only refers to the caller's buffer.
        std::vector<std::uint8_t> bytes(cdb.begin(), cdb.end());
        if (sent) sent->push_back({bytes, dataIn.size(), timeout});
        ScriptedAnswer answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        } else if (fallback) {
            answer = fallback(bytes);
        }
        // Data longer than the buffer is cut off; shorter data leaves the rest of the buffer as
        // the caller had it.
        auto n = std::min(answer.data.size(), dataIn.size());
        if (n) std::memcpy(dataIn.data(), answer.data.data(), n);
        // Only a fully clean outcome gets a computed residual: for example a 512-byte buffer with
        // 36 scripted bytes gives residual 476. A scripted error, status or residual is returned
        // unchanged.
        if (answer.outcome.error == 0 && answer.outcome.status == 0 && answer.outcome.residual == 0) {
            answer.outcome.residual = static_cast<std::uint32_t>(dataIn.size() - n);
        }
        return answer.outcome;
    }
};

// Descriptor-format sense with an ATA Status Return descriptor, as libata builds it.
inline std::vector<std::uint8_t> ataReturnSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                                                std::uint8_t error, std::uint8_t status, std::uint8_t lbaMid,
                                                std::uint8_t lbaHigh) {
    // An 8-byte header plus one 14-byte descriptor; sense[7] and d[1] are the header's and
    // descriptor's additional lengths (14 and 12).
    std::vector<std::uint8_t> sense(8 + 14, 0);
    sense[0] = 0x72;
    sense[1] = key;
    sense[2] = asc;
    sense[3] = ascq;
    sense[7] = 14;
    auto* d = sense.data() + 8;
    d[0] = 0x09;
    d[1] = 12;
    d[3] = error;
    d[9] = lbaMid;
    d[11] = lbaHigh;
    d[13] = status;
    return sense;
}

inline ScsiOutcome checkCondition(std::vector<std::uint8_t> sense) {
    ScsiOutcome o;
    o.status = 0x02;
    o.sense = std::move(sense);
    return o;
}

inline std::vector<std::uint8_t> fixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    // Fixed-format sense is 18 bytes; the additional length at byte 7 is 18 - 8 = 10.
    std::vector<std::uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

class ScriptedNvme : public NvmeAdmin {
  public:
    struct Call {
        bool identify;
        std::uint32_t id;  // namespace or log id
        std::size_t length;
    };
    std::vector<Call> calls;
    int result = 0;
    std::uint8_t fill = 0xA5;

    int identify(std::uint32_t namespaceId, std::span<std::uint8_t> data,
                 std::chrono::milliseconds) override {
        calls.push_back({true, namespaceId, data.size()});
        // On success the whole buffer is overwritten with fill; a nonzero result leaves the buffer
        // untouched and is returned as it is.
        if (result == 0) std::memset(data.data(), fill, data.size());
        return result;
    }
    int getLogPage(std::uint8_t logId, std::span<std::uint8_t> data, std::chrono::milliseconds) override {
        calls.push_back({false, logId, data.size()});
        if (result == 0) std::memset(data.data(), fill, data.size());
        return result;
    }
    std::vector<std::uint8_t> selfTests;  // the codes sent
    // The code is recorded whatever result is returned.
    int deviceSelfTest(std::uint8_t code, std::chrono::milliseconds) override {
        selfTests.push_back(code);
        return result;
    }
};

}  // namespace kelvane::platform::linux_::testing
