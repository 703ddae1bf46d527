// The tool's argument rules: what each kind takes and refuses, and that whatever they take the kit sends
// as it is (so that the two sets of rules cannot drift apart unnoticed).
#include "PMSArgumentRules.h"
#include "PMSShownText.h"

#include <VLMSDKPMSKit/Public/API/Requests/VLMSDKPayForReservationRequestInfo.h>
#include <VLMSDKCoreKit/VLMSDKRequestBuilder.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = PMSArgumentRules::Kind;

struct Row {
    Kind kind;
    std::string text;
    bool accepted;
};

const Row rows[] = {
    {Kind::Identifier, "rsv_0003", true},
    {Kind::Identifier, "card-ada.visa~1", true},
    {Kind::Identifier, "...", true},
    {Kind::Identifier, "", false},
    {Kind::Identifier, ".", false},
    {Kind::Identifier, "..", false},
    {Kind::Identifier, "rsv_0003#typo", false},
    {Kind::Identifier, "rsv_0005#", false},
    {Kind::Identifier, "a?b", false},
    {Kind::Identifier, "abc/folio", false},
    {Kind::Identifier, "a%2Fb", false},
    {Kind::Identifier, "a b", false},
    {Kind::Identifier, "a\tb", false},
    {Kind::Identifier, "a\x1b[2J", false},
    {Kind::Identifier, "r\xc3\xa9s", false},
    {Kind::Text, "Fenwick-Doe", true},
    {Kind::Text, "O'Brien M\xc3\xbcller", true},
    {Kind::Text, "   ", false},
    {Kind::Text, "Moor\rhen", false},
    {Kind::Text, "Moor\xc2\x85hen", false},
    {Kind::Text, "Moor\xffhen", false},
    {Kind::Amount, "61.00", true},
    {Kind::Amount, "0.01", true},
    {Kind::Amount, ".5", true},
    {Kind::Amount, "7.", true},
    {Kind::Amount, "999999999.99", true},
    {Kind::Amount, "0", false},
    {Kind::Amount, "0.00", false},
    {Kind::Amount, "-5", false},
    {Kind::Amount, "1.234", false},
    {Kind::Amount, "nan", false},
    {Kind::Amount, "inf", false},
    {Kind::Amount, "1e2", false},
    {Kind::Amount, "+5", false},
    {Kind::Amount, "1000000000", false},
    {Kind::Amount, ".", false},
    {Kind::Amount, "", false},
    {Kind::Currency, "EUR", true},
    {Kind::Currency, "usd", true},
    {Kind::Currency, "US", false},
    {Kind::Currency, "USDX", false},
    {Kind::Currency, "U$D", false},
    {Kind::Currency, "", false},
    {Kind::Item, "itm_breakfast", true},
    {Kind::Item, "itm_breakfast:999", true},
    {Kind::Item, "itm_breakfast:0", false},
    {Kind::Item, "itm_breakfast:1000", false},
    {Kind::Item, "itm_breakfast:", false},
    {Kind::Item, "itm_breakfast:two", false},
    {Kind::Item, "itm_breakfast:-1", false},
    {Kind::Item, "itm_breakfast:1.", false},
    {Kind::Item, ":2", false},
    {Kind::Item, "itm/x:2", false},
    {Kind::Seconds, "30", true},
    {Kind::Seconds, "0.001", true},
    {Kind::Seconds, "86400", true},
    {Kind::Seconds, "0", false},
    {Kind::Seconds, "0.0004", false},
    {Kind::Seconds, "86401", false},
    {Kind::Seconds, "abc", false},
    {Kind::Seconds, "inf", false},
    {Kind::Seconds, "-1", false},
    {Kind::ServiceURL, "http://127.0.0.1:8787/", true},
    {Kind::ServiceURL, "https://user:secret@reservations.example/api/v1", true},
    {Kind::ServiceURL, "notaurl", false},
    {Kind::ServiceURL, "ftp://127.0.0.1/", false},
    {Kind::ServiceURL, "http://", false},
    {Kind::ServiceURL, "http:///127.0.0.1:8787/", false},
    {Kind::ServiceURL, "http:/127.0.0.1:8787/", false},
    {Kind::ServiceURL, "http://127.0.0.1:99999/", false},
    {Kind::ServiceURL, "http://127.0.0.1/?page=2", false},
};

TEST(PMSArgumentRulesTest, EachKindTakesWhatItSaysAndTheKitSendsItAsItIs) {
    for (const Row& row : rows) {
        SCOPED_TRACE(PMSShownText::line(row.text));
        const std::string problem = PMSArgumentRules::problem(row.kind, row.text);
        EXPECT_EQ(problem.empty(), row.accepted) << problem;
        // A refusal says what is wanted, and never echoes control characters or a password.
        if (!row.accepted) {
            EXPECT_EQ(problem.rfind("wants ", 0), 0u) << problem;
            EXPECT_FALSE(PMSShownText::needsEscaping(problem)) << problem;
            EXPECT_EQ(problem.find("secret"), std::string::npos) << problem;
        }
        if (!row.accepted) continue;

        if (row.kind == Kind::Identifier) {
            VLMSDKRequestBuilder builder("http://127.0.0.1/");
            const auto request = builder.GETWithPath("guest/reservations/" + row.text, std::nullopt);
            EXPECT_EQ(request->url(), "http://127.0.0.1/guest/reservations/" + row.text);
        }
        if (row.kind == Kind::Amount) {
            VLMSDKPayForReservationRequestInfo payment;
            payment.setReservationID("rsv_0003");
            payment.setCreditCardID("card_cassia_visa_0077");
            payment.setCurrencyCode("USD");
            payment.setAmount(PMSArgumentRules::amount(row.text));
            EXPECT_TRUE(payment.isValid(nullptr));
            EXPECT_DOUBLE_EQ(payment.JSONRepresentation().at("amount").get<double>(), std::stod("0" + row.text));
        }
    }
}

TEST(PMSArgumentRulesTest, ValuesComeOutAsTheTextSaysThem) {
    EXPECT_EQ(PMSArgumentRules::currency("eur"), "EUR");
    EXPECT_EQ(PMSArgumentRules::seconds("2.5"), std::chrono::milliseconds(2500));
    const auto item = PMSArgumentRules::item("itm_spa_pass:12");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->itemID, "itm_spa_pass");
    EXPECT_EQ(item->quantity, 12);
    EXPECT_EQ(PMSArgumentRules::item("itm_parking")->quantity, 1);
}

}  // namespace
