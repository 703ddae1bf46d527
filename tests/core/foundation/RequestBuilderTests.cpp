#include <VLMSDKCoreKit/VLMSDKRequestBuilder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

// One slash between the base URL and the path, and every byte a path segment cannot hold percent-encoded.
TEST(RequestBuilder, JoinsTheBaseURLAndThePathWithOneSlashAndEncodesThePath) {
    struct Row { const char* base; std::string path; const char* url; };
    const Row rows[] = {
        {"http://127.0.0.1:8080", "guest/reservations/abc", "http://127.0.0.1:8080/guest/reservations/abc"},
        {"http://127.0.0.1:8080/", "guest/reservations", "http://127.0.0.1:8080/guest/reservations"},
        {"https://svc.example/api/v2/", "/guest/reservations/", "https://svc.example/api/v2/guest/reservations/"},
        {"HTTPS://svc.example/api", "guest/reservations//folio", "HTTPS://svc.example/api/guest/reservations//folio"},
        {"http://h/", "r/%41?x=1#frag", "http://h/r/%2541%3Fx=1%23frag"},
        {"http://h/", "r/a b/%2e%2e", "http://h/r/a%20b/%252e%252e"},
        {"http://h/", "r/\xC3\xA9\"<>\\^`{|}[]", "http://h/r/%C3%A9%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
        {"http://h/", "r/...;a=b,c!$&'()*+:@~_-", "http://h/r/...;a=b,c!$&'()*+:@~_-"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        VLMSDKRequestBuilder builder(row.base);
        auto request = builder.GETWithPath(row.path, std::nullopt);
        EXPECT_EQ(request->buildError(), nullptr);
        EXPECT_EQ(request->url(), row.url);
        EXPECT_EQ(request->path(), row.path);
        EXPECT_EQ(request->method(), "GET");
        EXPECT_FALSE(request->body());
    }
}

TEST(RequestBuilder, SendsJSONDefaultHeadersAndAUserAgentNamingTheKit) {
    VLMSDKRequestBuilder builder("http://localhost/");
    auto request = builder.POSTWithPath("guest/reservations", VLMSDKJSON{{"a", 1}});
    EXPECT_EQ(request->headerValue("accept"), "application/json");
    EXPECT_EQ(request->headerValue("Content-Type"), "application/json");
    ASSERT_TRUE(request->headerValue("User-Agent"));
    EXPECT_EQ(request->headerValue("User-Agent")->rfind("VLMSDKPMSKit/", 0), 0u);
    EXPECT_FALSE(request->headerValue("Authorization"));

    builder.setDefaultHeader("X-Trace", "t-1");
    builder.setDefaultHeader("accept", std::nullopt);
    auto second = builder.GETWithPath("x", std::nullopt);
    EXPECT_EQ(second->headerValue("x-trace"), "t-1");
    EXPECT_FALSE(second->headerValue("Accept"));
}

TEST(RequestBuilder, ABearerTokenComesFromTheProviderBeforeTheFixedToken) {
    VLMSDKRequestBuilder builder("http://localhost/");
    builder.setAccessToken("fixed");
    EXPECT_EQ(builder.GETWithPath("x", std::nullopt)->headerValue("Authorization"), "Bearer fixed");
    int asked = 0;
    builder.setTokenProvider([&]() -> std::optional<std::string> { return "fresh-" + std::to_string(++asked); });
    EXPECT_EQ(builder.GETWithPath("x", std::nullopt)->headerValue("Authorization"), "Bearer fresh-1");
    EXPECT_EQ(builder.GETWithPath("x", std::nullopt)->headerValue("Authorization"), "Bearer fresh-2");
    builder.setTokenProvider([]() -> std::optional<std::string> { return std::nullopt; });
    EXPECT_FALSE(builder.GETWithPath("x", std::nullopt)->headerValue("Authorization"));
}

TEST(RequestBuilder, BodiesArePostAndPatchJSONAndGetParametersBecomeAnEscapedQuery) {
    VLMSDKRequestBuilder builder("http://localhost/");
    auto patch = builder.PATCHWithPath("guest/reservations/abc", VLMSDKJSON{{"notify_me", false}});
    EXPECT_EQ(patch->method(), "PATCH");
    ASSERT_TRUE(patch->body());
    EXPECT_EQ(VLMSDKJSON::parse(*patch->body()), (VLMSDKJSON{{"notify_me", false}}));
    EXPECT_FALSE(builder.PATCHWithPath("guest/reservations/abc/mobile_checkin", std::nullopt)->body());

    auto get = builder.GETWithPath("search", VLMSDKJSON{{"q", "a b&c"}, {"n", 2}});
    EXPECT_EQ(get->url(), "http://localhost/search?n=2&q=a%20b%26c");
    EXPECT_FALSE(get->body());
}

TEST(RequestBuilder, WhatCannotStandInAURLMakesARequestThatCarriesAClearError) {
    struct Row { const char* name; std::string base; std::string path; };
    const Row rows[] = {
        {"dot segment", "http://localhost/", "guest/reservations/.."},
        {"dot segment inside", "http://localhost/", "guest/reservations/./folio"},
        {"CR LF in the identifier", "http://localhost/", "guest/reservations/a\r\nX-Injected: 1"},
        {"tab", "http://localhost/", "guest/reservations/a\tb"},
        {"NUL", "http://localhost/", std::string("guest/reservations/a\0b", 22)},
        {"DEL", "http://localhost/", "guest/reservations/a\x7f"},
        {"not http", "ftp://localhost/", "guest/reservations"},
        {"no scheme", "localhost:8080", "guest/reservations"},
        {"no host", "http://:8080/", "guest/reservations"},
        {"a query in the base", "http://localhost/api?k=1", "guest/reservations"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VLMSDKRequestBuilder builder(row.base);
        auto request = builder.GETWithPath(row.path, std::nullopt);
        ASSERT_NE(request->buildError(), nullptr);
        EXPECT_EQ(request->buildError()->code(), VLMErrorCode::InvalidRequest);
        EXPECT_FALSE(request->buildError()->developerMessage().empty());
    }
}

TEST(RequestBuilder, ATokenWithALineBreakOrABodyThatCannotBeWrittenAsJSONIsRefused) {
    VLMSDKRequestBuilder builder("http://localhost/");
    builder.setAccessToken("abc\r\nX-Evil: 1");
    EXPECT_NE(builder.GETWithPath("x", std::nullopt)->buildError(), nullptr);
    builder.setAccessToken(std::nullopt);

    // Inside {"a": ...}: 255 arrays make 256 levels, the most a body may have; one more is refused.
    VLMSDKJSON deep = 1;
    for (std::size_t i = 1; i < kVLMSDKMaximumJSONDepth; ++i) deep = VLMSDKJSON::array({std::move(deep)});
    EXPECT_EQ(builder.POSTWithPath("x", VLMSDKJSON::object({{"a", deep}}))->buildError(), nullptr);
    deep = VLMSDKJSON::array({std::move(deep)});
    struct Row { const char* name; VLMSDKJSON body; const char* says; bool inQueryToo; };
    const Row rows[] = {
        {"not UTF-8", VLMSDKJSON::object({{"last_name", std::string("M\xFF ller")}}), "UTF-8", false},
        {"NaN", VLMSDKJSON::object({{"amount", std::nan("")}}), "/amount is not finite", true},
        {"infinity deep inside", VLMSDKJSON::object({{"items", {{{"quantity", -INFINITY}}}}}),
         "/items/0/quantity is not finite", true},
        {"too deep", VLMSDKJSON::object({{"a", deep}}), "nested deeper than 256", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto post = builder.POSTWithPath("x", row.body);
        auto get = builder.GETWithPath("x", row.body);
        for (const auto& request : row.inQueryToo ? std::vector{post, get} : std::vector{post}) {
            ASSERT_NE(request->buildError(), nullptr);
            EXPECT_EQ(request->buildError()->code(), VLMErrorCode::InvalidRequest);
            EXPECT_NE(request->buildError()->developerMessage().find(row.says), std::string::npos)
                << request->buildError()->developerMessage();
            EXPECT_FALSE(request->body());
        }
    }
}

// The request manager would refuse each of these on the wire; the builder says so where it was set, in the
// same words, with the bytes escaped.
TEST(RequestBuilder, ADefaultHeaderNoRequestCouldCarryIsABuildErrorNamingIt) {
    struct Row { std::string name; std::string value; const char* says; };
    const Row rows[] = {
        {"X-A: 1\r\nX-B", "1", "'X-A: 1\\r\\nX-B' has a name that is not a token"},
        {"X-A", "1\r\nX-B: 2", "'X-A' has a value holding '\\r'"},
        {"Host", "other.example", "'Host' is written by the transport itself"},
        {"Content-Length", "5", "'Content-Length' is written by the transport itself"},
        {"transfer-encoding", "chunked", "'transfer-encoding' is written by the transport itself"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VLMSDKRequestBuilder builder("http://127.0.0.1/");
        builder.setDefaultHeader(row.name, row.value);
        const auto error = builder.POSTWithPath("x", VLMSDKJSON::object())->buildError();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), VLMErrorCode::InvalidRequest);
        EXPECT_NE(error->developerMessage().find(row.says), std::string::npos) << error->developerMessage();
        builder.setDefaultHeader(row.name, std::nullopt);
        EXPECT_EQ(builder.POSTWithPath("x", VLMSDKJSON::object())->buildError(), nullptr);
    }
}

TEST(RequestBuilder, APasswordInTheServiceAddressNeverReachesAMessage) {
    VLMSDKRequestBuilder builder("http://user:s3cret@localhost:1/api?x");
    auto request = builder.GETWithPath("x", std::nullopt);
    ASSERT_NE(request->buildError(), nullptr);
    EXPECT_EQ(request->buildError()->developerMessage().find("s3cret"), std::string::npos);
    EXPECT_NE(request->buildError()->developerMessage().find("user:***@localhost"), std::string::npos);
    EXPECT_EQ(VLMSDKRequestBuilder("https://u:p@h/").GETWithPath("a@b", std::nullopt)->redactedURL(),
              "https://u:***@h/a@b");
    EXPECT_EQ(VLMSDKRequestBuilder("https://u@h:8/").GETWithPath("a:b@c", std::nullopt)->redactedURL(),
              "https://u@h:8/a:b@c");
}

TEST(RequestBuilder, SettingsMayChangeWhileOtherThreadsBuild) {
    VLMSDKRequestBuilder builder("http://localhost/");
    std::thread writer([&] {
        for (int i = 0; i < 500; ++i) {
            std::string token = "t";
            builder.setAccessToken(token.append(std::to_string(i)));
            builder.setDefaultHeader("X-N", std::to_string(i));
        }
    });
    for (int i = 0; i < 500; ++i) {
        auto request = builder.GETWithPath("x", std::nullopt);
        EXPECT_EQ(request->buildError(), nullptr);
    }
    writer.join();
}
