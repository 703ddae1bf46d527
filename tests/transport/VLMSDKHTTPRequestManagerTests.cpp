#include "ScriptedServer.h"
#include "TestHTTPServer.h"

#include <VLMSDKCoreKit/VLMSDKHTTPExchange.h>
#include <VLMSDKCoreKit/VLMSDKHTTPRequestManager.h>
#include <VLMSDKCoreKit/VLMSDKMainQueue.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <iterator>
#include <latch>
#include <map>
#include <memory>
#include <numeric>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;

/// Ends a wait of the main thread pumping the queue, so that it looks at what another thread changed.
void wakeMainThread() {
    if (!VLMSDKMainQueue::isMainThread()) VLMSDKMainQueue::async([] {});
}

// Only guards against a hang: a reply that never comes fails the test instead of stalling the suite.
constexpr auto kHangGuard = 60s;

struct Reply {
    std::shared_ptr<const VLMSDKJSONReply> json;
    std::shared_ptr<const VLMSDKURLResponse> response;
    VLMErrorPtr error;
    std::thread::id thread;
};

/// Records every reply handler call of a fixed number of requests, one slot per request. Made before the
/// manager, so that it outlives any handler the manager's shutdown still calls.
class ReplyRecorder {
public:
    /// With `throwing`, every handler throws once it has recorded its call.
    explicit ReplyRecorder(std::size_t requests, bool throwing = false)
        : calls_(requests), replies_(requests), throwing_(throwing) {}

    VLMSDKDataTaskCompletion completion(std::size_t index) {
        return [this, index](auto json, auto response, VLMErrorPtr error) {
            {
                std::lock_guard lock(mutex_);
                if (++calls_.at(index) == 1) replies_[index] = {json, response, error, std::this_thread::get_id()};
                ++total_;
            }
            wakeMainThread();
            if (throwing_) throw std::runtime_error("handler failed");
        };
    }
    /// Pumps the main queue until `count` calls (default: one per request) were recorded in all.
    [[nodiscard]] bool waitForCalls(std::size_t count = 0) {
        return VLMSDKMainQueue::runUntil([&] { return total() >= (count ? count : calls_.size()); }, kHangGuard);
    }
    std::size_t total() const {
        std::lock_guard lock(mutex_);
        return total_;
    }
    Reply reply(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return replies_.at(index);
    }
    void expectEachCalledOnce() const {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < calls_.size(); ++i) EXPECT_EQ(calls_[i], 1) << "request " << i;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int> calls_;
    std::vector<Reply> replies_;
    std::size_t total_ = 0;
    bool throwing_;
};

std::shared_ptr<const VLMSDKRequest> makeRequest(std::string method, std::string url,
                                                 VLMSDKRequest::Headers headers = {},
                                                 std::optional<std::string> body = {}, VLMErrorPtr error = {}) {
    return std::make_shared<const VLMSDKRequest>(VLMSDKRequest::Parts{
        std::move(method), {}, std::move(url), std::move(headers), std::move(body), std::move(error)});
}

std::string describe(const VLMErrorPtr& error) { return error ? error->description() : "no error"; }

using Mode = VLMSDKHTTPRequestManager::Options::Mode;
using Transport = VLMSDKHTTPRequestManager::Options::Transport;

/// Every test runs with the main thread driving the transfers as it pumps and with a network thread, on
/// each transport: libcurl, and for plain http to 127.0.0.1 the core's own HTTP/1.1 connections.
class TransportModeTest : public ::testing::TestWithParam<std::tuple<Mode, Transport>> {
protected:
    VLMSDKHTTPRequestManager::Options quickOptions() const {
        VLMSDKHTTPRequestManager::Options options;
        options.mode = std::get<Mode>(GetParam());
        options.transport = std::get<Transport>(GetParam());
        options.connectTimeout = 5s;
        options.requestTimeout = 20s;
        // Each attempt's end as it is: the retry rule has tests of its own.
        options.retry.maximumAttempts = 1;
        return options;
    }
    /// Reply handlers run on the main thread in the pumped mode, on the network thread in the threaded one.
    void expectHandlerThread(std::thread::id thread) const {
        EXPECT_EQ(thread == std::this_thread::get_id(), std::get<Mode>(GetParam()) == Mode::Pumped);
    }
};

// Instances are named after the transport (LibCurl/..., HTTP1/...), each test after the mode.
std::string modeName(const ::testing::TestParamInfo<std::tuple<Mode, Transport>>& info) {
    return std::get<Mode>(info.param) == Mode::Pumped ? "Pumped" : "Threaded";
}

const auto kLibCurl = ::testing::Combine(::testing::Values(Mode::Pumped, Mode::Threaded),
                                         ::testing::Values(Transport::LibCurl));
const auto kHTTP1 = ::testing::Combine(::testing::Values(Mode::Pumped, Mode::Threaded),
                                       ::testing::Values(Transport::HTTP1));

class HTTPRequestManagerTest : public TransportModeTest {
protected:
    // Server workers still holding requests would keep the server from stopping.
    void TearDown() override { releaseHeldRequests(1000000); }

    /// Pumps the main queue until "/hold" has received `count` requests in all.
    [[nodiscard]] bool waitForHeldArrivals(std::size_t count) {
        return VLMSDKMainQueue::runUntil(
            [&] {
                std::lock_guard lock(holdMutex_);
                return heldArrivals_ >= count;
            },
            kHangGuard);
    }
    /// Lets `count` of the requests that "/hold" keeps waiting be answered.
    void releaseHeldRequests(std::size_t count) {
        std::lock_guard lock(holdMutex_);
        holdTokens_ += count;
        holdChanged_.notify_all();
    }

    std::atomic<int> serverHits_{0};
    std::mutex holdMutex_;
    std::condition_variable holdChanged_;
    std::size_t heldArrivals_ = 0;
    std::size_t holdTokens_ = 0;

