// The suggested file name and MIME type of an answer, as the download's acceptance reads them.

#include <gtest/gtest.h>

#include "platform/http.h"

namespace kelvane::platform {
namespace {

// The name comes from Content-Disposition first: filename* wins over filename, and quotes keep a
// semicolon inside the name. Without a usable header, the last URL path segment is used after
// dropping the query and fragment and decoding percent escapes. Directory parts are stripped, and
// a URL ending in a slash or with no path gives an empty name.
TEST(HttpNamesTest, SuggestedFilenameFromTheHeaderElseTheFinalUrl) {
    struct Case {
        const char* disposition;
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"", "https://h.test/a/drivedb.h", "drivedb.h"},
        {"", "https://h.test/p/tree/drivedb.h?format=raw", "drivedb.h"},
        {"", "https://h.test/a/drivedb.h#top", "drivedb.h"},
        {"", "https://h.test/a/drive%64b.h", "drivedb.h"},
        {"", "https://h.test/a/", ""},
        {"", "https://h.test", ""},
        {"attachment; filename=\"drivedb.h\"", "https://h.test/download?id=1", "drivedb.h"},
        {"attachment; filename=other.h", "https://h.test/drivedb.h", "other.h"},
        {"attachment; filename=\"semi;colon.h\"", "https://h.test/x", "semi;colon.h"},
        {"attachment; filename=\"x.h\"; filename*=UTF-8''drive%64b.h", "https://h.test/x", "drivedb.h"},
        {"attachment; filename=\"../../etc/drivedb.h\"", "https://h.test/x", "drivedb.h"},
        {"inline", "https://h.test/a/drivedb.h", "drivedb.h"},
    };
    // SCOPED_TRACE names the failing case, since one EXPECT serves the whole table.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.disposition) + " | " + c.url);
        EXPECT_EQ(suggestedFilename(c.disposition, c.url), c.expected);
    }
}

// The type is trimmed, cut at the first semicolon and lower-cased; an empty header gives an empty
// type.
TEST(HttpNamesTest, MimeTypeIsTheLowerCaseTypeWithoutParameters) {
    EXPECT_EQ(mimeTypeOf("text/plain"), "text/plain");
    EXPECT_EQ(mimeTypeOf("Text/X-CHDR; charset=utf-8"), "text/x-chdr");
    EXPECT_EQ(mimeTypeOf(" text/html ;charset=UTF-8"), "text/html");
    EXPECT_EQ(mimeTypeOf(""), "");
}

}  // namespace
}  // namespace kelvane::platform
