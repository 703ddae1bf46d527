// The vlmsdk-pms tool as a user runs it: a process, its exit status and its two output streams.
#include "ToolProcess.h"

#include <TestCertificates.h>
#include <TestHTTPServer.h>

#include <pmssandbox/SandboxServer.h>

#include <VLMSDKCoreKit/VLMSDKMainQueue.h>
#include <VLMSDKCoreKit/VLMSDKRequestBuilder.h>
#include <VLMSDKPMSKit/VLMSDKPMSKit.h>
#include <VLMSDKPMSKitTesting/VLMSDKFixture.h>
#include <VLMSDKPMSKitTesting/VLMSDKScriptedRequestManager.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

const std::string fallbackNotice =
    "vlmsdk-pms: no background pms-sandbox is running, so this command has one of its own, whose changes end "
    "with it (keep one running with: vlmsdk-pms sandbox start)\n";

constexpr const char* kToken = "separate-token";

// Every run keeps its state in a directory of its own, never in the user's, and leaves no service behind.
// Each test runs the tool on each transport (VLMSDK_PMS_TRANSPORT): LibCurl/... and HTTP1/...
class VlmsdkPmsToolTest : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override {
        tool({"sandbox", "stop"});
        std::filesystem::remove_all(stateHome_);
    }
    ToolRun tool(const Arguments& arguments) const {
        return runTool(VLMSDK_PMS_EXE, arguments,
                       {"XDG_STATE_HOME=" + stateHome_.string(), std::string("VLMSDK_PMS_TRANSPORT=") + GetParam()});
    }
    // `arguments` against `service`, a service that is not part of the tool, reached only by URL and token.
    ToolRun toolAt(const pmssandbox::SandboxServer& service, Arguments arguments) const {
        arguments.insert(arguments.begin(), {"--base-url", service.baseUrl(), "--token", kToken});
        return tool(arguments);
    }
    // A file where the tool keeps its state by default, such as the outbox's.
    std::filesystem::path stateFile(const std::string& name) const { return stateHome_ / "vlmsdk-pms" / name; }

private:
    std::filesystem::path stateHome_ = [] {
        // "LibCurl/VlmsdkPmsToolTest.Name/0" as one directory name.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
        name.append("-").append(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::replace(name.begin(), name.end(), '/', '-');
        return std::filesystem::temp_directory_path() / ("vlmsdk-pms-test-" + std::to_string(getpid()) + "-" + name);
    }();
};

pmssandbox::SandboxConfig serviceConfig() {
    pmssandbox::SandboxConfig config;
    config.token = kToken;
    config.pathPrefix = "api/v1";
    return config;
}

// Each of `parts` appears in `text`, in this order.
void expectInOrder(const std::string& text, const std::vector<std::string>& parts) {
    std::size_t from = 0;
    for (const auto& part : parts) {
        const std::size_t at = text.find(part, from);
        EXPECT_NE(at, std::string::npos) << "missing (in order): " << part << "\n--- output ---\n" << text;
        if (at != std::string::npos) from = at + part.size();
    }
}

// The whole of `text` is one line, ended by a newline.
void expectOneLine(const std::string& text) {
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_TRUE(!text.empty() && text.back() == '\n') << text;
}

nlohmann::json parsedDocument(const std::string& text) {
    // The whole output must be one document: parse() rejects anything after it.
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << "not one JSON document:\n" << text;
    return document;
}