    TestHTTPServer server_{[this](httplib::Server& server) { addRoutes(server); }};

private:
    void addRoutes(httplib::Server& server) {
        server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++serverHits_;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server.Get("/json", [](const httplib::Request& request, httplib::Response& response) {
            VLMSDKJSON body = {{"ok", true}};
            if (request.has_param("i")) body["i"] = std::stoi(request.get_param_value("i"));
            response.set_header("X-Echo", "yes");
            response.set_content(body.dump(), "application/json");
        });
        server.Get(R"(/status/(\d+)/(json|text|blank|empty))", [](const httplib::Request& request, auto& response) {
            response.status = std::stoi(request.matches[1]);
            const std::string kind = request.matches[2];
            if (kind == "json") response.set_content(R"({"error": "status"})", "application/json");
            if (kind == "text") response.set_content("<html>Oops\r\n</html>", "text/html");
            if (kind == "blank") response.set_content(" \r\n\t ", "application/json");
        });
        // A JSON string of the given size; "cut" sends its first piece and then closes the connection.
        server.Get(R"(/(sized|chunked|cut)/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            const std::size_t size = std::stoul(request.matches[2]);
            auto text = std::make_shared<std::string>(size, 'x');
            text->front() = text->back() = '"';
            if (request.matches[1] == "sized") return response.set_content(*text, "application/json");
            const bool cut = request.matches[1] == "cut";
            response.set_chunked_content_provider("application/json", [text, cut](std::size_t offset, auto& sink) {
                if (offset >= text->size()) return sink.done(), true;
                return sink.write(text->data() + offset, std::min<std::size_t>(512, text->size() - offset)) && !cut;
            });
        });
        const auto echo = [](const httplib::Request& request, httplib::Response& response) {
            VLMSDKJSON headers = VLMSDKJSON::object();
            for (const auto& [name, value] : request.headers) headers[name] = value;
            const VLMSDKJSON body = {{"method", request.method}, {"body", request.body}, {"headers", headers}};
            response.set_content(body.dump(), "application/json");
        };
        for (const auto route : {&httplib::Server::Get, &httplib::Server::Post, &httplib::Server::Put,
                                 &httplib::Server::Patch, &httplib::Server::Delete}) {
            (server.*route)("/echo", echo);
        }
        // Answers, with the client's port, only once the test lets it.
        const auto hold = [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::unique_lock lock(holdMutex_);
                ++heldArrivals_;
                wakeMainThread();
                if (holdChanged_.wait_for(lock, kHangGuard, [&] { return holdTokens_ > 0; })) --holdTokens_;
            }
            response.set_content(VLMSDKJSON{{"port", request.remote_port}}.dump(), "application/json");
        };
        server.Get("/hold", hold);
        server.Post("/hold", hold);
    }
};

TEST_P(HTTPRequestManagerTest, EveryReplyReachesTheHandlerOnceAsTheServerSentIt) {
    constexpr std::size_t kLimit = 1024;
    int closedPort = 0;
    {
        const TestHTTPServer gone([](httplib::Server&) {});
        closedPort = gone.port();
    }
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/json";
    struct Row {
        std::string url;
        long status;  // 0: no response at all
        std::optional<VLMSDKJSON> json;
        std::optional<VLMErrorCode> error;
        std::string messagePart;  // of the error's developer message
        std::chrono::milliseconds timeout = 20s;
    };
    const std::vector<Row> rows = {
        {server_.url("/json"), 200, VLMSDKJSON{{"ok", true}}, {}, ""},
        // Statuses are left to the response validator.
        {server_.url("/status/404/json"), 404, VLMSDKJSON{{"error", "status"}}, {}, ""},
        {server_.url("/status/500/json"), 500, VLMSDKJSON{{"error", "status"}}, {}, ""},
        {server_.url("/status/404/empty"), 404, {}, {}, ""},
        {server_.url("/status/503/empty"), 503, {}, {}, ""},
        {server_.url("/status/200/blank"), 200, {}, {}, ""},
        {server_.url("/status/200/text"), 200, {}, VLMErrorCode::InvalidResponse, "not JSON"},
        {server_.url("/status/502/text"), 502, {}, VLMErrorCode::InvalidResponse, "<html>Oops"},
        {server_.url("/sized/1024"), 200, VLMSDKJSON(std::string(kLimit - 2, 'x')), {}, ""},
        {server_.url("/sized/1025"), 200, {}, VLMErrorCode::ReplyTooLarge, ""},
        {server_.url("/chunked/1025"), 200, {}, VLMErrorCode::ReplyTooLarge, ""},
        {server_.url("/cut/1000"), 200, {}, VLMErrorCode::Transport, "GET " + server_.url("/cut/1000") + " failed: "},
        {refused, 0, {}, VLMErrorCode::Transport, "GET " + refused + " failed: "},
        {server_.url("/hold"), 0, {}, VLMErrorCode::Timeout, "", 200ms},  // never answered
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        auto options = quickOptions();
        options.maximumReplySize = kLimit;
        options.requestTimeout = row.timeout;
        ReplyRecorder recorder(1);
        VLMSDKHTTPRequestManager manager(options);
        manager.performDataTaskRequest(makeRequest("GET", row.url), recorder.completion(0));
        ASSERT_TRUE(recorder.waitForCalls());
        const Reply reply = recorder.reply(0);
        expectHandlerThread(reply.thread);
        EXPECT_EQ(reply.json ? std::optional(reply.json->json()) : std::nullopt, row.json);
        ASSERT_EQ(reply.response != nullptr, row.status != 0);
        if (reply.response) {
            EXPECT_EQ(reply.response->statusCode(), row.status);
            EXPECT_EQ(reply.response->url(), row.url);
        }
        ASSERT_EQ(reply.error ? std::optional(reply.error->code()) : std::nullopt, row.error)
            << describe(reply.error);
        if (reply.error) {
            const bool fromResponse = row.error == VLMErrorCode::InvalidResponse;
            EXPECT_EQ(reply.error->domain(), fromResponse ? kVLMSDKResponseErrorDomain : kVLMSDKNetworkErrorDomain);
            if (fromResponse) {
                EXPECT_EQ(reply.error->httpStatusCode(), row.status);
            }
            EXPECT_NE(reply.error->developerMessage().find(row.messagePart), std::string::npos)
                << reply.error->developerMessage();
        }
        manager.shutdown();
        recorder.expectEachCalledOnce();
        if (row.url == server_.url("/json")) {
            EXPECT_EQ(reply.response->headerValue("x-echo"), "yes");
            EXPECT_EQ(reply.response->headerValue("Content-Type"), "application/json");
        }
    }
}

