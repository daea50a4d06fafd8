// Behaviour the shared test data does not pin down: failure names, origins,
// host values, form decoding, and robustness on arbitrary bytes.

#include "support/url/url.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using dovra::url::Domain;
using dovra::url::EmptyHost;
using dovra::url::Host;
using dovra::url::Ipv4;
using dovra::url::Ipv6;
using dovra::url::OpaqueHost;
using dovra::url::Origin;
using dovra::url::ParseError;
using dovra::url::Url;

// A failed parse is recorded as a test failure and an empty Url is returned, so the test goes on.
Url must_parse(std::string_view input, const Url* base = nullptr) {
  auto parsed = dovra::url::parse(input, base);
  EXPECT_TRUE(parsed) << input << ": " << (parsed ? "" : parsed.error().message);
  return parsed ? std::move(*parsed) : Url{};
}

// A parse that unexpectedly succeeds comes back as "parsed as" and the href, so the caller's
// comparison fails and shows what was accepted.
std::string failure_name(std::string_view input, const Url* base = nullptr) {
  auto parsed = dovra::url::parse_detailed(input, base);
  if (auto* error = std::get_if<ParseError>(&parsed)) return error->name;
  return "parsed as " + std::get<Url>(parsed).href();
}

// The app URLs the shell is built with.
TEST(AppUrl, HrefAndOriginSerialisation) {
  struct Case {
    std::string_view input, href, origin;
  };
  // The scheme and host are lowered, an empty path becomes "/", and port 443 disappears as the
  // default for https, while 8443 stays in both texts. The origin has no path and so no trailing
  // slash.
  const Case cases[] = {
      {"https://svc.example", "https://svc.example/", "https://svc.example"},
      {"https://svc.example:443/", "https://svc.example/", "https://svc.example"},
      {"https://svc.example:8443", "https://svc.example:8443/", "https://svc.example:8443"},
      {"HTTPS://SVC.Example", "https://svc.example/", "https://svc.example"},
  };
  for (const Case& c : cases) {
    const Url url = must_parse(c.input);
    EXPECT_EQ(url.href(), c.href) << c.input;
    EXPECT_EQ(url.origin().serialize(), c.origin) << c.input;
  }
}

TEST(AppUrl, TextWithoutSchemeFailsWithItsName) {
  EXPECT_EQ(failure_name("svc.example"), "missing-scheme-non-relative-URL");
  auto parsed = dovra::url::parse("svc.example");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message, "missing-scheme-non-relative-URL");
}