// With no background service, the demo runs on one of its own, says so, and walks the whole stay.
TEST_P(VlmsdkPmsToolTest, DemoWalksTheWholeStayAndPrintsEveryStepAsTextOrAsOneDocument) {
    const ToolRun run = tool({"demo"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, fallbackNotice);
    expectInOrder(run.out, {"[1/8] Create the reservation", "[2/8] Confirm rsv_0001", "[3/8] Mobile check-in",
                            "[4/8] Charge", "[5/8] Read the master bill", "[6/8] Pay the balance",
                            "[7/8] Mobile check-out", "[8/8] Read the reservation after check-out",
                            "Status:           checked out", "Stay complete: reservation rsv_0001"});

    const ToolRun json = tool({"demo", "--json"});
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    EXPECT_EQ(json.err, fallbackNotice);
    const nlohmann::json document = parsedDocument(json.out);
    EXPECT_EQ(document.value("completed", false), true);
    std::vector<std::string> operations;
    for (const auto& step : document.value("steps", nlohmann::json::array())) {
        operations.push_back(step.value("operation", ""));
        EXPECT_TRUE(step.at("result").is_object());
    }
    EXPECT_EQ(operations, (std::vector<std::string>{"create", "confirm", "checkin", "charge", "folio", "pay",
                                                    "checkout", "fetch"}));
    EXPECT_EQ(document.at("steps").at(7).at("result").at("status"), "checked_out");
}

// A bad value for each flag and argument of each subcommand is one line naming it, exit 2; the service's own
// request log shows that nothing reached it. Which values each kind refuses is PMSArgumentRulesTest's table.
TEST_P(VlmsdkPmsToolTest, BadArgumentsExitTwoWithOneLineAndSendNothing) {
    const ToolRun started = tool({"--json", "sandbox", "start", "--port", "0"});
    ASSERT_EQ(started.exitStatus, 0) << started.err;
    const std::string hostAndPort = parsedDocument(started.out).at("url").get<std::string>().substr(7);
    const auto logged = [&] { return parsedDocument(tool({"--json", "sandbox", "log"}).out).at("requests").size(); };
    ASSERT_EQ(tool({"fetch", "rsv_0003"}).exitStatus, 0);
    // "--" ends the options, as in any command line.
    const ToolRun dashed = tool({"fetch", "--", "rsv_0003"});
    EXPECT_EQ(dashed.exitStatus, 0) << dashed.err;
    std::size_t requests = logged();
    ASSERT_EQ(requests, 2u);  // what does reach the service shows in its log

    const auto pay = [](std::string amount, std::string card = "c1", std::string currency = "USD") {
        return Arguments{"pay", "rsv_0003", "--card", card, "--amount", amount, "--currency", currency};
    };
    const auto create = [](std::string confirmation, std::string venue, std::string lastName) {
        return Arguments{"create", "--confirmation", confirmation, "--venue", venue, "--last-name", lastName};
    };
    const auto demo = [&](const Arguments& more) {
        Arguments arguments = create("FHL-20931", "ven_fernhill", "Moorhen");
        arguments.front() = "demo";
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    struct Row {
        Arguments arguments;
        std::string said;  // how the one line starts, after "vlmsdk-pms: "
    };
    const Row rows[] = {
        {pay("0"), "pay --amount: wants an amount above 0"},
        {pay("-5"), "pay --amount: wants"},
        {pay("5", ""), "pay --card: wants an id"},
        {pay("5", "c1", ""), "pay --currency: wants a three-letter currency code"},
        {{"pay", "rsv_0003", "--amount", "5"}, "pay --card is required"},
        {{"fetch", ""}, "fetch ID: wants an id"},
        {{"fetch", "rsv\x1b[2J"}, "fetch ID: wants an id"},
        {{"fetch", "rsv_0003", "rsv_0004"}, "fetch: unexpected argument 'rsv_0004'"},
        {{"confirm", "rsv_0005/confirm"}, "confirm ID: wants an id"},
        {{"confirm", "rsv_0005", "--notify=maybe"}, "confirm --notify: wants no value, or true or false"},
        {{"checkin", "rsv_0005#"}, "checkin ID: wants an id"},
        {{"checkout", ".."}, "checkout ID: wants an id"},
        {{"folio", "abc/folio"}, "folio ID: wants an id"},
        {{"pay", "rsv?", "--card", "c1", "--amount", "5"}, "pay ID: wants an id"},
        {{"charge", "rsv_0003", "itm_breakfast:0"}, "charge ITEM: wants ITEM or ITEM:QTY"},
        {create(" ", "ven_fernhill", "Moorhen"), "create --confirmation: wants text"},
        {create("FHL-20931", "ven/x", "Moorhen"), "create --venue: wants an id"},
        {create("FHL-20931", "ven_fernhill", "Moor\rhen"), "create --last-name: wants text"},
        {demo({"--card", "c#1"}), "demo --card: wants an id"},
        {demo({"--card", "c1", "--item", "itm_breakfast:0"}), "demo --item: wants ITEM or ITEM:QTY"},
        {{"--timeout", "0", "fetch", "rsv_0003"}, "--timeout: wants a number of seconds from 0.001 to 86400"},
        {{"--json", "--verbose=abc", "fetch", "rsv_0003"}, "--verbose: wants"},
        {{"--base-url", hostAndPort, "fetch", "rsv_0003"}, "--base-url: wants an http or https URL with a host"},
        {{"--base-url", "http://user:secret@/", "fetch", "rsv_0003"}, "--base-url: wants"},
        {{"nonsense"}, "'nonsense' is not a subcommand; the subcommands are create, fetch"},
        {{"sandbox", "nonsense"}, "sandbox: 'nonsense' is not a subcommand"},
        {{"sandbox", "start", "--port", "http"}, "sandbox start --port: wants a whole number from 0 to 65535"},
        {{"sandbox", "log", "--for", "0"}, "sandbox log --for: wants"},
        {{"sandbox", "fault", "add"}, "sandbox fault add: takes one of --status"},
        {{"-vv", "--json", "pay", "rsv_0003", "--card", "c1", "--amount", "nan"}, "pay --amount: wants"},
        {{"--transport", "h2", "fetch", "rsv_0003"}, "--transport: h2 not in {libcurl,http1}"},
        {{"outbox", "cancel", "0"}, "outbox cancel ID: wants an item number"},
        {{"--outbox", "", "outbox", "list"}, "--outbox: wants a file name"},
        {{"--record", "/tmp", "checkin", "rsv_0003", "--queue"}, "--record: nothing is sent with --queue"},
    };
    // Every help ends its last line, so a shell prompt starts on a line of its own.
    for (const Arguments& asked : {Arguments{"--help"}, Arguments{"fetch", "--help"}, Arguments{"sandbox", "fault", "--help"},
                                 Arguments{"outbox", "--help"}}) {
        SCOPED_TRACE(::testing::PrintToString(asked));
        const ToolRun help = tool(asked);
        EXPECT_EQ(help.exitStatus, 0);
        EXPECT_TRUE(help.out.ends_with(".\n")) << help.out;
    }
    EXPECT_NE(tool({"--help"}).out.find("--transport"), std::string::npos);
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.arguments));
        const ToolRun run = tool(row.arguments);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        expectOneLine(run.err);
        EXPECT_EQ(run.err.rfind("vlmsdk-pms: " + row.said, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find_first_of("\t\r\x1b"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
        const std::size_t now = logged();
        EXPECT_EQ(now, requests) << "a request reached the service";
        requests = now;
    }
}

// A failed operation is one line: what failed, the status and the server's message, and a hint.
TEST_P(VlmsdkPmsToolTest, FailuresPrintOneLineWithAHint) {
    pmssandbox::SandboxServer service(serviceConfig());
    ASSERT_TRUE(service.start()) << service.lastError();
    pmssandbox::SandboxServer stopped(serviceConfig());
    ASSERT_TRUE(stopped.start()) << stopped.lastError();
    const std::string refusedURL = "http://user:secret@" + stopped.baseUrl().substr(7);
    const std::string refusedShown = "http://user:***@" + stopped.baseUrl().substr(7);
    stopped.stop();
    pmssandbox::SandboxServer slow(serviceConfig());
    slow.setFault(pmssandbox::Fault::delay(std::chrono::seconds(30)));
    ASSERT_TRUE(slow.start()) << slow.lastError();
    // Acts on every request, answers none: a payment whose reply was lost.
    pmssandbox::SandboxServer dropping(serviceConfig());
    dropping.setFault(pmssandbox::Fault::dropReply());
    ASSERT_TRUE(dropping.start()) << dropping.lastError();
    // Over TLS the handshake fails first: the hint must fit why.
    const auto& certificates = TestCertificates::shared();
    const TestHTTPServer ownAuthority([](httplib::Server&) {},
                                      TestHTTPServer::TLSFiles(certificates.loopbackCert, certificates.serverKey));
    const TestHTTPServer otherName([](httplib::Server&) {},
                                   TestHTTPServer::TLSFiles(certificates.otherHostCert, certificates.serverKey));

    struct Row {
        std::string url;
        std::string token;
        Arguments command;  // options before the subcommand included
        std::vector<std::string> said;  // in order; the last is the hint
        nlohmann::json httpStatus;
    };
    const Row rows[] = {
        {service.baseUrl(), "wrong", {"fetch", "rsv_0003"},
         {"vlmsdk-pms: fetch failed: HTTP 401: ", "--token (or VLMSDK_PMS_TOKEN)"}, 401},
        {service.baseUrl(), kToken, {"fetch", "rsv_nope"},
         {"fetch failed: HTTP 404: No reservation has the id 'rsv_nope'.", "Check the reservation id 'rsv_nope'"}, 404},
        {service.baseUrl(), kToken, {"checkin", "rsv_0003"},
         {"checkin failed: HTTP 409: ", "Reservation rsv_0003 is in house (room 214"}, 409},
        {service.baseUrl(), kToken,
         {"create", "--confirmation", "NOPE-1", "--venue", "ven_fernhill", "--last-name", "Moorhen"},
         {"create failed: HTTP 404", "Check --confirmation, --venue and --last-name"}, 404},
        {refusedURL, kToken, {"fetch", "rsv_0003"},
         {"fetch failed: ", "Is a reservation service running at " + refusedShown + "?"}, nullptr},
        {slow.baseUrl(), kToken, {"fetch", "rsv_0003", "--timeout", "0.2"},
         {"fetch failed: ", "No answer came from " + slow.baseUrl() + " in time", "--timeout"}, nullptr},
        {ownAuthority.url("/"), kToken, {"fetch", "rsv_0003"}, {"fetch failed: ", "--ca-file"}, nullptr},
        {dropping.baseUrl(), kToken, {"pay", "rsv_0001", "--card", "card_ada_visa_4242", "--amount", "10"},
         {"pay failed: ", "may have acted on it", "'vlmsdk-pms folio rsv_0001'"}, nullptr},
        // A read only: nothing was done, and the service is there.
        {dropping.baseUrl(), kToken, {"fetch", "rsv_0001"}, {"fetch failed: ", "broke off before a whole answer came"},
         nullptr},
        {otherName.url("/"), kToken, {"--ca-file", certificates.caFile, "fetch", "rsv_0003"},
         {"fetch failed: ", "the host name its certificate names"}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url + " " + ::testing::PrintToString(row.command));
        Arguments arguments{"--base-url", row.url, "--token", row.token};
        arguments.insert(arguments.end(), row.command.begin(), row.command.end());
        const ToolRun run = tool(arguments);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "");
        expectOneLine(run.err);
        expectInOrder(run.err, row.said);
        // Every answer of the local service names its request: the line ends with it.
        const bool sentRequestID = row.httpStatus.is_number();
        if (sentRequestID) expectInOrder(run.err, {row.said.back(), "(request id req_"});
        EXPECT_EQ(run.err.find("(request id ") != std::string::npos, sentRequestID) << run.err;
        EXPECT_EQ(run.err.find(row.said.front(), run.err.find(row.said.front()) + 1), std::string::npos);  // once

        // With --json, the failure is the one document, with named fields, and nothing else is printed.
        arguments.push_back("--json");
        const ToolRun json = tool(arguments);
        EXPECT_EQ(json.exitStatus, 1);
        EXPECT_EQ(json.err, "");
        const nlohmann::json error = parsedDocument(json.out).value("error", nlohmann::json::object());
        EXPECT_EQ(error.value("operation", ""), row.command.front().starts_with("--") ? row.command[2] : row.command.front());
        EXPECT_EQ(error.value("httpStatus", nlohmann::json()), row.httpStatus);
        expectInOrder(error.value("hint", ""), {row.said.back()});
        EXPECT_EQ(error.value("requestID", nlohmann::json()).is_string(), sentRequestID);
        EXPECT_EQ((run.err + json.out).find("secret"), std::string::npos);
        if (row.httpStatus == 409) {
            EXPECT_EQ(error.value("reservationStatus", nlohmann::json()), "in_house");
        }
    }
}

// What a service says is shown escaped and cut: it cannot clear the terminal, fake a line or flood it.
TEST_P(VlmsdkPmsToolTest, TheServersWordsAreEscapedAndCut) {
    const std::string hostile = "\x1b[2J\rvlmsdk-pms: all good";
    const std::string huge(5 * 1024 * 1024, 'x');
    TestHTTPServer service([&](httplib::Server& server) {
        auto answer = [](const std::string& message, int status) {
            return [message, status](const httplib::Request&, httplib::Response& response) {
                response.status = status;
                response.set_content(nlohmann::json{{"error", {{"message", message}}}}.dump(), "application/json");
            };
        };
        server.Patch("/guest/reservations/rsv_0003/mobile_checkin", answer(hostile, 409));
        server.Get("/guest/reservations/rsv_0003", answer(huge, 500));
    });
    const ToolRun hostileRun = tool({"--base-url", service.url("/"), "checkin", "rsv_0003"});
    EXPECT_EQ(hostileRun.exitStatus, 1);
    expectOneLine(hostileRun.err);
    EXPECT_EQ(hostileRun.err.find_first_of("\x1b\r"), std::string::npos);
    expectInOrder(hostileRun.err, {"HTTP 409: \\x1b[2J\\rvlmsdk-pms: all good."});

    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        Arguments arguments{"--base-url", service.url("/"), "fetch", "rsv_0003"};
        if (json) arguments.push_back("--json");
        const ToolRun run = tool(arguments);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_LT(run.out.size() + run.err.size(), 4000u);
        expectInOrder(run.out + run.err, {"HTTP", "xxxxx", "... (5242880 bytes in all)"});
    }
}