TEST_P(HTTPRequestManagerTest, RequestsThatCannotBeSentNeverReachTheServerAndSayWhichPartIsWrong) {
    const auto buildError = VLMError::errorWithCode(VLMErrorCode::InvalidRequest, kVLMSDKNetworkErrorDomain,
                                                    "bad path", __func__, __FILE__);
    const std::string json = server_.url("/json");
    struct Row {
        const char* name;
        std::shared_ptr<const VLMSDKRequest> request;
        std::string says;  // in the error's message, control bytes escaped
    };
    // Each of these, sent, is the shape of a second request smuggled past a proxy.
    std::vector<Row> rows = {
        {"build error", makeRequest("POST", server_.url("/echo"), {}, "{}", buildError), "bad path"},
        {"unsupported method", makeRequest("TRACE", json), "'TRACE'"},
        {"lower-case method", makeRequest("get", json), "'get'"},
        {"not http", makeRequest("GET", "ftp://127.0.0.1:" + std::to_string(server_.port()) + "/json"), "not an http"},
        {"file URL", makeRequest("GET", "file:///etc/hostname"), "not an http"},
        {"malformed URL", makeRequest("GET", "http://[::1/json"), "http://[::1/json"},
        {"no request", nullptr, "No request"},
        {"CR LF in the path", makeRequest("GET", json + "\r\n\r\nGET /x"), "'\\r' at offset"},
        {"space in the URL", makeRequest("GET", json + " HTTP/1.1"), "'space' at offset"},
        {"NUL in the URL", makeRequest("GET", json + std::string(1, '\0') + "x"), "'\\0' at offset"},
        {"CR LF in a header name", makeRequest("GET", json, {{"X-A: 1\r\nX-B", "1"}}), "'X-A: 1\\r\\nX-B'"},
        {"space in a header name", makeRequest("GET", json, {{"X A", "1"}}), "not a token"},
        {"empty header name", makeRequest("GET", json, {{"", "1"}}), "empty name"},
        {"CR LF in a header value", makeRequest("GET", json, {{"X-A", "1\r\nX-B: 2"}}), "'X-A' has a value holding '\\r'"},
        {"LF in a header value", makeRequest("GET", json, {{"X-A", "1\nX-B: 2"}}), "holding '\\n'"},
        {"NUL in a header value", makeRequest("GET", json, {{"X-A", std::string("1\0", 2)}}), "holding '\\0'"},
    };
    for (const char* owned : {"Host", "content-length", "Transfer-Encoding", "Connection", "Keep-Alive", "Upgrade", "TE",
                              "Trailer"}) {
        rows.push_back({owned, makeRequest("POST", server_.url("/echo"), {{owned, "5"}}, "{}"),
                        std::string("'") + owned + "' is written by the transport itself"});
    }
    ReplyRecorder recorder(rows.size() + 1);
    VLMSDKHTTPRequestManager manager(quickOptions());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        manager.performDataTaskRequest(rows[i].request, recorder.completion(i));
    }
    ASSERT_TRUE(recorder.waitForCalls(rows.size()));
    // A good request after them is the only one the server ever sees.
    manager.performDataTaskRequest(makeRequest("GET", json), recorder.completion(rows.size()));
    ASSERT_TRUE(recorder.waitForCalls());
    EXPECT_EQ(recorder.reply(rows.size()).error, nullptr);
    EXPECT_EQ(serverHits_.load(), 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Reply reply = recorder.reply(i);
        ASSERT_NE(reply.error, nullptr);
        EXPECT_EQ(reply.error->code(), VLMErrorCode::InvalidRequest) << describe(reply.error);
        EXPECT_EQ(reply.response, nullptr);
        EXPECT_EQ(reply.json, nullptr);
        const std::string& message = reply.error->developerMessage();
        EXPECT_NE(message.find(rows[i].says), std::string::npos) << message;
        // What lands in a host's log holds no line break of the request's.
        EXPECT_EQ(message.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << message;
    }
    EXPECT_EQ(recorder.reply(0).error, buildError);
    manager.shutdown();
    recorder.expectEachCalledOnce();
}

TEST_P(HTTPRequestManagerTest, MethodHeadersAndBodyReachTheServerAsGiven) {
    // Above 1 MiB, where libcurl would ask for a "100 Continue" unless told not to.
    const std::string largeBody = VLMSDKJSON{{"note", std::string(1 << 20, 'n')}}.dump();
    const VLMSDKRequest::Headers json = {{"Content-Type", "application/json"}};
    struct Row {
        std::string method;
        VLMSDKRequest::Headers headers;
        std::optional<std::string> body;
        VLMSDKJSON seen;                  // headers the server must see, with their values
        std::vector<std::string> absent;  // and those it must not
    };
    const std::vector<Row> rows = {
        {"GET", {{"X-Trace", "t-1"}}, {}, {{"X-Trace", "t-1"}}, {"Content-Length", "Content-Type"}},
        {"POST", json, R"({"a":1})", {{"Content-Length", "7"}, {"Content-Type", "application/json"}}, {}},
        {"POST", {}, {}, {{"Content-Length", "0"}}, {"Content-Type"}},
        {"PATCH", json, {}, {{"Content-Length", "0"}, {"Content-Type", "application/json"}}, {}},
        {"PUT", json, "[]", {{"Content-Length", "2"}}, {}},
        {"DELETE", {}, {}, VLMSDKJSON::object(), {"Content-Length", "Content-Type"}},
        {"POST", json, largeBody, {{"Content-Length", std::to_string(largeBody.size())}}, {}},
    };
    ReplyRecorder recorder(rows.size());
    VLMSDKHTTPRequestManager manager(quickOptions());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        manager.performDataTaskRequest(makeRequest(rows[i].method, server_.url("/echo"), rows[i].headers, rows[i].body),
                                       recorder.completion(i));
    }
    ASSERT_TRUE(recorder.waitForCalls());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].method + " " + rows[i].body.value_or("(no body)").substr(0, 20));
        const Reply reply = recorder.reply(i);
        ASSERT_NE(reply.json, nullptr) << describe(reply.error);
        EXPECT_EQ(reply.json->json().at("method"), rows[i].method);
        EXPECT_EQ(reply.json->json().at("body"), rows[i].body.value_or(""));
        const VLMSDKJSON& headers = reply.json->json().at("headers");
        for (const auto& [name, value] : rows[i].seen.items()) {
            EXPECT_EQ(headers.value(name, VLMSDKJSON()), value) << name;
        }
        for (const auto& name : rows[i].absent) EXPECT_FALSE(headers.contains(name)) << name;
        EXPECT_FALSE(headers.contains("Expect"));
    }
}

