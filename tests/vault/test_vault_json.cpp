// The vault's JSON form: exact bytes, escapes, accepted shapes and entry
// times. Runs with a fixed central-European TZ (see vault.cmake).
#include "vault/tv_secure_json.h"
#include "vault/tv_vault.h"
#include "vault_test_util.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace tvtest;

// The parser's raw-token buffer is a vector of the input's character type; it
// must take the zeroing allocator like every other buffer of the JSON type.
static_assert(std::is_same_v<
              nlohmann::detail::iterator_input_adapter_factory<TJsonByteIterator>::adapter_type::char_type,
              TJsonByte>);
static_assert(std::is_base_of_v<TZeroingAllocator<TJsonByte>, std::vector<TJsonByte>::allocator_type>);
static_assert(std::is_same_v<TSecureJson::string_t::allocator_type, TZeroingAllocator<char>>);

namespace {

class VaultJson : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(qgetenv("TZ"), "CET-1CEST,M3.5.0,M10.5.0/3");
    V = CheapVault();
    V->NewVault(QStringLiteral("pass"), Dir.Path());
  }

  std::string RoundTrip(const std::string &Json) {
    V->FromJSON(Data(Json));
    return Text(V->ToJSON());
  }

  QString Password(int Index) { return V->DecryptSessionPw(V->GetEntry(Index).Password); }

  TVaultDir Dir;
  std::unique_ptr<TVault> V;
};

TEST_F(VaultJson, WritesTheExactFormWithMembersInOrder) {
  // Members in another order, an unknown member and \u escapes on input.
  const std::string input =
      R"({"entries":[{"modified":"2025-02-03T04:05:06","name":"Bank \"Zuid\"","extra":1,"id":"0a1b2c3d",)"
      R"("url":"https://bank.example/login","username":"jan","password":"p\u00e9\\/x","group":"Financi\u00ebn/Bank",)"
      R"("userfield":"login-id","created":"2024-12-31T23:59:59"},)"
      R"({"id":"ffffffff","name":"Mail","url":"mail.example","username":"","password":"","group":"",)"
      R"("created":"2025-01-01T00:00:00","modified":"2025-01-01T00:00:00"}]})";
  const std::string golden = "{\n"
                             "    \"entries\": [\n"
                             "        {\n"
                             "            \"id\": \"0a1b2c3d\",\n"
                             "            \"name\": \"Bank \\\"Zuid\\\"\",\n"
                             "            \"url\": \"https://bank.example/login\",\n"
                             "            \"username\": \"jan\",\n"
                             "            \"password\": \"p\xC3\xA9\\\\/x\",\n"
                             "            \"group\": \"Financi\xC3\xABn/Bank\",\n"
                             "            \"userfield\": \"login-id\",\n"
                             "            \"created\": \"2024-12-31T23:59:59\",\n"
                             "            \"modified\": \"2025-02-03T04:05:06\"\n"
                             "        },\n"
                             "        {\n"
                             "            \"id\": \"ffffffff\",\n"
                             "            \"name\": \"Mail\",\n"
                             "            \"url\": \"mail.example\",\n"
                             "            \"username\": \"\",\n"
                             "            \"password\": \"\",\n"
                             "            \"group\": \"\",\n"
                             "            \"created\": \"2025-01-01T00:00:00\",\n"
                             "            \"modified\": \"2025-01-01T00:00:00\"\n"
                             "        }\n"
                             "    ]\n"
                             "}";
  EXPECT_EQ(RoundTrip(input), golden);
  EXPECT_EQ(RoundTrip(golden), golden);
  EXPECT_EQ(Password(0), QString::fromUtf8("p\xC3\xA9\\/x"));
  EXPECT_EQ(V->GetEntry(1).Password.size(), 12u);

  EXPECT_EQ(RoundTrip(R"({"entries":[]})"), "{\n    \"entries\": []\n}");
  EXPECT_EQ(V->EntryCount(), 0);
}