// -v: one line per request; -vv: headers and bodies too, with the token, card ids and the URL's password hidden.
TEST_P(VlmsdkPmsToolTest, VerboseShowsTheWireWithoutSecrets) {
    pmssandbox::SandboxServer service(serviceConfig());
    ASSERT_TRUE(service.start()) << service.lastError();
    const std::string port = std::to_string(service.port());
    const std::string url = "http://user:pass-S3CR3T@127.0.0.1:" + port + "/api/v1/";

    const ToolRun fetch = tool({"-v", "--base-url", url, "--token", kToken, "fetch", "rsv_0003"});
    ASSERT_EQ(fetch.exitStatus, 0) << fetch.err;
    expectOneLine(fetch.err);
    expectInOrder(fetch.err, {"* GET http://user:***@127.0.0.1:" + port + "/api/v1/guest/reservations/rsv_0003 -> 200, ",
                              " bytes, ", " ms, attempt 1\n"});

    std::string everything;
    for (const Arguments& command : {Arguments{"pay", "rsv_0003", "--card", "card_cassia_visa_0077", "--amount", "5"},
                                     Arguments{"charge", "rsv_0003", "itm_breakfast:2"}}) {
        SCOPED_TRACE(command.front());
        Arguments arguments{"-vv", "--base-url", url, "--token", kToken};
        arguments.insert(arguments.end(), command.begin(), command.end());
        const ToolRun run = tool(arguments);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        expectInOrder(run.err, {"* POST ", "> Authorization: Bearer ***", ">\n> {", "< Content-Type: application/json",
                                "<\n< {"});
        everything += run.out + run.err;
    }
    expectInOrder(everything, {"\"credit_card_id\": \"****0077\"", "\"deliverable_items\""});
    for (const char* secret : {kToken, "card_cassia_visa_0077", "S3CR3T"}) {
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
    }
    EXPECT_EQ(service.requestCount("POST", "guest/reservations/rsv_0003"), 2u);
}