TEST_P(HTTPRequestManagerTest, TheExchangeObserverSeesEachAttemptWithItsSecretsRedacted) {
    std::mutex mutex;
    std::vector<VLMSDKHTTPExchange> exchanges;
    auto options = quickOptions();
    options.exchangeObserver = [&](const VLMSDKHTTPExchange& exchange) {
        std::lock_guard lock(mutex);
        exchanges.push_back(exchange);
    };
    const std::string secretURL = "http://user:s3cret@127.0.0.1:" + std::to_string(server_.port()) + "/echo";
    ReplyRecorder recorder(2);
    VLMSDKHTTPRequestManager manager(options);
    manager.performDataTaskRequest(makeRequest("POST", secretURL, {{"Authorization", "Bearer t0ken"}}, R"({"a":1})"),
                                   recorder.completion(0));
    manager.performDataTaskRequest(makeRequest("GET", server_.url("/status/404/json")), recorder.completion(1));
    ASSERT_TRUE(recorder.waitForCalls());
    manager.shutdown();
    std::lock_guard lock(mutex);
    ASSERT_EQ(exchanges.size(), 2u);
    std::sort(exchanges.begin(), exchanges.end(), [](auto& a, auto& b) { return a.method > b.method; });
    const auto& post = exchanges[0];
    EXPECT_EQ(post.url, "http://user:***@127.0.0.1:" + std::to_string(server_.port()) + "/echo");
    EXPECT_EQ(post.requestHeaders, (VLMSDKRequest::Headers{{"Authorization", "Bearer ***"}}));
    EXPECT_EQ(post.requestBody, R"({"a":1})");
    EXPECT_EQ(post.statusCode, 200);
    EXPECT_NE(post.responseBody.find("\"method\":\"POST\""), std::string::npos) << post.responseBody;
    EXPECT_EQ(post.attempt, 1u);
    EXPECT_TRUE(post.failure.empty());
    EXPECT_EQ(exchanges[1].statusCode, 404);
    EXPECT_EQ(exchanges[1].responseBody, R"({"error": "status"})");
}