TEST_F(VaultJson, EscapesRoundTrip) {
  struct Case {
    QString Clear;
    std::string Written; // the JSON string literal in the output
  };
  const Case cases[] = {
      {QStringLiteral("say \"hi\""), R"("say \"hi\"")"},
      {QStringLiteral("back\\slash"), R"("back\\slash")"},
      {QStringLiteral("a/b"), R"("a/b")"},
      {QStringLiteral("tab\tlf\ncr\r"), R"("tab\tlf\ncr\r")"},
      {QStringLiteral("\b\f"), R"("\b\f")"},
      {QString(QChar(0)) + QChar(0x1f) + QChar(0x7f), "\"\\u0000\\u001f\x7f\""},
      {QString::fromUtf8("\xC3\xA9\xE2\x82\xAC"), "\"\xC3\xA9\xE2\x82\xAC\""}, // raw UTF-8, no \u
      {QString::fromUtf8("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\""},         // a surrogate pair
      {QString(QChar(0xD800)), "\"?\""},                                       // a lone surrogate
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Written);
    V->FromJSON({});
    V->AddEntry(QStringLiteral("n"), QString(), c.Clear, c.Clear, QString(), QString());
    const std::string json = Text(V->ToJSON());
    EXPECT_NE(json.find("\"password\": " + c.Written + ",\n"), std::string::npos) << json;
    EXPECT_NE(json.find("\"username\": " + c.Written + ",\n"), std::string::npos);
    V->FromJSON(Data(json));
    if (c.Clear.front() != QChar(0xD800)) {
      EXPECT_EQ(Password(0), c.Clear);
      EXPECT_EQ(V->GetEntry(0).Username, c.Clear);
    }
  }

  // Escapes the writer never produces are read as well.
  const std::pair<std::string, QString> reads[] = {
      {R"("\u00e9\u20AC")", QString::fromUtf8("\xC3\xA9\xE2\x82\xAC")},
      {R"("\ud83d\ude00")", QString::fromUtf8("\xF0\x9F\x98\x80")},
      {R"("\/\u0041")", QStringLiteral("/A")},
      {"\"a\xFFz\"", QStringLiteral("a\uFFFDz")}, // invalid UTF-8 is decoded with a replacement
  };
  for (const auto &[literal, clear] : reads) {
    SCOPED_TRACE(literal);
    V->FromJSON(Data(R"({"entries":[{"password":)" + literal + "}]}"));
    EXPECT_EQ(Password(0), clear);
  }
}

TEST_F(VaultJson, AcceptsEveryValidShapeAndRefusesOthers) {
  enum Outcome { Loads, Format, Cast, Type, Date };
  struct Case {
    std::string Json;
    Outcome Expect;
    int Count;
  };
  const Case cases[] = {
      {"", Loads, 0},
      {R"({"entries":[]})", Loads, 0},
      {R"({"entries":5})", Loads, 0},
      {R"({"entries":{}})", Loads, 0},
      {R"({"other":[{}]})", Loads, 0},
      {" \n{ \"entries\" : [ { } , { \"name\" : null } ] }\n", Loads, 2},
      {"\xEF\xBB\xBF{\"entries\":[{}]}", Loads, 1},
      {"[]", Format, 0},
      {"5", Format, 0},
      {"null", Format, 0},
      {R"("text")", Format, 0},
      {R"({"entries":[)", Format, 0},
      {R"({"entries":[{"name":"x",}]})", Format, 0},
      {"not json", Format, 0},
      {R"({"entries":["string"]})", Cast, 0},
      {R"({"entries":[{}, 7]})", Cast, 0},
      {R"({"entries":[{"name":true}]})", Type, 0},
      {R"({"entries":[{"password":{}}]})", Type, 0},
      {R"({"entries":[{"url":[]}]})", Type, 0},
      {R"({"entries":[{"created":"yesterday"}]})", Date, 0},
      {R"({"entries":[{"modified":"2026-13-01T00:00:00"}]})", Date, 0},
      {R"({"entries":[{"created":"2026-02-30T00:00:00"}]})", Date, 0},
      {R"({"entries":[{"created":"2026-01-01 10:00:00"}]})", Date, 0},
      {R"({"entries":[{"created":"2026-01-01T10:00:00+24:00"}]})", Date, 0},
      // Local times past the year 9999 could not be written back.
      {R"({"entries":[{"created":"9999-12-31T23:00:00-05:00"}]})", Date, 0},
      {R"({"entries":[{"modified":"9999-12-31T24:00:00"}]})", Date, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Json);
    V->AddEntry(QStringLiteral("left over"), QString(), QString(), QString(), QString(), QString());
    switch (c.Expect) {
    case Loads:
      V->FromJSON(Data(c.Json));
      EXPECT_EQ(V->EntryCount(), c.Count);
      break;
    case Format:
      try {
        V->FromJSON(Data(c.Json));
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Ongeldig vault formaat");
      }
      break;
    case Cast:
      EXPECT_THROW(V->FromJSON(Data(c.Json)), EInvalidCast);
      break;
    case Type:
      EXPECT_THROW(V->FromJSON(Data(c.Json)), nlohmann::json::type_error);
      break;
    case Date:
      EXPECT_THROW(V->FromJSON(Data(c.Json)), EConvertError);
      break;
    }
  }
}