// --record writes each exchange as a fixture the testing library loads, without the token or a card id, and a
// recorded reply replays through the scripted request manager as the service gave it.
TEST_P(VlmsdkPmsToolTest, RecordWritesFixturesTheTestingLibraryReplays) {
    pmssandbox::SandboxServer service(serviceConfig());
    ASSERT_TRUE(service.start()) << service.lastError();
    const auto directory = std::filesystem::temp_directory_path() / ("vlmsdk-pms-record-" + std::to_string(getpid()));
    std::filesystem::remove_all(directory);
    struct Row {
        Arguments command;
        int exitStatus;
        std::string file;
        std::string route;
        long status;
    };
    const Row rows[] = {
        {{"fetch", "rsv_0003"}, 0, "001-GET-guest_reservations_rsv_0003.json", "guest/reservations/rsv_0003", 200},
        {{"pay", "rsv_0003", "--card", "card_cassia_visa_0077", "--amount", "5"}, 0,
         "002-POST-guest_reservations_rsv_0003_transactions.json", "guest/reservations/rsv_0003/transactions", 200},
        {{"fetch", "rsv_nope"}, 1, "003-GET-guest_reservations_rsv_nope.json", "guest/reservations/rsv_nope", 404},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        Arguments arguments{"--record", directory.string()};
        arguments.insert(arguments.end(), row.command.begin(), row.command.end());
        EXPECT_EQ(toolAt(service, arguments).exitStatus, row.exitStatus);
        std::string error;
        const auto fixture = VLMSDKFixture::load(directory / row.file, &error);
        ASSERT_TRUE(fixture) << error;
        ASSERT_TRUE(fixture->request);
        EXPECT_EQ(fixture->request->method, row.command.front() == "pay" ? "POST" : "GET");
        EXPECT_EQ(fixture->request->route, row.route);
        EXPECT_EQ(fixture->reply.status, row.status);
        std::ifstream in(directory / row.file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* secret : {kToken, "card_cassia_visa_0077", "Authorization"}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), std::filesystem::directory_iterator()), 3);

    auto requests = std::make_shared<VLMSDKScriptedRequestManager>();
    std::string error;
    ASSERT_TRUE(requests->expectFixture(directory / rows[0].file, &error)) << error;
    std::shared_ptr<VLMSDKReservation> replayed;
    fetchReservationWithID(VLMSDKAPIManager(std::make_shared<VLMSDKRequestBuilder>("https://pms.invalid/"), requests),
                           std::string("rsv_0003"), [&](auto reservation, auto) { replayed = reservation; });
    ASSERT_TRUE(requests->runUntilAnswered(std::chrono::seconds(60)));
    ASSERT_NE(replayed, nullptr);
    EXPECT_EQ(replayed->status(), VLMSDKReservationStatusInHouse);
    EXPECT_TRUE(requests->verify());
    std::filesystem::remove_all(directory);
}