TEST_P(HTTPRequestManagerTest, ManyThreadsSendAtOnceAndEveryRequestGetsItsOwnReplyThoughHandlersThrow) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 50;
    constexpr std::size_t kConnections = 8;
    auto options = quickOptions();
    options.maximumLiveTransfers = kConnections;
    ReplyRecorder recorder(kThreads * kPerThread, true);
    VLMSDKHTTPRequestManager manager(options);
    std::latch ready(kThreads);
    std::vector<std::jthread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            ready.arrive_and_wait();
            for (int index = t * kPerThread; index < (t + 1) * kPerThread; ++index) {
                manager.performDataTaskRequest(makeRequest("GET", server_.url("/json?i=" + std::to_string(index))),
                                               recorder.completion(static_cast<std::size_t>(index)));
            }
        });
    }
    senders.clear();
    ASSERT_TRUE(recorder.waitForCalls());
    for (int index = 0; index < kThreads * kPerThread; ++index) {
        const Reply reply = recorder.reply(static_cast<std::size_t>(index));
        ASSERT_NE(reply.json, nullptr) << index << ": " << describe(reply.error);
        EXPECT_EQ(reply.json->json().value("i", -1), index);
    }
    const auto statistics = manager.statistics();
    EXPECT_EQ(statistics.requestsSent, static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_EQ(statistics.requestsCompleted, static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_LE(statistics.connectionsOpened, kConnections);
    manager.shutdown();
    recorder.expectEachCalledOnce();
}

TEST_P(HTTPRequestManagerTest, ConnectionsOfABurstStayOpenForTheNextOne) {
    constexpr std::size_t kRounds = 3;
    std::size_t arrived = 0;
    // One at a time reuses one connection; a burst of eight at once needs eight, and keeps all of them.
    for (const std::size_t burst : {1, 8}) {
        SCOPED_TRACE(burst);
        ReplyRecorder recorder(kRounds * burst);
        VLMSDKHTTPRequestManager manager(quickOptions());
        for (std::size_t round = 0; round < kRounds; ++round) {
            for (std::size_t k = 0; k < burst; ++k) {
                manager.performDataTaskRequest(makeRequest("GET", server_.url("/hold")),
                                               recorder.completion(round * burst + k));
            }
            // Answered one by one, so that the burst's transfers end one after another.
            ASSERT_TRUE(waitForHeldArrivals(arrived += burst));
            for (std::size_t k = 0; k < burst; ++k) {
                releaseHeldRequests(1);
                ASSERT_TRUE(recorder.waitForCalls(round * burst + k + 1));
            }
        }
        std::set<int> clientPorts;
        for (std::size_t i = 0; i < kRounds * burst; ++i) {
            const Reply reply = recorder.reply(i);
            ASSERT_NE(reply.json, nullptr) << i << ": " << describe(reply.error);
            clientPorts.insert(reply.json->json().at("port").get<int>());
        }
        EXPECT_EQ(clientPorts.size(), burst) << "the server saw this many connections";
        EXPECT_EQ(manager.connectionsOpened(), burst);
    }
}

TEST_P(HTTPRequestManagerTest, APrewarmedConnectionCarriesTheFirstRequest) {
    VLMSDKHTTPRequestManager manager(quickOptions());
    manager.prewarm(server_.url("/"));  // whatever answers: here a 404
    // Nothing is posted when it ends on the network thread: the count is looked at as the queue is pumped.
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (manager.statistics().requestsCompleted < 1 && std::chrono::steady_clock::now() < deadline) {
        VLMSDKMainQueue::runFor(5ms);
    }
    ASSERT_EQ(manager.statistics().requestsCompleted, 1u);
    EXPECT_EQ(manager.connectionsOpened(), 1u);
    ReplyRecorder recorder(1);
    manager.performDataTaskRequest(makeRequest("GET", server_.url("/json")), recorder.completion(0));
    ASSERT_TRUE(recorder.waitForCalls());
    EXPECT_EQ(recorder.reply(0).error, nullptr) << describe(recorder.reply(0).error);
    EXPECT_EQ(manager.connectionsOpened(), 1u);  // the first request found the connection open
}

/// One connection of a scripted server, as a fault row's script sees it: requests read one at a time and
/// logged with the connection's number, so that a row can say what reached the server on which connection.
class FaultWire {
public:
    using Log = std::vector<std::string>;
    FaultWire(int socket, int connection, std::mutex& mutex, Log& log)
        : socket_(socket), connection_(connection), mutex_(mutex), log_(log) {}

    /// The next request's path ("" once the client closed), logged as "N METHOD PATH".
    std::string next() {
        const std::string request = ScriptedServer::readRequest(socket_);
        if (request.empty()) return "";
        const std::string line = request.substr(0, request.find(" HTTP/"));
        note(line);
        return line.substr(line.find(' ') + 1);
    }
    void send(std::string_view text) { ScriptedServer::sendAll(socket_, text); }
    /// Waits until the client closes the connection.
    void untilClosed() {
        while (!ScriptedServer::readRequest(socket_).empty()) {
        }
    }
    /// Closes the connection now, logged as "N closed".
    void close() {
        ::shutdown(socket_, SHUT_RDWR);
        note("closed");
    }
    /// Ends the connection with a reset instead of a close once the script returns.
    void resetOnClose() {
        const linger abort{1, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    int connection() const { return connection_; }

    /// A reply whose JSON body names `path`: a client that reads it as another request's reply is caught.
    static std::string answer(const std::string& path, const std::string& head = "HTTP/1.1 200 OK\r\n") {
        const std::string body = "{\"path\": \"" + path + "\"}";
        return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    static std::string chunked(const std::string& path, const std::string& trailer = "\r\n") {
        const std::string body = "{\"path\": \"" + path + "\"}";
        char size[16];
        std::snprintf(size, sizeof size, "%zx", body.size());
        return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + body +
               "\r\n0\r\n" + trailer;
    }

private:
    void note(const std::string& what) {
        std::lock_guard lock(mutex_);
        log_.push_back(std::to_string(connection_) + " " + what);
        wakeMainThread();
    }
    int socket_;
    int connection_;
    std::mutex& mutex_;
    Log& log_;
};

TEST_P(HTTPRequestManagerTest, EachWireFaultEndsAsTheTableSaysOnEitherTransport) {
    using W = FaultWire;
    struct Outcome {
        std::optional<VLMErrorCode> error;  // none: the reply to this very request arrives
        std::string says;                   // in the error's message
    };
    struct Row {
        const char* name;
        std::function<void(FaultWire&)> script;
        std::vector<std::pair<std::string, std::string>> requests;  // method, path; sent one after another
        std::vector<Outcome> outcomes;
        W::Log seen;  // what reached the server, on which connection
        std::optional<W::Log> seenOnLibCurl = std::nullopt;  // where libcurl differs, and the row says why
        std::chrono::milliseconds timeout = 20s;
        bool afterIdleClose = false;  // the second request waits until the server closed the first connection
        std::optional<std::chrono::milliseconds> maximumIdleTime = std::nullopt;  // the second request waits longer
    };
    // Serves every request with its own reply on connections after the first.
    const auto serveRest = [](FaultWire& wire) {
        for (std::string path = wire.next(); !path.empty(); path = wire.next()) wire.send(W::answer(path));
    };
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    const std::vector<Row> rows = {
        {"bytes past a length-framed reply: the connection is not reused, no stale reply read",
         [&](W& wire) {
             if (wire.connection() > 0) return serveRest(wire);
             wire.send(W::answer(wire.next()) + W::answer("/stale"));
             wire.untilClosed();
         },
         {{"GET", "/a"}, {"GET", "/b"}}, {{}, {}}, {"0 GET /a", "1 GET /b"}},
        // libcurl drops the bytes it read past the last chunk and keeps the connection; were they to come
        // later, its check before reuse would find the connection readable and close it.
        {"bytes past a chunked reply: never read as the next reply",
         [&](W& wire) {
             if (wire.connection() > 0) return serveRest(wire);
             wire.send(W::chunked(wire.next()) + W::answer("/stale"));
             serveRest(wire);
         },
         {{"GET", "/a"}, {"GET", "/b"}}, {{}, {}}, {"0 GET /a", "1 GET /b"}, W::Log{"0 GET /a", "0 GET /b"}},
        {"a reset when the kept connection is reused: a GET goes again on a new one",
         [&](W& wire) {
             if (wire.connection() > 0) return serveRest(wire);
             wire.send(W::answer(wire.next()));
             wire.next();
             wire.resetOnClose();
         },
         {{"GET", "/a"}, {"GET", "/b"}}, {{}, {}}, {"0 GET /a", "0 GET /b", "1 GET /b"}},
        {"a close while idle: a POST goes on a new connection, never on the closed one",
         [&](W& wire) {
             if (wire.connection() > 0) return serveRest(wire);
             wire.send(W::answer(wire.next()));
             wire.close();
         },
         {{"GET", "/a"}, {"POST", "/b"}}, {{}, {}}, {"0 GET /a", "0 closed", "1 POST /b"}, std::nullopt, 20s, true},
        // libcurl counts idle time in whole seconds: the limit is one.
        {"a connection idle past the limit is not reused",
         [&](W& wire) { serveRest(wire); },
         {{"GET", "/a"}, {"GET", "/b"}}, {{}, {}}, {"0 GET /a", "1 GET /b"}, std::nullopt, 20s, false, 1s},
        {"a POST the server acts on and closes without answering goes out once",
         [&](W& wire) {
             if (wire.connection() > 0) return serveRest(wire);
             wire.send(W::answer(wire.next()));
             wire.next();
         },
         {{"GET", "/a"}, {"POST", "/pay"}, {"POST", "/c"}},
         {{}, {VLMErrorCode::Transport, "may have acted"}, {}},
         // libcurl connects again for its own re-send before it finds the body cannot be rewound: connection 1
         // carries nothing.
         {"0 GET /a", "0 POST /pay", "1 POST /c"}, W::Log{"0 GET /a", "0 POST /pay", "2 POST /c"}},
        {"a protocol switch nobody asked for is refused at once",
         [](W& wire) {
             wire.next();
             wire.send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\nConnection: Upgrade\r\n\r\n");
             wire.untilClosed();
         },
         {{"GET", "/a"}}, {{VLMErrorCode::Transport, "switched protocols"}}, {"0 GET /a"}},
        {"header lines ending in a bare LF are refused at once",
         [](W& wire) {
             wire.next();
             wire.send("HTTP/1.1 200 OK\nContent-Length: 2\n\n{}");
             wire.untilClosed();
         },
         {{"GET", "/a"}}, {{VLMErrorCode::Transport, "bare LF"}}, {"0 GET /a"}},
        {"interim replies before the answer are passed over",
         [&](W& wire) { wire.send(interim + interim + W::answer(wire.next())); }, {{"GET", "/a"}}, {{}}, {"0 GET /a"}},
        {"interim replies without end are refused after five",
         [&](W& wire) {
             wire.next();
             for (int i = 0; i < 6; ++i) wire.send(interim);
             wire.untilClosed();
         },
         {{"GET", "/a"}}, {{VLMErrorCode::Transport, "interim"}}, {"0 GET /a"}},
        {"trailer fields are read past",
         [](W& wire) { wire.send(W::chunked(wire.next(), "X-A: 1\r\nX-B: 2\r\n\r\n")); }, {{"GET", "/a"}}, {{}},
         {"0 GET /a"}},
        {"trailer fields without end are refused",
         [](W& wire) {
             std::string trailer;
             for (int i = 0; i < 100; ++i) trailer += "X-T: " + std::to_string(i) + "\r\n";
             wire.send(W::chunked(wire.next(), trailer));
             wire.untilClosed();
         },
         {{"GET", "/a"}}, {{VLMErrorCode::Transport, "trailer"}}, {"0 GET /a"}},
        {"a reply cut short",
         [](W& wire) {
             wire.next();
             wire.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{}");
         },
         {{"GET", "/a"}}, {{VLMErrorCode::Transport, "GET "}}, {"0 GET /a"}},
        {"a server that never answers",
         [](W& wire) {
             wire.next();
             wire.untilClosed();
         },
         {{"GET", "/a"}}, {{VLMErrorCode::Timeout, "GET "}}, {"0 GET /a"}, std::nullopt, 300ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::mutex mutex;
        W::Log seen;
        ReplyRecorder recorder(row.requests.size());
        {
            const ScriptedServer server([&](int socket, int connection) {
                FaultWire wire(socket, connection, mutex, seen);
                row.script(wire);
            });
            auto options = quickOptions();
            options.requestTimeout = row.timeout;
            if (row.maximumIdleTime) options.maximumIdleTime = *row.maximumIdleTime;
            VLMSDKHTTPRequestManager manager(options);
            for (std::size_t i = 0; i < row.requests.size(); ++i) {
                if (i == 1 && row.afterIdleClose) {
                    ASSERT_TRUE(VLMSDKMainQueue::runUntil(
                        [&] {
                            std::lock_guard lock(mutex);
                            return std::find(seen.begin(), seen.end(), "0 closed") != seen.end();
                        },
                        kHangGuard));
                }
                // Not a synchronisation: the connection has to age past the limit.
                if (i == 1 && row.maximumIdleTime) VLMSDKMainQueue::runFor(*row.maximumIdleTime + 200ms);
                const auto& [method, path] = row.requests[i];
                manager.performDataTaskRequest(
                    makeRequest(method, server.url(path), {}, method == "GET" ? std::nullopt : std::optional<std::string>("{}")),
                    recorder.completion(i));
                ASSERT_TRUE(recorder.waitForCalls(i + 1));
                const Reply reply = recorder.reply(i);
                const Outcome& outcome = row.outcomes[i];
                SCOPED_TRACE(method + " " + path);
                ASSERT_EQ(reply.error ? std::optional(reply.error->code()) : std::nullopt, outcome.error)
                    << describe(reply.error);
                if (outcome.error) {
                    EXPECT_NE(reply.error->developerMessage().find(outcome.says), std::string::npos)
                        << reply.error->developerMessage();
                } else {
                    ASSERT_NE(reply.json, nullptr);
                    EXPECT_EQ(reply.json->json(), (VLMSDKJSON{{"path", path}}));
                }
            }
            manager.shutdown();
        }
        recorder.expectEachCalledOnce();
        const bool libcurl = std::get<Transport>(GetParam()) == Transport::LibCurl;
        EXPECT_EQ(seen, libcurl && row.seenOnLibCurl ? *row.seenOnLibCurl : row.seen);
    }
}

TEST_P(HTTPRequestManagerTest, EveryWayOfStoppingAnswersQueuedAndLiveRequestsExactlyOnce) {
    constexpr std::size_t kLive = 4;
    constexpr std::size_t kRequests = 7;  // a quick one, three held on the wire and three still queued
    enum class Stop { Shutdown, Destruction, FromAReplyHandler, FromAnotherThread };
    const char* const names[] = {"shut down", "destroyed", "from a reply handler", "from another thread"};
    std::size_t arrived = 0;
    for (const Stop stop : {Stop::Shutdown, Stop::Destruction, Stop::FromAReplyHandler, Stop::FromAnotherThread}) {
        SCOPED_TRACE(names[static_cast<int>(stop)]);
        auto options = quickOptions();
        options.maximumLiveTransfers = kLive;
        ReplyRecorder recorder(kRequests);
        auto manager = std::make_unique<VLMSDKHTTPRequestManager>(options);
        const auto hold = [&](std::size_t i) {
            manager->performDataTaskRequest(makeRequest("GET", server_.url("/hold")), recorder.completion(i));
        };
        for (std::size_t i = 1; i < kLive; ++i) hold(i);
        ASSERT_TRUE(waitForHeldArrivals(arrived += kLive - 1));
        auto quick = recorder.completion(0);
        if (stop == Stop::FromAReplyHandler) {
            quick = [record = std::move(quick), raw = manager.get()](auto json, auto response, VLMErrorPtr error) {
                raw->shutdown();  // only starts it: this handler is still running
                record(std::move(json), std::move(response), std::move(error));
            };
        }
        manager->performDataTaskRequest(makeRequest("GET", server_.url("/json")), quick);
        for (std::size_t i = kLive; i < kRequests; ++i) hold(i);
        if (stop == Stop::FromAReplyHandler) {
            ASSERT_TRUE(recorder.waitForCalls());
        } else {
            ASSERT_TRUE(recorder.waitForCalls(1));
            EXPECT_EQ(recorder.total(), 1u);
            if (stop == Stop::Shutdown) manager->shutdown();
            if (stop == Stop::Destruction) manager.reset();
            // The main thread is not pumping now; the shutdown must not wait for it.
            if (stop == Stop::FromAnotherThread) std::thread([&] { manager->shutdown(); }).join();
            // Every handler ran before the stop returned.
            ASSERT_EQ(recorder.total(), kRequests);
        }
        recorder.expectEachCalledOnce();
        EXPECT_EQ(recorder.reply(0).error, nullptr) << describe(recorder.reply(0).error);
        for (std::size_t i = 1; i < kRequests; ++i) {
            ASSERT_NE(recorder.reply(i).error, nullptr) << i;
            EXPECT_EQ(recorder.reply(i).error->code(), VLMErrorCode::Cancelled) << describe(recorder.reply(i).error);
            EXPECT_EQ(recorder.reply(i).response, nullptr);
        }
        if (stop == Stop::Shutdown) {
            // Later requests are answered at once, on the calling thread, and nothing runs after that.
            ReplyRecorder late(1);
            manager->performDataTaskRequest(makeRequest("GET", server_.url("/json")), late.completion(0));
            ASSERT_EQ(late.total(), 1u);
            EXPECT_EQ(late.reply(0).thread, std::this_thread::get_id());
            ASSERT_NE(late.reply(0).error, nullptr);
            EXPECT_EQ(late.reply(0).error->code(), VLMErrorCode::Cancelled);
            manager->shutdown();
            EXPECT_EQ(late.total(), 1u);
            EXPECT_EQ(manager->statistics().requestsCompleted, kRequests + 1);
        }
        manager.reset();
        VLMSDKMainQueue::drain();
        recorder.expectEachCalledOnce();
    }
}

TEST_P(HTTPRequestManagerTest, ACancelAnswersTheRequestOnceWhereverItIsAndSaysWhenTheServiceMayHaveActed) {
    auto options = quickOptions();
    options.maximumLiveTransfers = 2;
    VLMSDKHTTPRequestManager manager(options);
    constexpr std::size_t kRequests = 5;
    ReplyRecorder recorder(kRequests);
    std::vector<std::shared_ptr<VLMSDKCancellation>> cancels;
    for (std::size_t i = 0; i < kRequests; ++i) cancels.push_back(VLMSDKCancellation::make());
    const auto send = [&](std::size_t i, const char* method, const char* path) {
        VLMSDKRequestControl control;
        control.cancellation = cancels[i];
        manager.performControlledRequest(makeRequest(method, server_.url(path)), control, recorder.completion(i));
    };
    const auto expectCancelled = [&](std::size_t i, bool mayHaveActed) {
        const auto error = recorder.reply(i).error;
        ASSERT_NE(error, nullptr) << i;
        EXPECT_EQ(error->code(), VLMErrorCode::Cancelled) << describe(error);
        EXPECT_EQ(error->developerMessage().find("may have acted") != std::string::npos, mayHaveActed)
            << describe(error);
        EXPECT_EQ(recorder.reply(i).response, nullptr);
    };

    // Answered, then cancelled: nothing changes.
    send(0, "GET", "/json");
    ASSERT_TRUE(recorder.waitForCalls(1));
    cancels[0]->cancel();
    // Cancelled before it is handed over: answered at once, on the calling thread.
    cancels[1]->cancel();
    send(1, "GET", "/json");
    EXPECT_EQ(recorder.total(), 2u);
    EXPECT_EQ(recorder.reply(1).thread, std::this_thread::get_id());
    // Two on the wire (a POST among them), one waiting for a slot; the server answers none of them.
    send(2, "GET", "/hold");
    send(3, "POST", "/hold");
    ASSERT_TRUE(waitForHeldArrivals(2));
    send(4, "GET", "/hold");
    // Cancelled from another thread, each in turn: the waiting one, then the two on the wire.
    for (const std::size_t i : {4u, 3u, 2u}) {
        std::thread([&] { cancels[i]->cancel(); }).join();
        ASSERT_TRUE(recorder.waitForCalls(kRequests - i + 2)) << i;
    }
    recorder.expectEachCalledOnce();
    EXPECT_EQ(recorder.reply(0).error, nullptr);
    expectCancelled(1, false);
    expectCancelled(2, false);
    expectCancelled(3, true);
    expectCancelled(4, false);
    {
        std::lock_guard lock(holdMutex_);
        EXPECT_EQ(heldArrivals_, 2u);  // the waiting one never went out
    }
    VLMSDKMainQueue::runFor(50ms);
    EXPECT_EQ(recorder.total(), kRequests);
}

TEST_P(HTTPRequestManagerTest, AThousandRequestsCancelledAtRandomFromTwoThreadsCompleteExactlyOnceEach) {
    constexpr std::size_t kRequests = 1000;
    VLMSDKHTTPRequestManager manager(quickOptions());
    ReplyRecorder recorder(kRequests);
    std::vector<std::shared_ptr<VLMSDKCancellation>> cancels;
    for (std::size_t i = 0; i < kRequests; ++i) cancels.push_back(VLMSDKCancellation::make());
    // Each thread cancels every other request, in its own shuffled order, while the main thread sends.
    std::vector<std::thread> cancellers;
    for (unsigned seed : {1u, 2u}) {
        cancellers.emplace_back([&, seed] {
            std::vector<std::size_t> order;
            for (std::size_t i = seed - 1; i < kRequests; i += 2) order.push_back(i);
            std::shuffle(order.begin(), order.end(), std::mt19937(seed));
            for (const std::size_t i : order) {
                cancels[i]->cancel();
                if (i % 7 == 0) std::this_thread::yield();
            }
        });
    }
    for (std::size_t i = 0; i < kRequests; ++i) {
        VLMSDKRequestControl control;
        control.cancellation = cancels[i];
        manager.performControlledRequest(makeRequest("GET", server_.url("/json")), control, recorder.completion(i));
        if (i % 50 == 0) VLMSDKMainQueue::drain();
    }
    for (auto& thread : cancellers) thread.join();
    ASSERT_TRUE(recorder.waitForCalls());
    VLMSDKMainQueue::runFor(50ms);
    EXPECT_EQ(recorder.total(), kRequests);
    recorder.expectEachCalledOnce();
    for (std::size_t i = 0; i < kRequests; ++i) {
        const auto error = recorder.reply(i).error;
        if (error) {
            EXPECT_EQ(error->code(), VLMErrorCode::Cancelled) << i << ": " << describe(error);
        }
    }
}

TEST_P(TransportModeTest, TheRetryPolicySendsAgainOnlyWhatIsSafeToRepeat) {
    // "/flaky?id=K&fail=N&after=S": 503 (with Retry-After: S) for the first N requests of K, then 200.
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> keysSeen;  // per id: the Idempotency-Key of each request
    const TestHTTPServer server([&](httplib::Server& routes) {
        const auto flaky = [&](const httplib::Request& request, httplib::Response& response) {
            std::size_t seen = 0;
            {
                std::lock_guard lock(mutex);
                auto& keys = keysSeen[request.get_param_value("id")];
                keys.push_back(request.get_header_value("Idempotency-Key"));
                if (request.get_header_value_count("Idempotency-Key") > 1) keys.back() += " (twice)";
                seen = keys.size();
            }
            if (seen <= std::stoul(request.get_param_value("fail"))) {
                response.status = 503;
                response.set_header("Retry-After", request.get_param_value("after"));
                return;
            }
            response.set_content(R"({"ok": true})", "application/json");
        };
        routes.Get("/flaky", flaky);
        routes.Post("/flaky", flaky);
    });
    const int closedPort = [] {
        const TestHTTPServer gone([](httplib::Server&) {});
        return gone.port();
    }();
    struct Row {
        const char* name;
        const char* method;
        int fail;
        const char* retryAfter;
        bool keys;
        const char* ownKey;  // the request's own Idempotency-Key header, or nullptr
        bool refused;
        std::size_t serverHits;
        unsigned attempts;  // what the outcome reports
        bool succeeds;
    };
    const Row rows[] = {
        {"GET after two 503s", "GET", 2, "0", false, nullptr, false, 3, 3, true},
        {"GET, attempts exhausted", "GET", 9, "0", false, nullptr, false, 3, 3, false},
        {"POST after a 503, no key: never again", "POST", 1, "0", false, nullptr, false, 1, 1, false},
        {"POST after a 503 with a key", "POST", 1, "0", true, nullptr, false, 2, 2, true},
        {"POST with its own key, keys off", "POST", 1, "0", false, "own-7", false, 2, 2, true},
        {"POST with its own key, keys on: its own only", "POST", 1, "0", true, "own-8", false, 2, 2, true},
        {"Retry-After beyond the cap", "GET", 1, "60", false, nullptr, false, 1, 1, false},
        {"POST refused: it never left", "POST", 0, "0", false, nullptr, true, 0, 3, false},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        auto options = quickOptions();
        options.retry.maximumAttempts = 3;
        options.retry.initialBackoff = 1ms;
        options.retry.maximumBackoff = 1s;
        options.retry.idempotencyKeys = row.keys;
        std::vector<unsigned> observed;
        options.exchangeObserver = [&](const VLMSDKHTTPExchange& exchange) { observed.push_back(exchange.attempt); };
        VLMSDKHTTPRequestManager manager(options);
        const std::string query = "/flaky?id=" + std::to_string(i) + "&fail=" + std::to_string(row.fail) +
                                  "&after=" + row.retryAfter;
        const std::string url =
            row.refused ? "http://127.0.0.1:" + std::to_string(closedPort) + query : server.url(query);
        ReplyRecorder recorder(1);
        VLMSDKRequest::Headers headers;
        if (row.ownKey) headers.emplace_back("Idempotency-Key", row.ownKey);
        manager.performDataTaskRequest(makeRequest(row.method, url, headers, std::string("{}")), recorder.completion(0));
        ASSERT_TRUE(recorder.waitForCalls());
        VLMSDKMainQueue::runFor(20ms);
        recorder.expectEachCalledOnce();
        const Reply reply = recorder.reply(0);
        EXPECT_EQ(reply.error == nullptr && reply.response && reply.response->statusCode() == 200, row.succeeds)
            << describe(reply.error);
        if (reply.response) {
            EXPECT_EQ(reply.response->attempts(), row.attempts);
        }
        if (row.refused) {
            ASSERT_NE(reply.error, nullptr);
            EXPECT_NE(reply.error->developerMessage().find("after 3 attempts"), std::string::npos)
                << describe(reply.error);
        }
        std::vector<unsigned> expected(row.attempts);
        std::iota(expected.begin(), expected.end(), 1u);
        EXPECT_EQ(observed, expected);
        std::lock_guard lock(mutex);
        const auto& keys = keysSeen[std::to_string(i)];
        EXPECT_EQ(keys.size(), row.serverHits);
        for (const auto& key : keys) {
            EXPECT_EQ(key.empty(), !row.keys && !row.ownKey);
            if (row.ownKey) {
                EXPECT_EQ(key, row.ownKey);  // once, never beside the manager's
            }
            EXPECT_EQ(key, keys.front());  // the same key on every attempt
        }
    }
}

std::size_t threadCount() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

// A joined thread may still be listed for a moment while the kernel ends it (long enough to see under qemu):
// the count is read until it comes down, bounded by the hang guard.
std::size_t threadCountOnceSettledAt(std::size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    std::size_t count = threadCount();
    while (count > expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
        count = threadCount();
    }
    return count;
}

TEST(HTTPRequestManagerModes, ThePumpedModeRunsNoThreadOfItsOwnAndAutomaticFollowsTheExecutor) {
    const TestHTTPServer server([](httplib::Server& routes) {
        routes.Get("/json", [](auto&, httplib::Response& response) { response.set_content("{}", "application/json"); });
    });
    struct Row {
        const char* name;
        Mode mode;
        bool executorInstalled;
        bool handledOnMainThread;
    };
    const Row rows[] = {
        {"pumped", Mode::Pumped, false, true},
        {"automatic while the host pumps", Mode::Automatic, false, true},
        {"automatic with an executor", Mode::Automatic, true, false},
        {"threaded", Mode::Threaded, false, false},
    };
    {
        // The server starts its workers as it begins to listen; one exchange makes sure they all run.
        ReplyRecorder warmUp(1);
        VLMSDKHTTPRequestManager manager;
        manager.performDataTaskRequest(makeRequest("GET", server.url("/json")), warmUp.completion(0));
        ASSERT_TRUE(warmUp.waitForCalls());
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.executorInstalled) VLMSDKMainQueue::setExecutor([](VLMSDKMainQueue::Task) {});
        const std::size_t before = threadCount();
        VLMSDKHTTPRequestManager::Options options;
        options.mode = row.mode;
        VLMSDKHTTPRequestManager manager(options);
        auto handled = std::make_shared<std::promise<std::thread::id>>();
        auto result = handled->get_future();
        manager.performDataTaskRequest(makeRequest("GET", server.url("/json")),
                                       [handled](auto, auto, auto) { handled->set_value(std::this_thread::get_id()); });
        if (row.handledOnMainThread) {
            VLMSDKMainQueue::runUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, kHangGuard);
        }
        ASSERT_EQ(result.wait_for(kHangGuard), std::future_status::ready);
        EXPECT_EQ(result.get() == std::this_thread::get_id(), row.handledOnMainThread);
        EXPECT_EQ(threadCount() > before, !row.handledOnMainThread);
        manager.shutdown();
        EXPECT_EQ(threadCountOnceSettledAt(before), before);
        VLMSDKMainQueue::setExecutor(nullptr);
    }
}

TEST_P(TransportModeTest, ProxyOptionAndEmptyHeaderValuesReachTheWire) {
    struct Row {
        const char* name;
        bool viaProxy;
        std::string url;  // empty: the listener's own
        VLMSDKRequest::Headers headers;
        std::string expected;  // in the request head
    };
    const std::vector<Row> rows = {
        {"proxy option", true, "http://service.invalid/guest/a", {}, "GET http://service.invalid/guest/a HTTP/1.1\r\n"},
        {"empty header value", false, "", {{"X-Empty", ""}}, "\r\nX-Empty:\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The raw head, as the test HTTP server would not show it (it drops empty values); read once the
        // server's threads have ended.
        std::string head;
        ReplyRecorder recorder(1);
        {
            const ScriptedServer server([&](int socket, int) {
                head = ScriptedServer::readRequest(socket);
                ScriptedServer::sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
            });
            auto options = quickOptions();
            if (row.viaProxy) options.proxy = server.url();
            VLMSDKHTTPRequestManager manager(options);
            manager.performDataTaskRequest(makeRequest("GET", row.url.empty() ? server.url() : row.url, row.headers),
                                           recorder.completion(0));
            ASSERT_TRUE(recorder.waitForCalls());
        }
        EXPECT_EQ(recorder.reply(0).error, nullptr);
        EXPECT_NE(head.find(row.expected), std::string::npos) << head;
    }
}

INSTANTIATE_TEST_SUITE_P(LibCurl, TransportModeTest, kLibCurl, modeName);
INSTANTIATE_TEST_SUITE_P(HTTP1, TransportModeTest, kHTTP1, modeName);
INSTANTIATE_TEST_SUITE_P(LibCurl, HTTPRequestManagerTest, kLibCurl, modeName);
INSTANTIATE_TEST_SUITE_P(HTTP1, HTTPRequestManagerTest, kHTTP1, modeName);

}  // namespace
