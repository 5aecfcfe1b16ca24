/*
 * Checks that _url_quote percent-encodes every byte except letters, digits and -_.~, using
 * uppercase hex, and leaves empty input empty.
 */
#include "transports/http_client.h"

#include <gtest/gtest.h>

namespace mesh_sync {
namespace {

TEST(UrlQuote, EncodesEveryByteButTheUnreserved) {
    EXPECT_EQ(_url_quote("Aid-1_b.c~"), "Aid-1_b.c~");
    EXPECT_EQ(_url_quote("Aid 1/2&x=y"), "Aid%201%2F2%26x%3Dy");
    EXPECT_EQ(_url_quote("\xC3\xA9|\n"), "%C3%A9%7C%0A");
    EXPECT_EQ(_url_quote(""), "");
}

}  // namespace
}  // namespace mesh_sync