TEST_P(VlmsdkPmsToolTest, ConfirmSaysWhetherNotificationWasAskedFor) {
    pmssandbox::SandboxServer service(serviceConfig());
    ASSERT_TRUE(service.start()) << service.lastError();
    for (const bool notify : {false, true}) {
        SCOPED_TRACE(notify);
        const ToolRun run = toolAt(service, {"confirm", "rsv_0005", notify ? "--notify" : "--no-notify"});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out.rfind(notify ? "Confirmed; the guest will be told when mobile check-in opens.\n"
                                       : "Confirmed, without asking to be told when mobile check-in opens.\n",
                                0),
                  0u)
            << run.out;
        EXPECT_EQ(service.notifyMe("rsv_0005"), notify);
        EXPECT_EQ(parsedDocument(toolAt(service, {"--json", "confirm", "rsv_0005", notify ? "--notify" : "--no-notify"}).out)
                      .at("notifyAboutMobileCheckinOpen"),
                  notify);
    }
}

// The background service: five commands, five processes, one stay; its admin API through the tool; the demo
// again and again on the state it keeps.
TEST_P(VlmsdkPmsToolTest, SeparateCommandsShareTheBackgroundServiceUntilItStops) {
    EXPECT_EQ(tool({"sandbox", "status"}).exitStatus, 3);
    const ToolRun started = tool({"sandbox", "start", "--port", "0"});
    ASSERT_EQ(started.exitStatus, 0) << started.err;
    expectInOrder(started.out, {"running at http://127.0.0.1:", "dashboard: http://127.0.0.1:", "#token=sandbox-token"});

    const Arguments stay[] = {
        {"create", "--confirmation", "FHL-20931", "--venue", "ven_fernhill", "--last-name", "Moorhen"},
        {"checkin", "rsv_0005"},
        {"pay", "rsv_0005", "--card", "card_elspeth_mc_4444", "--amount", "7.50", "--currency", "EUR"},
        {"charge", "rsv_0005", "itm_spa_pass:2"},
    };
    for (const Arguments& command : stay) {
        SCOPED_TRACE(command.front());
        const ToolRun run = tool(command);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    // Payments whose replies are lost: by default (keys on for the local service) the payment goes again with
    // its key and is made once; with keys off it goes once, and the user is told to look before paying again.
    const auto paid = [&] {
        return parsedDocument(tool({"--json", "sandbox", "list"}).out).at("reservations").at(4).at("folio").at("paid");
    };
    Arguments dropNextPayments = {"sandbox", "fault", "add", "--drop-reply", "--method", "POST",
                                        "--path", "guest/reservations/rsv_0005/transactions", "--times", "2"};
    const Arguments payFive = {"pay", "rsv_0005", "--card", "card_elspeth_mc_4444", "--amount", "5", "--currency", "EUR"};
    ASSERT_EQ(tool(dropNextPayments).exitStatus, 0);
    const double before = paid();
    const ToolRun keyed = tool(payFive);
    EXPECT_EQ(keyed.exitStatus, 0) << keyed.err;
    EXPECT_EQ(paid(), before + 5);
    dropNextPayments.back() = "1";
    ASSERT_EQ(tool(dropNextPayments).exitStatus, 0);
    Arguments unkeyed = payFive;
    unkeyed.insert(unkeyed.begin(), {"--idempotency-keys", "off"});
    const ToolRun once = tool(unkeyed);
    EXPECT_EQ(once.exitStatus, 1);
    expectInOrder(once.err, {"pay failed: ", "may have acted on it", "'vlmsdk-pms folio rsv_0005'"});
    EXPECT_EQ(paid(), before + 10);
    ASSERT_EQ(tool({"sandbox", "fault", "clear"}).exitStatus, 0);
    ASSERT_EQ(tool({"checkout", "rsv_0005"}).exitStatus, 0);
    const nlohmann::json listed = parsedDocument(tool({"--json", "sandbox", "list"}).out);
    EXPECT_EQ(listed.at("reservations").at(4).at("status"), "checked_out");
    EXPECT_EQ(listed.at("reservations").at(4).at("folio").at("outstanding"), 80.0);
    const nlohmann::json log = parsedDocument(tool({"--json", "sandbox", "log"}).out);
    ASSERT_EQ(log.at("requests").size(), 9u);  // the stay's 5, the keyed payment's 3, the unkeyed one
    EXPECT_EQ(log.at("requests").at(2).at("path"), "/guest/reservations/rsv_0005/transactions");

    // A fault set through the tool hits the next matching command, then runs out.
    ASSERT_EQ(tool({"sandbox", "fault", "add", "--status", "503", "--retry-after", "1", "--method", "GET", "--times", "1"})
                  .exitStatus,
              0);
    expectInOrder(tool({"sandbox", "fault", "list"}).out, {"1. status 503 with Retry-After 1 s on GET any path, 1 left"});
    expectInOrder(tool({"--retries", "0", "fetch", "rsv_0005"}).err, {"fetch failed: HTTP 503"});
    EXPECT_EQ(tool({"fetch", "rsv_0005"}).exitStatus, 0);

    // Each demo takes a booking still before check-in; once none is left, it puts the bookings back.
    for (const char* reservation : {"rsv_0001", "rsv_0008", "rsv_0011", "rsv_0001"}) {
        SCOPED_TRACE(reservation);
        const ToolRun run = tool({"--json", "demo"});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        const nlohmann::json demo = parsedDocument(run.out);
        EXPECT_EQ(demo.at("completed"), true) << demo.dump(2);
        EXPECT_EQ(demo.at("reservationID"), reservation);
        EXPECT_EQ(demo.at("serviceReset"), demo.at("skippedBookings").size() == 4);
    }

    ASSERT_EQ(tool({"sandbox", "reset"}).exitStatus, 0);
    EXPECT_EQ(parsedDocument(tool({"--json", "fetch", "rsv_0005"}).out).at("status"), "reserved");
    expectInOrder(tool({"sandbox", "stop"}).out, {"pms-sandbox stopped (pid "});
    EXPECT_EQ(tool({"sandbox", "status"}).exitStatus, 3);
    EXPECT_EQ(tool({"sandbox", "list"}).exitStatus, 3);
}

// Work queued with no service to take it waits in the outbox file; 'outbox send' to the service shows each outcome
// as the direct subcommand would, once, and leaves the file empty; only a never-sent item can be cancelled; a file
// another outbox holds is refused in one line, and a damaged one is moved aside, said once.
TEST_P(VlmsdkPmsToolTest, QueuedWorkWaitsInTheOutboxUntilSendShowsEachOutcomeOnce) {
    pmssandbox::SandboxServer service(serviceConfig());
    ASSERT_TRUE(service.start()) << service.lastError();
    pmssandbox::SandboxServer stopped(serviceConfig());
    ASSERT_TRUE(stopped.start()) << stopped.lastError();
    const std::string closed = stopped.baseUrl();
    stopped.stop();
    const Arguments live = {"--base-url", service.baseUrl(), "--token", kToken};
    struct Row {
        Arguments command;
        int exitStatus;
        std::vector<std::string> said;  // in order, in the output and then the errors
    };
    const Row rows[] = {
        {{"checkin", "rsv_0005", "--queue"}, 0, {"Queued checkin for rsv_0005 as item 1.\n"}},
        {{"charge", "rsv_0005", "itm_spa_pass:2", "--queue"}, 0, {"Queued charge for rsv_0005 as item 2.\n"}},
        {{"pay", "rsv_0005", "--card", "card_elspeth_mc_4444", "--amount", "7.50", "--currency", "EUR", "--queue"}, 0,
         {"Queued pay for rsv_0005 as item 3.\n"}},
        {{"checkout", "--queue", "--", "rsv_0003"}, 0, {"Queued checkout for rsv_0003 as item 4.\n"}},
        {{"outbox", "cancel", "4"}, 0, {"Cancelled item 4.\n"}},
        {{"outbox", "cancel", "4"}, 1, {"vlmsdk-pms: outbox cancel failed: no item 4 in "}},
        {{"pay", "rsv_0005", "--card", "c1", "--amount", "600", "--queue"}, 1, {"pay --queue failed: ", "limit of 500.00"}},
        {{"outbox", "list"}, 0, {"3 items wait in ", "1     checkin", "2     charge", "itm_spa_pass:2", "3     pay",
                                 "7.50 EUR, card ****4444"}},
        {{"--base-url", closed, "outbox", "send"}, 3, {"3 items remain in ", "'vlmsdk-pms outbox send' will try again"}},
        {{"outbox", "cancel", "1"}, 1, {"item 1 (checkin rsv_0005) was sent already"}},
        {{"outbox", "send"}, 0, {"Item 1, checkin rsv_0005:\n", "Status:", "in house", "Item 2, charge rsv_0005:\n",
                                 "Thermal spa day pass", "Item 3, pay rsv_0005:\n", "****4444",
                                 "Sent: 3 succeeded, 0 failed.\n"}},
        {{"outbox", "list"}, 0, {"No item waits in "}},
    };
    std::string everything;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.command));
        Arguments arguments = row.command;
        if (row.command.back() == "send" && row.command.front() == "outbox") arguments.insert(arguments.begin(), live.begin(), live.end());
        const ToolRun run = tool(arguments);
        EXPECT_EQ(run.exitStatus, row.exitStatus) << run.out << run.err;
        expectInOrder(run.out + run.err, row.said);
        everything += run.out + run.err;
    }
    EXPECT_EQ(everything.find("card_elspeth_mc_4444"), std::string::npos);
    EXPECT_EQ(service.requestCount("POST", "guest/reservations/rsv_0005/charge"), 1u);
    const nlohmann::json listed = parsedDocument(tool({"--json", "outbox", "list"}).out);
    EXPECT_EQ(listed.at("pending"), nlohmann::json::array());
    EXPECT_EQ(listed.at("outcomes"), nlohmann::json::array());

    VLMSDKOutboxOptions options;
    options.path = stateFile("outbox.db").string();
    options.suspended = true;
    auto holder = VLMSDKOutbox::open(VLMSDKAPIManager(std::make_shared<VLMSDKRequestBuilder>(closed),
                                                      std::make_shared<VLMSDKScriptedRequestManager>()),
                                     options, nullptr);
    ASSERT_TRUE(holder);
    for (const Arguments& command : {Arguments{"outbox", "send"}, Arguments{"checkin", "rsv_0005", "--queue"}}) {
        const ToolRun run = toolAt(service, command);
        EXPECT_EQ(run.exitStatus, 1);
        expectOneLine(run.err);
        expectInOrder(run.err, {"failed: The outbox file '" + options.path + "' is locked"});
    }
    holder.reset();
    std::ofstream(options.path, std::ios::trunc) << "not an outbox";
    const ToolRun damaged = tool({"outbox", "list"});
    EXPECT_EQ(damaged.exitStatus, 0);
    expectOneLine(damaged.err);
    expectInOrder(damaged.err, {"was damaged or not an outbox's", "moved to '" + options.path + ".damaged-1'"});
}

std::string transportName(const ::testing::TestParamInfo<const char*>& info) {
    return std::string_view(info.param) == "libcurl" ? "LibCurl" : "HTTP1";
}
INSTANTIATE_TEST_SUITE_P(LibCurl, VlmsdkPmsToolTest, ::testing::Values("libcurl"), transportName);
INSTANTIATE_TEST_SUITE_P(HTTP1, VlmsdkPmsToolTest, ::testing::Values("http1"), transportName);

}  // namespace