TEST_F(VaultJson, MissingNullAndNumericMembersGetTheirDefaults) {
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  V->FromJSON(Data(R"({"entries":[{"id":null,"name":42,"url":-1.5,"group":null},{}]})"));
  const QDateTime after = QDateTime::currentDateTime().addSecs(1);
  ASSERT_EQ(V->EntryCount(), 2);
  const TCredentialEntry e = V->GetEntry(0);
  EXPECT_EQ(e.ID, QString());
  EXPECT_EQ(e.Name, QStringLiteral("42"));
  EXPECT_EQ(e.URL, QStringLiteral("-1.5"));
  EXPECT_EQ(e.Group, QString());
  EXPECT_EQ(e.Password.size(), 12u);
  EXPECT_EQ(Password(0), QString());
  for (const QDateTime &t : {e.Created, e.Modified}) {
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
  }

  // An empty user field is left out; an empty group is written.
  const std::string json = Text(V->ToJSON());
  EXPECT_EQ(json.find("userfield"), std::string::npos);
  EXPECT_NE(json.find("\"group\": \"\","), std::string::npos);
}

TEST_F(VaultJson, EntryTimesStayTheLocalTimeTheyState) {
  // TZ: UTC+1, summer time UTC+2 from the last Sunday of March 02:00 to the
  // last Sunday of October 03:00.
  const std::pair<std::string, std::string> cases[] = {
      {"2026-07-01T23:59:59", "2026-07-01T23:59:59"},
      {"2026-03-29T02:30:00", "2026-03-29T02:30:00"}, // in the spring gap
      {"2026-10-25T02:30:00", "2026-10-25T02:30:00"}, // in the repeated hour
      {"2026-07-01T21:59:59Z", "2026-07-01T23:59:59"},
      {"2026-03-29T01:30:00Z", "2026-03-29T03:30:00"}, // across the gap
      {"2026-01-01T00:00:00+05:30", "2025-12-31T19:30:00"},
      {"2026-01-01T00:00:00-0130", "2026-01-01T02:30:00"},
      {"2026-01-01T00:00:00-01", "2026-01-01T02:00:00"},
      {"2026-07-01T12:00:00.750", "2026-07-01T12:00:00"},
      {"2026-07-01T12:00", "2026-07-01T12:00:00"},
      {"2026-07-01", "2026-07-01T00:00:00"},
      {"2026-12-31T24:00:00", "2027-01-01T00:00:00"},
  };
  for (const auto &[given, written] : cases) {
    SCOPED_TRACE(given);
    const std::string json =
        RoundTrip(R"({"entries":[{"created":")" + given + R"(","modified":")" + given + "\"}]}");
    EXPECT_NE(json.find("\"created\": \"" + written + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"modified\": \"" + written + "\""), std::string::npos);
    EXPECT_EQ(RoundTrip(json), json);
  }
}

} // namespace
