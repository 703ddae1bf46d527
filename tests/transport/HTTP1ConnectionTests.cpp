// The core's own HTTP/1.1 connection: which URLs it takes, the request text it writes, and whole
// exchanges against a scripted loopback server: kept alive, closed, refused, cut short, reset.
#include <Transport/VLMSDKHTTP1Connection.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedServer.h"

namespace {

using Connection = vlmsdk::detail::VLMSDKHTTP1Connection;
using Step = Connection::Step;

std::shared_ptr<const VLMSDKRequest> request(std::string method, std::string url, VLMSDKRequest::Headers headers = {},
                                             std::optional<std::string> body = std::nullopt) {
    return std::make_shared<const VLMSDKRequest>(
        VLMSDKRequest::Parts{std::move(method), "", std::move(url), std::move(headers), std::move(body), nullptr});
}

const auto readRequest = ScriptedServer::readRequest;
const auto sendAll = ScriptedServer::sendAll;

/// Waits on the connection and moves it on until the exchange ends (bounded: a hang fails the test).
Step drive(Connection& connection, Step step) {
    for (int round = 0; step == Step::Waiting && round < 10000; ++round) {
        pollfd wait{connection.descriptor(), connection.events(), 0};
        if (::poll(&wait, 1, 5000) != 1) {
            ADD_FAILURE() << "no progress within 5 s";
            return Step::Waiting;
        }
        step = connection.advance(wait.revents);
    }
    return step;
}

std::unique_ptr<Connection> open(const std::string& url, Connection::Target* target = nullptr) {
    const auto found = Connection::Target::of(url);
    EXPECT_TRUE(found) << url;
    if (!found) return nullptr;
    if (target) *target = *found;
    std::string error;
    auto connection = Connection::open(*found, &error);
    EXPECT_TRUE(connection) << error;
    return connection;
}

const vlmsdk::detail::VLMSDKHTTP1ReplyParser::Limits kLimits;

}  // namespace

