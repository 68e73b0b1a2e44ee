// What the client refuses before anything goes out, how a cancelled exchange ends, and the
// base URLs it accepts.

#include "BaseUrl.h"
#include "RawServer.h"
#include "TestSupport.h"
#include "WebhookConsumerClient.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using namespace Tarn::Webhooks;

const std::string Secret = "c2lnbmluZy1rZXktb2YtdGhlLXRlc3QtY29uc3VtZXI=";

StartSessionEvent Event(const std::string& lineText = "Coffee") {
    StartSessionEvent event;
    event.header.eventCounter = 7;
    event.session.sessionId = OrvelUtility::Uuid::Create();
    SessionLine line;
    line.lineId = OrvelUtility::Uuid::Create();
    line.text = lineText;
    event.session.lines.push_back(line);
    return event;
}

TEST(BaseUrlTest, WhatIsRefusedIsNamed) {
    const struct {
        std::string url;
        std::string named; // empty: accepted
    } cases[] = {
        {"https://consumer.example/webhooks/", ""},
        {"http://127.0.0.1:8080/", ""},
        {"localhost:8080/hooks", ""}, // no scheme: https:// goes in front
        {"consumer.example", ""},
        {"http://[::1]:8080/v1/", ""},
        {"http://host/a:b@c/", ""}, // an "@" in the path is no user part
        {"", "is empty"},
        {"http://host/v1/?q=1", "query (?…)"},
        {"http://host?q=1", "query (?…)"},
        {"http://host/v1/#f", "fragment (#…)"},
        {"http://user:pass@host/", "user name or password"},
        {"http://user@host/", "user name or password"},
        {"user:pass@host/", "user name or password"},
        {std::string("http://host\0.evil/", 18), "control character"},
        {"http://host/\x7f/", "control character"},
        {"http://host/\t/", "control character"},
        {"file:///etc/passwd", "not file://"},
        {"ftp://host/", "not ftp://"},
        {"gopher://host/", "not gopher://"},
        {"Https://host/", "(in lower case), not Https://"},
        {"https://", "names no host"},
        {"http://:80/", "names no host"},
    };
    for (const auto& c : cases) {
        const std::string problem = BaseUrlProblem(c.url);
        if (c.named.empty()) {
            EXPECT_EQ(problem, "") << c.url;
        } else {
            EXPECT_NE(problem.find(c.named), std::string::npos) << c.url << ": " << problem;
            EXPECT_EQ(problem.rfind("The base URL ", 0), 0u) << problem;
        }
    }
}

TEST(BaseUrlTest, ThePasswordIsNeverShown) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://user:pass@host/startSession", "http://user:***@host/startSession"},
        {"https://u:p:q@host:8443/x", "https://u:***@host:8443/x"},
        {"user:pass@host/x", "user:***@host/x"},
        {"http://user@host/x", "http://user@host/x"},
        {"http://host:8080/a:b@c", "http://host:8080/a:b@c"},
        {"http://host/", "http://host/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlWithoutPassword(c.first), c.second) << c.first;
}

class ClientSafeguardsTest : public ::testing::Test {
protected:
    testsupport::TempDir temp;
    testsupport::ScopedEnv tmpdir{"TMPDIR", temp.Path()};
};

TEST_F(ClientSafeguardsTest, CancelFromAnotherThreadEndsAStalledExchange) {
    testsupport::RawServer stalled([](testsupport::RawServer::Connection& c) { c.WaitUntilPeerCloses(); });
    const auto client = std::make_shared<WebhookConsumerClient>(); // the tester's minute-long limit
    client->Init("sub-1", Secret, stalled.BaseUrl(), true);
    std::thread user([&] {
        ASSERT_TRUE(testsupport::Eventually([&] { return stalled.Requests().size() == 1; }));
        client->Cancel();
    });
    const WebhookResult result = client->startSession(Event());
    user.join();

    EXPECT_EQ(result.curlCode, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_TRUE(result.endedByClient);
    EXPECT_EQ(result.errorText, "The exchange was cancelled before the consumer's answer came in.");
    EXPECT_EQ(result.response.GetResult(), -1);
    EXPECT_GT(result.timing.bytesSent, 0u);
    EXPECT_EQ(stalled.Requests()[0].path, "/startSession");
    EXPECT_TRUE(client->IsCancelled());

    // A cancelled client sends nothing more.
    const WebhookResult next = client->startSession(Event());
    EXPECT_TRUE(next.endedByClient);
    EXPECT_EQ(next.errorText, "The exchange was cancelled; nothing was sent.");
    EXPECT_EQ(stalled.Requests().size(), 1u);
}

TEST_F(ClientSafeguardsTest, RefusalsSendNothingAndSayWhy) {
    testsupport::RawServer server(testsupport::RawServer::Answer("HTTP/1.1 200 OK", {}, "{}"));
    const std::string host = server.BaseUrl().substr(7);
    const struct {
        std::string baseUrl, subscriptionId, lineText;
        short curlCode;
        std::string reason;
    } cases[] = {
        {"http://tester:pw-in-url@" + host, "sub-1", "Coffee", CURLE_URL_MALFORMAT, "user name or password"},
        {"http://" + host + "v1/?q=1", "sub-1", "Coffee", CURLE_URL_MALFORMAT, "query (?…)"},
        {"ftp://" + host, "sub-1", "Coffee", CURLE_URL_MALFORMAT, "not ftp://"},
        {server.BaseUrl(), "sub\nX: 1", "Coffee", CURLE_BAD_FUNCTION_ARGUMENT, "control character"},
        {server.BaseUrl(), "sub-1", std::string(MAX_REQUEST_BODY, 'x'), CURLE_FILESIZE_EXCEEDED,
         "The request body is larger than 16777216 bytes; nothing was sent."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        WebhookConsumerClient client;
        client.Init(c.subscriptionId, Secret, c.baseUrl, true);
        const WebhookResult result = client.startSession(Event(c.lineText));
        EXPECT_EQ(result.curlCode, c.curlCode);
        EXPECT_TRUE(result.endedByClient);
        EXPECT_NE(result.errorText.find(c.reason), std::string::npos) << result.errorText;
        EXPECT_EQ(result.timing.bytesSent, 0u);
        const std::string trace = testsupport::ReadFile(client.debugFile);
        EXPECT_NE(trace.find("--- Not sent ---"), std::string::npos);
        EXPECT_EQ(trace.find("pw-in-url"), std::string::npos) << trace;
        EXPECT_EQ(result.url.find("pw-in-url"), std::string::npos) << result.url;
    }
    // Served in turn: a refused request that had gone out would be the first one here.
    WebhookConsumerClient client;
    client.Init("sub-1", Secret, server.BaseUrl(), true);
    const WebhookResult result = client.startSession(Event());
    EXPECT_EQ(result.response.GetResult(), 200);
    EXPECT_FALSE(result.endedByClient);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].path, "/startSession");
}

} // namespace
