#include <gtest/gtest.h>

#include "listen_address.h"
#include "request_guard.h"

namespace {

TEST(ListenAddress, TakesAPortAnAddressOrBothAndRefusesTheRest)
{
    struct Case {
        const char* text;
        const char* address;  // null: refused
        unsigned port;
        bool loopback;
    };
    const Case cases[] = {
        {"8080", "127.0.0.1", 8080, true},
        {"0", "127.0.0.1", 0, true},
        {"192.168.1.5:9000", "192.168.1.5", 9000, false},
        {"[::1]:8080", "::1", 8080, true},
        {"65536", nullptr, 0, false},
        {"-1", nullptr, 0, false},
        {"80x", nullptr, 0, false},
        {"", nullptr, 0, false},
        {"0.0.0.0:80", nullptr, 0, false},      // every interface
        {"[::]:80", nullptr, 0, false},         // every interface
        {"::1:8080", nullptr, 0, false},        // IPv6 without brackets
        {"localhost:8080", nullptr, 0, false},  // a name is resolved by nobody here
    };
    for (const Case& c : cases) {
        const web::ListenParse parsed = web::ParseListenAddress(c.text);
        if (c.address == nullptr) {
            EXPECT_FALSE(parsed.value) << c.text;
            EXPECT_FALSE(parsed.error.empty()) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed.value) << c.text << ": " << parsed.error;
        EXPECT_EQ(parsed.value->address, c.address) << c.text;
        EXPECT_EQ(parsed.value->port, c.port) << c.text;
        EXPECT_EQ(parsed.value->loopback, c.loopback) << c.text;
    }
}

// The token is compared whole: a prefix, a longer text or the token of the query in the
// wrong field does not pass.
TEST(RequestGuard, TakesOnlyTheWholeTokenInItsOwnField)
{
    const web::Guard guard{
        "0123456789abcdef0123456789abcdef", {"127.0.0.1:8080"}, "oryx_token_8080"};
    const auto refused = [&guard](std::string_view target, std::string_view cookie) {
        return web::Refusal(guard, {target, "127.0.0.1:8080", std::nullopt, cookie, false})
            .has_value();
    };
    EXPECT_FALSE(refused("/?token=0123456789abcdef0123456789abcdef", ""));
    EXPECT_FALSE(refused("/?x=1&token=0123456789abcdef0123456789abcdef", ""));
    EXPECT_FALSE(refused("/app.js", "a=b; oryx_token_8080=0123456789abcdef0123456789abcdef"));
    EXPECT_TRUE(refused("/?token=0123456789abcdef0123456789abcde", ""));
    EXPECT_TRUE(refused("/?token=0123456789abcdef0123456789abcdef0", ""));
    EXPECT_TRUE(refused("/?xtoken=0123456789abcdef0123456789abcdef", ""));
    EXPECT_TRUE(refused("/", "oryx_token_9090=0123456789abcdef0123456789abcdef"));
    EXPECT_TRUE(refused("/", "token=0123456789abcdef0123456789abcdef"));
    EXPECT_NE(web::NewToken(), web::NewToken());
    EXPECT_EQ(web::NewToken().size(), 32U);
}

}  // namespace