TEST(VLMSDKHTTP1Connection, TakesHTTPToLiteralAddressesOnlyAndKeepsThePathAsGiven) {
    struct Row {
        const char* url;
        bool taken;
        const char* authority;
        const char* path;
        int family;
    };
    const Row rows[] = {
        {"http://127.0.0.1:8080/guest/reservations/r%2F1?x=1", true, "127.0.0.1:8080", "/guest/reservations/r%2F1?x=1",
         AF_INET},
        {"HTTP://127.0.0.1", true, "127.0.0.1", "/", AF_INET},
        {"http://127.0.0.1?q", true, "127.0.0.1", "/?q", AF_INET},
        {"http://127.0.0.1/a/../b#part", true, "127.0.0.1", "/a/../b", AF_INET},
        {"http://[::1]:81/x", true, "[::1]:81", "/x", AF_INET6},
        {"http://[::1]/", true, "[::1]", "/", AF_INET6},
        {"https://127.0.0.1/", false, "", "", 0},
        {"http://localhost:8080/", false, "", "", 0},
        {"http://user:secret@127.0.0.1/", false, "", "", 0},
        {"http://127.0.0.1:0/", false, "", "", 0},
        {"http://127.0.0.1:65536/", false, "", "", 0},
        {"http://127.0.0.1:80x/", false, "", "", 0},
        {"http://[::1/", false, "", "", 0},
        {"http://[::1]x/", false, "", "", 0},
        {"http:///", false, "", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        const auto target = Connection::Target::of(row.url);
        ASSERT_EQ(target.has_value(), row.taken);
        if (!target) continue;
        EXPECT_EQ(target->authority, row.authority);
        EXPECT_EQ(target->path, row.path);
        EXPECT_EQ(target->address.ss_family, row.family);
    }
}

TEST(VLMSDKHTTP1Connection, WritesTheRequestWithALengthForEveryMethodThatSendsABody) {
    const auto target = *Connection::Target::of("http://127.0.0.1:9/r?a=1");
    struct Row {
        std::shared_ptr<const VLMSDKRequest> request;
        std::optional<std::string> key;
        const char* text;
    };
    const Row rows[] = {
        {request("GET", "http://127.0.0.1:9/r?a=1", {{"Accept", "application/json"}, {"X-Empty", ""}}), std::nullopt,
         "GET /r?a=1 HTTP/1.1\r\nHost: 127.0.0.1:9\r\nAccept: application/json\r\nX-Empty:\r\n\r\n"},
        {request("POST", "http://127.0.0.1:9/r?a=1", {}, R"({"a":1})"), "k-7",
         "POST /r?a=1 HTTP/1.1\r\nHost: 127.0.0.1:9\r\nIdempotency-Key: k-7\r\nContent-Length: 7\r\n\r\n{\"a\":1}"},
        {request("PATCH", "http://127.0.0.1:9/r?a=1"), std::nullopt,
         "PATCH /r?a=1 HTTP/1.1\r\nHost: 127.0.0.1:9\r\nContent-Length: 0\r\n\r\n"},
        {request("DELETE", "http://127.0.0.1:9/r?a=1"), std::nullopt,
         "DELETE /r?a=1 HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n"},
        {request("DELETE", "http://127.0.0.1:9/r?a=1", {}, "{}"), std::nullopt,
         "DELETE /r?a=1 HTTP/1.1\r\nHost: 127.0.0.1:9\r\nContent-Length: 2\r\n\r\n{}"},
    };
    for (const Row& row : rows) EXPECT_EQ(Connection::requestText(*row.request, target, row.key), row.text);
}

TEST(VLMSDKHTTP1Connection, CarriesExchangesOneAfterAnotherWhileTheServerKeepsItOpen) {
    std::mutex mutex;
    std::vector<std::string> received;
    // Two answers on one connection, the second chunked and written in small pieces; then a close.
    const ScriptedServer server([&](int socket, int) {
        std::lock_guard lock(mutex);
        received.push_back(readRequest(socket));
        sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
        received.push_back(readRequest(socket));
        for (const char* piece :
             {"HTTP/1.1 201 Created\r\nTransfer-", "Encoding: chunked\r\n\r\n3\r", "\n[1]\r\n0\r\n\r\n"}) {
            sendAll(socket, piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    Connection::Target target;
    const auto connection = open(server.url("/r"), &target);
    ASSERT_TRUE(connection);
    const std::string first = Connection::requestText(*request("GET", server.url("/r")), target, std::nullopt);
    ASSERT_EQ(drive(*connection, connection->start(first, kLimits)), Step::Answered) << connection->failureMessage();
    EXPECT_FALSE(connection->reused());
    EXPECT_EQ(connection->reply().statusCode(), 200);
    EXPECT_EQ(connection->reply().body(), "{}");
    ASSERT_TRUE(connection->reusable());

    const std::string second =
        Connection::requestText(*request("POST", server.url("/r"), {}, std::string(300000, 'x')), target, std::nullopt);
    ASSERT_EQ(drive(*connection, connection->start(second, kLimits)), Step::Answered) << connection->failureMessage();
    EXPECT_TRUE(connection->reused());
    EXPECT_EQ(connection->bytesSent(), second.size());
    EXPECT_EQ(connection->reply().statusCode(), 201);
    EXPECT_EQ(connection->reply().body(), "[1]");
    EXPECT_TRUE(connection->reusable());

    // The server closes the idle connection: the wait on it says so.
    EXPECT_EQ(drive(*connection, Step::Waiting), Step::Failed);
    EXPECT_EQ(connection->failure(), Connection::Failure::NoAnswer);
    std::lock_guard lock(mutex);
    EXPECT_EQ(received, (std::vector<std::string>{first, second}));
}

TEST(VLMSDKHTTP1Connection, EndsEachExchangeThatCannotBeCompletedWithItsCause) {
    using Failure = Connection::Failure;
    struct Row {
        const char* what;
        ScriptedServer::Script script;
        Step step;
        Failure failure;
        bool reusable;
    };
    const Row rows[] = {
        {"answer, then close",
         [](int s, int) {
             readRequest(s), sendAll(s, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
         },
         Step::Answered, Failure::None, false},
        {"bytes past the answer",
         [](int s, int) { readRequest(s), sendAll(s, "HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1"); }, Step::Answered,
         Failure::None, false},
        {"closed without answering", [](int s, int) { readRequest(s); }, Step::Failed, Failure::NoAnswer, false},
        {"closed inside the body",
         [](int s, int) { readRequest(s), sendAll(s, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{}"); },
         Step::Failed, Failure::Reply, false},
        {"not HTTP", [](int s, int) { readRequest(s), sendAll(s, "hello\r\n\r\n"); }, Step::Failed, Failure::Reply,
         false},
        {"reset",
         [](int s, int) {
             readRequest(s);
             const linger abort{1, 0};
             ::setsockopt(s, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
         },
         Step::Failed, Failure::Receive, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ScriptedServer server(row.script);
        Connection::Target target;
        const auto connection = open(server.url(), &target);
        ASSERT_TRUE(connection);
        const Step step =
            drive(*connection,
                  connection->start(Connection::requestText(*request("GET", server.url()), target, {}), kLimits));
        EXPECT_EQ(step, row.step) << connection->failureMessage();
        EXPECT_EQ(connection->failure(), row.failure) << connection->failureMessage();
        EXPECT_EQ(connection->failureMessage().empty(), row.failure == Failure::None);
        EXPECT_EQ(connection->reusable(), row.reusable);
    }

    // Nobody listens: the connect fails, at once or once waited on.
    int closedPort = 0;
    {
        const ScriptedServer gone([](int, int) {});
        closedPort = gone.port();
    }
    const auto target = *Connection::Target::of("http://127.0.0.1:" + std::to_string(closedPort) + "/");
    std::string error;
    const auto connection = Connection::open(target, &error);
    if (connection) {
        EXPECT_EQ(drive(*connection, connection->start("GET / HTTP/1.1\r\n\r\n", kLimits)), Step::Failed);
        EXPECT_EQ(connection->failure(), Connection::Failure::Connect);
        error = connection->failureMessage();
    }
    EXPECT_NE(error.find("Connection refused"), std::string::npos) << error;
}
