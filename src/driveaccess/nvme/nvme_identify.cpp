/*
 * Decodes the Identify Controller buffer into NvmeIdentify by fixed byte offsets, then writes its
 * fields as dictionary keys. decodeIdentify trims the text fields and keeps every number raw.
 * addIdentifyKeys chooses per field whether to store a number or hex text. It also adds the
 * interface revision, built from the version and revision the caller passes in.
 */
#include "driveaccess/nvme/nvme_identify.h"

#include <span>

#include "driveaccess/nvme/nvme_bytes.h"
#include "driveaccess/nvme/nvme_dictionary.h"
#include "driveaccess/nvme/nvme_keys.h"
#include "driveaccess/nvme/nvme_text.h"

namespace kelvane::driveaccess {

using namespace nvme_bytes;
namespace keys = nvme_keys;

std::uint32_t NvmeIdentify::mdts() const {
    // The guard keeps the shift below 32, because shifting a 32-bit value by 32 or more is
    // undefined in C++. Example: byte 5 gives 32, and byte 40 gives 0.
    return mdtsExponent < 32 ? std::uint32_t{1} << mdtsExponent : 0;
}

NvmeIdentify decodeIdentify(const platform::NvmeIdentifyBuffer& buffer) {
    const std::span<const std::uint8_t> b(buffer);
    NvmeIdentify id;
    id.vid = le16(b, 0);
    id.ssvid = le16(b, 2);
    // Text fields lose their leading and trailing blanks here, so the stored strings carry no
    // padding.
    id.sn = decodeTrimmedNvmeText(b.subspan(4, 20));
    id.mn = decodeTrimmedNvmeText(b.subspan(24, 40));
    id.fr = decodeTrimmedNvmeText(b.subspan(64, 8));
    id.rab = u8At(b, 72);
    // oui is three bytes read little-endian, and it is later written as six hex digits.
    id.oui = le24(b, 73);
    id.cmic = u8At(b, 76);
    id.mdtsExponent = u8At(b, 77);
    id.ctlid = le16(b, 78);
    id.oacs = le16(b, 256);
    id.edstt = le16(b, 316);
    id.frmw = u8At(b, 260);
    id.lpa = u8At(b, 261);
    id.elpe = u8At(b, 262);
    id.npss = u8At(b, 263);
    id.nn = le32(b, 516);
    id.oncs = le16(b, 520);
    return id;
}

std::string nvmeInterfaceRevision(std::uint16_t version, std::uint16_t revision) {
    // Plain decimal with no padding: version 1 and revision 4 give "1.4".
    return std::to_string(version) + "." + std::to_string(revision);
}

void addIdentifyKeys(Dictionary& out, const NvmeIdentify& id, std::uint16_t interfaceVersion,
                     std::uint16_t interfaceRevision) {
    // Each hexText width is two digits per byte of the field: 4 for 16-bit fields, 2 for single
    // bytes, 6 for the 24-bit oui.
    put(out, keys::kVid, Value(hexText(id.vid, 4)));
    put(out, keys::kSsvid, Value(hexText(id.ssvid, 4)));
    put(out, keys::kSn, Value(id.sn));
    put(out, keys::kMn, Value(id.mn));
    put(out, keys::kFr, Value(id.fr));
    put(out, keys::kRab, Value::u8(id.rab));
    put(out, keys::kOui, Value(hexText(id.oui, 6)));
    put(out, keys::kCmic, Value(hexText(id.cmic, 2)));
    // The computed size, not the raw exponent, is stored under mdts.
    put(out, keys::kMdts, Value::u32(id.mdts()));
    put(out, keys::kCtlid, Value::u16(id.ctlid));
    put(out, keys::kOacs, Value(hexText(id.oacs, 4)));
    put(out, keys::kFrmw, Value(hexText(id.frmw, 2)));
    put(out, keys::kLpa, Value(hexText(id.lpa, 2)));
    put(out, keys::kElpe, Value::u8(id.elpe));
    put(out, keys::kNpss, Value::u8(id.npss));
    put(out, keys::kNn, Value::u32(id.nn));
    put(out, keys::kOncs, Value(hexText(id.oncs, 4)));
    put(out, keys::kNvmeIFRev, Value(nvmeInterfaceRevision(interfaceVersion, interfaceRevision)));
}

}  // namespace kelvane::driveaccess
