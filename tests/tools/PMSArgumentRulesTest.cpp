// The tool's argument rules: what each kind takes and refuses, and that whatever they take the kit sends
// as it is (so that the two sets of rules cannot drift apart unnoticed).
#include "PMSArgumentRules.h"
#include "PMSShownText.h"

#include <VLMSDKPMSKit/Public/API/Requests/VLMSDKPayForReservationRequestInfo.h>
#include <VLMSDKCoreKit/VLMSDKRequestBuilder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = PMSArgumentRules::Kind;

struct Rule {
    Kind kind;
    std::vector<std::string> accepted;
    std::vector<std::string> refused;
};

const Rule rules[] = {
    {Kind::Identifier,
     {"rsv_0003", "card-ada.visa~1", "..."},
     {"", ".", "..", "rsv_0003#typo", "rsv_0005#", "a?b", "abc/folio", "a%2Fb", "a b", "a\tb", "a\x1b[2J",
      "r\xc3\xa9s"}},
    {Kind::Text, {"Fenwick-Doe", "O'Brien M\xc3\xbcller"}, {"   ", "Moor\rhen", "Moor\xc2\x85hen", "Moor\xffhen"}},
    {Kind::Amount,
     {"61.00", "0.01", ".5", "7.", "999999999.99"},
     {"0", "0.00", "-5", "1.234", "nan", "inf", "1e2", "1e309", "+5", "1000000000", ".", ""}},
    {Kind::Currency, {"EUR", "usd"}, {"US", "USDX", "U$D", "U5D", ""}},
    {Kind::Item,
     {"itm_breakfast", "itm_breakfast:999"},
     {"itm_breakfast:0", "itm_breakfast:1000", "itm_breakfast:", "itm_breakfast:two", "itm_breakfast:-1",
      "itm_breakfast:1.", ":2", "itm/x:2"}},
    {Kind::Seconds, {"30", "0.001", "86400"}, {"0", "0.0004", "86401", "abc", "inf", "1e309", "-1"}},
    {Kind::ServiceURL,
     {"http://127.0.0.1:8787/", "https://user:secret@reservations.example/api/v1"},
     {"notaurl", "ftp://127.0.0.1/", "http://", "http:///127.0.0.1:8787/", "http:/127.0.0.1:8787/",
      "http://127.0.0.1:99999/", "http://127.0.0.1/?page=2", "http://user:secret@/"}},
    {Kind::ItemNumber, {"1", "9223372036854775807"}, {"0", "-1", "+3", "1.0", "3 ", "x3", "9223372036854775808", ""}},
};

TEST(PMSArgumentRulesTest, EachKindTakesWhatItSaysAndTheKitSendsItAsItIs) {
    for (const Rule& rule : rules) {
        for (const std::string& text : rule.refused) {
            SCOPED_TRACE(PMSShownText::line(text));
            // A refusal says what is wanted, and never echoes control characters or a password.
            const std::string problem = PMSArgumentRules::problem(rule.kind, text);
            EXPECT_EQ(problem.rfind("wants ", 0), 0u) << problem;
            EXPECT_FALSE(PMSShownText::needsEscaping(problem)) << problem;
            EXPECT_EQ(problem.find("secret"), std::string::npos) << problem;
        }
        for (const std::string& text : rule.accepted) {
            SCOPED_TRACE(PMSShownText::line(text));
            EXPECT_EQ(PMSArgumentRules::problem(rule.kind, text), "");
            if (rule.kind == Kind::Identifier) {
                VLMSDKRequestBuilder builder("http://127.0.0.1/");
                const auto request = builder.GETWithPath("guest/reservations/" + text, std::nullopt);
                EXPECT_EQ(request->url(), "http://127.0.0.1/guest/reservations/" + text);
            }
            if (rule.kind == Kind::Amount) {
                VLMSDKPayForReservationRequestInfo payment;
                payment.setReservationID("rsv_0003");
                payment.setCreditCardID("card_cassia_visa_0077");
                payment.setCurrencyCode("USD");
                payment.setAmount(PMSArgumentRules::amount(text));
                EXPECT_TRUE(payment.isValid(nullptr));
                EXPECT_DOUBLE_EQ(payment.JSONRepresentation().at("amount").get<double>(), std::stod("0" + text));
            }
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
    EXPECT_EQ(PMSArgumentRules::itemNumber("42"), 42);
}

}  // namespace