TEST(ParseFailure, NamesTheValidationError) {
  const Url base = must_parse("https://base.example/dir/file");
  struct Case {
    std::string_view input, name;
  };
  // Several cases sit just past a limit. Port 65536 is one over the 16-bit maximum, and
  // 0x100000000 is 2^32, one more than an IPv4 address can hold. An IPv4 tail fills two of the
  // eight IPv6 pieces, so seven pieces before it are one too many. "exa%25mple" is decoded before
  // the check, and the resulting % is not allowed in a domain.
  const Case cases[] = {
      {"https://", "host-missing"},
      {"https://user@/", "host-missing"},
      {"https://:80/", "host-missing"},
      {"https://host:65536/", "port-out-of-range"},
      {"https://host:99999999999999999999/", "port-out-of-range"},
      {"https://host:8a/", "port-invalid"},
      {"https://exa mple/", "domain-invalid-code-point"},
      {"https://exa%25mple/", "domain-invalid-code-point"},
      {"foo://exa<mple/", "host-invalid-code-point"},
      {"https://\xEF\xB7\x90.example/", "domain-to-ASCII"},
      {"https://\xC2\xAD/", "domain-to-ASCII"},  // maps to nothing
      {"https://1.2.3.4.5/", "IPv4-too-many-parts"},
      {"https://1.2.x.4/", "IPv4-non-numeric-part"},
      {"https://1.256.3.4/", "IPv4-out-of-range-part"},
      {"https://1.2.3.4294967296/", "IPv4-out-of-range-part"},
      {"https://0x100000000/", "IPv4-out-of-range-part"},
      {"https://[::1/", "IPv6-unclosed"},
      {"https://[:1]/", "IPv6-invalid-compression"},
      {"https://[1:2:3:4:5:6:7:8:9]/", "IPv6-too-many-pieces"},
      {"https://[1::2::3]/", "IPv6-multiple-compression"},
      {"https://[1:2:3:4:5:6:7:]/", "IPv6-invalid-code-point"},
      {"https://[1:g::]/", "IPv6-invalid-code-point"},
      {"https://[1:2:3]/", "IPv6-too-few-pieces"},
      {"https://[1:2:3:4:5:6:7:1.2.3.4]/", "IPv4-in-IPv6-too-many-pieces"},
      {"https://[::1.2.3.04]/", "IPv4-in-IPv6-invalid-code-point"},
      {"https://[::.1.2.3]/", "IPv4-in-IPv6-invalid-code-point"},
      {"https://[::1.2.3.256]/", "IPv4-in-IPv6-out-of-range-part"},
      {"https://[::1.2.3]/", "IPv4-in-IPv6-too-few-parts"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_name(c.input, &base), c.name) << c.input;
}

TEST(Origin, SameOriginComparesSchemeHostAndEffectivePort) {
  const Origin app = must_parse("https://svc.example/app").origin();
  // Port 443 is the https default, so giving it equals giving none, and the path, query and
  // fragment take no part.
  EXPECT_TRUE(app.same_origin(must_parse("https://SVC.example:443/api?x#y").origin()));
  EXPECT_TRUE(app.same_origin(must_parse("https://user:pw@svc.example/").origin()));
  EXPECT_FALSE(app.same_origin(must_parse("http://svc.example/").origin()));
  EXPECT_FALSE(app.same_origin(must_parse("https://svc.example:8443/").origin()));
  EXPECT_FALSE(app.same_origin(must_parse("https://other.svc.example/").origin()));
  EXPECT_FALSE(app.same_origin(must_parse("https://svc.example./").origin()));
  EXPECT_EQ(app.scheme(), "https");
  EXPECT_EQ(app.host(), Host{Domain{"svc.example"}});
  // port() is empty for a default port, whereas effective_port() fills it in from the scheme.
  EXPECT_EQ(app.port(), std::nullopt);
  EXPECT_EQ(app.effective_port(), 443);
}

TEST(Origin, TupleDropsTheSchemesDefaultPort) {
  const Origin explicit_default = Origin::tuple("https", Domain{"svc.example"}, 443);
  EXPECT_EQ(explicit_default.port(), std::nullopt);
  EXPECT_EQ(explicit_default.serialize(), "https://svc.example");
  EXPECT_TRUE(explicit_default.same_origin(Origin::tuple("https", Domain{"svc.example"}, {})));
  // The address is one 32-bit number with the first part in the top byte: 7F 00 00 01 is
  // 127.0.0.1.
  const Origin other_port = Origin::tuple("http", Ipv4{0x7F000001}, 8080);
  EXPECT_EQ(other_port.serialize(), "http://127.0.0.1:8080");
  EXPECT_EQ(other_port.effective_port(), 8080);
}

TEST(Origin, OpaqueOriginsAreNeverSameOrigin) {
  for (std::string_view input : {"file:///etc/hosts", "data:text/plain,x", "about:blank",
                                 "foo://host/", "blob:ftp://host/", "blob:opaque"}) {
    const Origin origin = must_parse(input).origin();
    EXPECT_TRUE(origin.is_opaque()) << input;
    EXPECT_EQ(origin.serialize(), "null") << input;
    // An opaque origin does not even match itself. Comparing serialised texts is therefore no
    // substitute for same_origin, as these all read "null".
    EXPECT_FALSE(origin.same_origin(origin)) << input;
    EXPECT_FALSE(Origin::opaque().same_origin(origin)) << input;
  }
}

TEST(Origin, BlobUrlTakesTheOriginOfItsWebUrl) {
  const Origin origin = must_parse("blob:https://svc.example:443/5f1c-uuid").origin();
  EXPECT_EQ(origin.serialize(), "https://svc.example");
  EXPECT_TRUE(origin.same_origin(must_parse("https://svc.example/").origin()));
  EXPECT_EQ(must_parse("blob:http://svc.example:81/x").origin().serialize(),
            "http://svc.example:81");
}

TEST(Host, ParsedHostKinds) {
  struct Case {
    std::string_view input;
    Host host;
    std::string_view hostname;
  };
  // IPv4 parts may be hex or octal (0177 is 127), and the last part fills the bytes that remain:
  // 0x7f.1 is 127 * 2^24 + 1 = 2130706433, the number in the next case. %30 is decoded to 0 before
  // the host is read as an address. In IPv6, "::" replaces the longest run of zeros, so three win
  // over two, and a lone zero is written out. An opaque host keeps its case and escapes.
  const Case cases[] = {
      {"https://Example.COM/", Domain{"example.com"}, "example.com"},
      {"https://b\xC3\xBC\x63her.example/", Domain{"xn--bcher-kva.example"},
       "xn--bcher-kva.example"},
      {"https://0x7f.1/", Ipv4{0x7F000001}, "127.0.0.1"},
      {"https://2130706433/", Ipv4{0x7F000001}, "127.0.0.1"},
      {"https://0177.0.0.1./", Ipv4{0x7F000001}, "127.0.0.1"},
      {"https://%30x7f.0.0.1/", Ipv4{0x7F000001}, "127.0.0.1"},
      {"https://[0:0:1:0:0:0:0:0]/", Ipv6{{0, 0, 1, 0, 0, 0, 0, 0}}, "[0:0:1::]"},
      {"https://[1:0:0:2:0:0:0:3]/", Ipv6{{1, 0, 0, 2, 0, 0, 0, 3}}, "[1:0:0:2::3]"},
      {"https://[1:0:2:3:4:5:6:7]/", Ipv6{{1, 0, 2, 3, 4, 5, 6, 7}}, "[1:0:2:3:4:5:6:7]"},
      {"https://[::ffff:192.168.0.1]/", Ipv6{{0, 0, 0, 0, 0, 0xFFFF, 0xC0A8, 1}},
       "[::ffff:c0a8:1]"},
      {"https://[::]/", Ipv6{}, "[::]"},
      {"foo://Host%41/", OpaqueHost{"Host%41"}, "Host%41"},
      {"foo:///path", EmptyHost{}, ""},
      {"file://localhost/x", EmptyHost{}, ""},
  };
  for (const Case& c : cases) {
    const Url url = must_parse(c.input);
    ASSERT_TRUE(url.host_value().has_value()) << c.input;
    EXPECT_EQ(*url.host_value(), c.host) << c.input;
    EXPECT_EQ(url.hostname(), c.hostname) << c.input;
    // Serialising the expected value tests the writer apart from the parser.
    EXPECT_EQ(dovra::url::serialize_host(c.host), c.hostname) << c.input;
  }
  EXPECT_FALSE(must_parse("mailto:someone@example.com").host_value().has_value());
}

TEST(Components, EmptyQueryAndFragmentDifferFromAbsentOnes) {
  // query() and fragment() tell an empty part from an absent one. search() and hash() come back
  // empty here even though the href keeps both marks.
  const Url empty = must_parse("https://svc.example/p?#");
  EXPECT_EQ(empty.href(), "https://svc.example/p?#");
  EXPECT_EQ(empty.query(), "");
  EXPECT_EQ(empty.fragment(), "");
  EXPECT_EQ(empty.search(), "");
  EXPECT_EQ(empty.hash(), "");

  const Url absent = must_parse("https://svc.example/p");
  EXPECT_EQ(absent.query(), std::nullopt);
  EXPECT_EQ(absent.fragment(), std::nullopt);
  EXPECT_EQ(absent.serialize(), absent.href());
}

TEST(Components, SerializeCanLeaveOutTheFragment) {
  const Url url = must_parse("https://svc.example/app?q=1#section#2");
  // The first # starts the fragment, and the second is part of it.
  EXPECT_EQ(url.serialize(), "https://svc.example/app?q=1#section#2");
  EXPECT_EQ(url.serialize(/*exclude_fragment=*/true), "https://svc.example/app?q=1");
  EXPECT_EQ(must_parse("https://svc.example/#").serialize(true), "https://svc.example/");
  EXPECT_TRUE(must_parse("https://svc.example/x#a") == must_parse("https://svc.example/x#a"));
  EXPECT_FALSE(must_parse("https://svc.example/x#a") == must_parse("https://svc.example/x#b"));
}

TEST(Resolution, RelativeReferencesAgainstAppUrl) {
  const Url base = must_parse("https://svc.example/app/inbox?x=1#top");
  struct Case {
    std::string_view input, href;
  };
  // "../api/v1" starts from the folder /app/, since inbox is dropped as the last segment, and
  // climbs to the root. An empty reference keeps the path and query but drops the fragment.
  // Backslashes count as slashes for https, and %2e counts as a dot, so "%2e%2E/%2e/auth" reads as
  // ".././auth".
  const Case cases[] = {
      {"/app/settings", "https://svc.example/app/settings"},
      {"../api/v1", "https://svc.example/api/v1"},
      {"?y=2", "https://svc.example/app/inbox?y=2"},
      {"#bottom", "https://svc.example/app/inbox?x=1#bottom"},
      {"", "https://svc.example/app/inbox?x=1"},
      {"//other.example/", "https://other.example/"},
      {"\\\\other.example\\x", "https://other.example/x"},
      {"%2e%2E/%2e/auth", "https://svc.example/auth"},
  };
  for (const Case& c : cases) EXPECT_EQ(must_parse(c.input, &base).href(), c.href) << c.input;

  const Url opaque = must_parse("mailto:a@example.com?subject=x");
  // A mailto path is not a list of segments, so there is nothing to resolve a relative path
  // against; this base accepts a fragment and refuses "other".
  EXPECT_EQ(must_parse("#frag", &opaque).href(), "mailto:a@example.com?subject=x#frag");
  EXPECT_EQ(failure_name("other", &opaque), "missing-scheme-non-relative-URL");
}

// Popping one segment per ".." must keep working however many there are.
TEST(Resolution, LongDotDotChainsPopTheWholePath) {
  std::string input = "https://svc.example/";
  for (int i = 0; i < 50000; ++i) input += "a/";
  // This is one step more than there are segments: the extra one finds the path empty and stays at
  // the root.
  for (int i = 0; i < 50001; ++i) input += "../";
  input += "end";
  EXPECT_EQ(must_parse(input).href(), "https://svc.example/end");
}

TEST(Urlencoded, SplitsDecodesAndKeepsOrder) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string_view input;
    Pairs pairs;
  };
  // Pieces between & are split at the first =, so "a=b=c" has the value b=c. Empty pieces are
  // skipped, but "=v" counts, with an empty name. A plus turns into a space before percent
  // decoding, which is why %2B comes out as a real plus.
  const Case cases[] = {
      {"path=/app/inbox&x=1", {{"path", "/app/inbox"}, {"x", "1"}}},
      {"a+b=c+d%20e", {{"a b", "c d e"}}},
      {"&&flag&=v&", {{"flag", ""}, {"", "v"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"dup=1&dup=2", {{"dup", "1"}, {"dup", "2"}}},
      {"%zz=%4&%2B=%2b", {{"%zz", "%4"}, {"+", "+"}}},
      {"k=%C3%A9%FF", {{"k", "\xC3\xA9\xEF\xBF\xBD"}}},  // bad UTF-8 becomes U+FFFD
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(dovra::url::parse_urlencoded(c.input), c.pairs) << c.input;
}

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  EXPECT_EQ(dovra::url::percent_decode("%41%4a%4A"), "AJJ");
  EXPECT_EQ(dovra::url::percent_decode("%%41%4%G1%"), "%A%4%G1%");
  // The result is raw bytes: FF is kept here, while parse_urlencoded above replaces it. The length
  // of 2 keeps the NUL from ending the expected text.
  EXPECT_EQ(dovra::url::percent_decode("%00%ff"), std::string("\0\xFF", 2));
}

TEST(InvalidUtf8, ReadAsReplacementCharacter) {
  // C3 needs a continuation byte and ( is not one, so C3 alone is replaced and ( survives. E2 82
  // is one cut-off character and gives one U+FFFD, written as %EF%BF%BD.
  EXPECT_EQ(must_parse("https://svc.example/\xC3\x28?\xE2\x82#\xFF").href(),
            "https://svc.example/%EF%BF%BD(?%EF%BF%BD#%EF%BF%BD");
  // Surrogates and overlong forms are invalid too: one U+FFFD per maximal bad part.
  EXPECT_EQ(must_parse("foo:\xED\xA0\x80\xC0\xAF").href(),
            "foo:%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  // A raw FF and an escaped one both turn into U+FFFD, which a domain may not contain.
  EXPECT_EQ(failure_name("https://svc\xFF.example/"), "domain-to-ASCII");
  EXPECT_EQ(failure_name("https://svc%FF.example/"), "domain-to-ASCII");
}

// Whatever the bytes, parsing returns, and a parsed URL's href parses to itself.
TEST(Robustness, ArbitraryBytesNeverCrashAndHrefsAreStable) {
  const Url base = must_parse("https://user:pw@svc.example:8443/a/b?q#f");
  const Url file_base = must_parse("file:///C:/dir/file");
  // Delimiters, dots, escapes, host forms and broken UTF-8 are joined at random, as single random
  // bytes would seldom get past the scheme. The NUL is built with a count, since a plain literal
  // would end at it.
  const std::vector<std::string> pieces = {"http:",
                                           "https:",
                                           "file:",
                                           "foo:",
                                           "blob:",
                                           "/",
                                           "\\",
                                           "//",
                                           "?",
                                           "#",
                                           "@",
                                           ":",
                                           "[",
                                           "]",
                                           "::",
                                           ".",
                                           "..",
                                           "%2e",
                                           "%",
                                           "%4",
                                           "%41",
                                           "C:",
                                           "|",
                                           "0x",
                                           "1",
                                           "255",
                                           "09",
                                           " ",
                                           "\t",
                                           "\n",
                                           "é",
                                           "\xFF",
                                           "\xED\xA0",
                                           "xn--",
                                           "localhost",
                                           "a",
                                           std::string(1, '\0'),
                                           "\x7F",
                                           "ß",
                                           "\xF0\x9F\x98",
                                           "[::1]",
                                           "1.2.3.4"};
  // With a fixed seed mt19937 gives the same numbers on each run, so a failing input can be
  // reproduced. Taking remainders keeps that true across standard libraries, whose distributions
  // may differ.
  std::mt19937 random(20240607);
  for (int i = 0; i < 20000; ++i) {
    std::string input;
    const int length = static_cast<int>(random() % 12);
    for (int j = 0; j < length; ++j) {
      if (random() % 4 == 0) {
        input.push_back(static_cast<char>(random() % 256));
      } else {
        input += pieces[random() % pieces.size()];
      }
    }
    // The cast gives the list one element type; a bare nullptr beside the two pointers would not
    // compile here.
    for (const Url* against : {static_cast<const Url*>(nullptr), &base, &file_base}) {
      auto parsed = dovra::url::parse(input, against);
      // Refusing the input is a valid outcome; what matters is that accepted input is stable.
      if (!parsed) continue;
      // No base is passed, because an href must stand on its own even when the input was relative.
      auto again = dovra::url::parse(parsed->href());
      ASSERT_TRUE(again) << "href of " << testing::PrintToString(input)
                         << " fails: " << again.error().message;
      EXPECT_EQ(again->href(), parsed->href()) << testing::PrintToString(input);
    }
  }
}

}  // namespace
