// Text rules of context capture and edit observation: character counting, masking, web
// hosts, UTF-16 windows and the changed span.
#include <memory>
#include <random>

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "helper/context/characters.h"
#include "helper/context/edit_span.h"
#include "helper/context/text_masking.h"
#include "helper/context/text_units.h"
#include "helper/context/web_address.h"
#include "helper/text/grapheme_breaks.h"
#include "helper/text/utf16_text.h"

namespace corvane::helper {
namespace {

const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character
const std::string kThumbsUpDark = "\U0001F44D\U0001F3FD";                  // one character
const std::string kComposedE = "\u00E9";                                   // é
const std::string kDecomposedE = "e\u0301";                                // é

TEST(Characters, CutCountsUserPerceivedCharacters) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcde…"},
      {"", 3, ""},
      {kFamily + kFamily + kFamily, 3, kFamily + kFamily + kFamily},
      {kFamily + kFamily + kFamily + "x", 3, kFamily + kFamily + "…"},
      {kDecomposedE + kDecomposedE + "ab", 3, kDecomposedE + kDecomposedE + "…"},
      {"日本語のテキスト", 4, "日本語…"},
  };
  for (const Case& c : cases) EXPECT_EQ(cutToCharacters(c.text, c.limit), c.expected) << c.text;
}

TEST(Characters, ExceedsStopsAtTheLimit) {
  EXPECT_FALSE(exceedsCharacters(std::string(5, 'a'), 5));
  EXPECT_TRUE(exceedsCharacters(std::string(6, 'a'), 5));
  // Six bytes but two characters.
  EXPECT_FALSE(exceedsCharacters(kDecomposedE + kDecomposedE, 2));
  EXPECT_TRUE(exceedsCharacters(kThumbsUpDark + kThumbsUpDark + "a", 2));
}

TEST(Characters, EqualityAndSearchFollowCanonicalEquivalence) {
  EXPECT_TRUE(canonicallyEqual("caf" + kComposedE, "caf" + kDecomposedE));
  EXPECT_FALSE(canonicallyEqual("cafe", "caf" + kComposedE));
  EXPECT_TRUE(canonicallyEqual("", ""));

  EXPECT_TRUE(containsCharacters("un caf" + kDecomposedE + " noir", "caf" + kComposedE));
  EXPECT_TRUE(containsCharacters("un caf" + kComposedE + " noir", "caf" + kDecomposedE));
  // A match must cover whole characters: "e" is not in "é", a thumb is not in a dark thumb.
  EXPECT_FALSE(containsCharacters("caf" + kComposedE, "cafe"));
  EXPECT_FALSE(containsCharacters("caf" + kDecomposedE, "cafe"));
  EXPECT_FALSE(containsCharacters("ok " + kThumbsUpDark, "ok \U0001F44D"));
  // A later, whole occurrence still counts.
  EXPECT_TRUE(containsCharacters("ok " + kThumbsUpDark + " ok \U0001F44D", "ok \U0001F44D"));
  EXPECT_FALSE(containsCharacters("bonjour", "bonsoir"));
}

TEST(Characters, WhitespaceIsTheUnicodeProperty) {
  for (const char* ws : {" ", "\t", "\n", "\r\n", "\u00A0", "\u2029", "\u3000"})
    EXPECT_TRUE(isWhitespaceCharacter(ws)) << ws;
  for (std::string other :
       {std::string("a"), std::string("-"), std::string("\u200B"), kFamily, std::string()})
    EXPECT_FALSE(isWhitespaceCharacter(other)) << other;
}

TEST(TextMasking, CollapseAndRedact) {
  struct Case {
    std::string text;
    std::string collapsed;
    std::string redacted;
  };
  const Case cases[] = {
      {"  Rapport \t\n annuel  ", "Rapport annuel", "Rapport annuel"},
      {"Réunion 2024-03-15 budget jean.dupont@example.com",
       "Réunion 2024-03-15 budget jean.dupont@example.com", "Réunion … budget …"},
      {"Bilan 2024", "Bilan 2024", "Bilan 2024"},
      {"Appel au 06 12 34 56 78 demain", "Appel au 06 12 34 56 78 demain", "Appel au … demain"},
      {"Commande 12345", "Commande 12345", "Commande …"},
      {"Version 1.2", "Version 1.2", "Version 1.2"},  // four characters: too short
      {"Version 1.2.3", "Version 1.2.3", "Version …"},
      {"a+b@mail.example.org, 10.0.0.1", "a+b@mail.example.org, 10.0.0.1", "…, …"},
      {"user@localhost", "user@localhost", "user@localhost"},  // no dot after the @
      {"  0612345678  ", "0612345678", "…"},
      {"\u00A0Titre\u2003long\u00A0", "Titre long", "Titre long"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collapse(c.text), c.collapsed) << c.text;
    EXPECT_EQ(redact(c.text), c.redacted) << c.text;
  }
  EXPECT_EQ(trimWhitespace("\t x \u00A0"), "x");
  EXPECT_EQ(trimWhitespace("\nx\n"), "\nx\n") << "only spaces and tabs are trimmed";
}

TEST(WebAddress, HostOfHttpAddressesOnly) {
  struct Case {
    std::string address;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"https://docs.example.com/page", "docs.example.com"},
      {"HTTPS://Docs.Example.COM/page?q=1#top", "docs.example.com"},
      {"Http://user:secret@Intranet.example:8443/x", "intranet.example"},
      {"http://[::1]:8080/", "::1"},
      {"http://Bücher.example/", "bücher.example"},
      {"file:///Users/me/notes.txt", std::nullopt},
      {"ftp://files.example.com/", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
      {"http:///nohost", std::nullopt},
      {"docs.example.com/page", std::nullopt},
      {"not an address", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(webHost(parseURL(c.address)), c.host) << c.address;
  EXPECT_EQ(webHost(std::nullopt), std::nullopt);

  std::string longHost = std::string(120, 'a') + ".example";
  EXPECT_EQ(webHost(parseURL("https://" + longHost)), std::string(99, 'a') + "…");
}

// Paste and context count characters with one iterator, over UTF-8 bytes or UTF-16 units.
TEST(GraphemeBreaks, SameCharactersInEitherEncoding) {
  struct Case {
    std::string text;
    std::size_t characters;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {kFamily, 1},
      {"a" + kDecomposedE + kThumbsUpDark + "b", 4},
      {"\xff\xfe", 2},  // each ill-formed byte is one character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(graphemeCount(c.text), c.characters) << c.text;
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(c.text);
    GraphemeBreaks utf16(units);
    std::size_t count = 0;
    for (std::size_t at = 0; at < static_cast<std::size_t>(units.length());
         at = utf16.following(at))
      ++count;
    EXPECT_EQ(count, c.characters) << c.text;
  }

  // Offsets are in the text's own units: the emoji ends at byte 5 and at unit 3.
  const std::string text = "a\U0001F600b";
  GraphemeBreaks bytes(text);
  EXPECT_EQ(bytes.following(1), 5u);
  EXPECT_FALSE(bytes.isBoundary(2));
  icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
  GraphemeBreaks utf16(units);
  EXPECT_EQ(utf16.following(1), 3u);
  EXPECT_EQ(utf16.preceding(4), 3u);
  EXPECT_FALSE(utf16.isBoundary(2));
}

TEST(Utf16Text, CountsUnitsAndWidensToWholeCharacters) {
  EXPECT_EQ(utf16Length("abc"), 3);
  EXPECT_EQ(utf16Length("\U0001F600"), 2);
  EXPECT_EQ(utf16Length(kFamily), 8);
  EXPECT_EQ(utf16Length("\xff"), 1) << "an ill-formed byte counts as one replacement character";

  // "ab😀cd": the emoji takes units 2 and 3.
  Utf16Text text("ab\U0001F600cd");
  ASSERT_EQ(text.length(), 6);
  struct Case {
    std::int64_t location;
    std::int64_t length;
    std::string expected;
  };
  const Case cases[] = {
      {0, 2, "ab"},           {3, 3, "\U0001F600cd"},  // starts inside the emoji
      {0, 3, "ab\U0001F600"},                          // ends inside the emoji
      {2, 2, "\U0001F600"},   {4, 10, "cd"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text.composedSubstring(c.location, c.length), c.expected) << c.location;

  Utf16Text family("x" + kFamily + "y");
  EXPECT_EQ(family.composedSubstring(4, 1), kFamily) << "a cut inside a sequence gives all of it";
}

TEST(TextUnits, CodePointOffsetsMeetUtf16Units) {
  // "a😀b": code points 0 1 2 3 are units 0 1 3 4.
  Utf16Text text("a\U0001F600b");
  EXPECT_EQ(lengthIn(text, TextUnit::utf16), 4);
  EXPECT_EQ(lengthIn(text, TextUnit::codePoint), 3);
  const std::int64_t units[] = {0, 1, 3, 4};
  for (std::int64_t point = 0; point < 4; ++point) {
    EXPECT_EQ(utf16Offset(text, point, TextUnit::codePoint), units[point]) << point;
    EXPECT_EQ(utf16Offset(text, point, TextUnit::utf16), point) << point;
  }

  // Cutting text read by code points to a budget of units never leaves half an emoji.
  struct Case {
    std::int64_t units;
    std::string last;
    std::string first;
  };
  const Case cases[] = {
      {0, "", ""},
      {1, "b", "a"},
      {2, "b", "a"},
      {3, "\U0001F600b", "a\U0001F600"},
      {9, "a\U0001F600b", "a\U0001F600b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lastUtf16Units("a\U0001F600b", c.units), c.last) << c.units;
    EXPECT_EQ(firstUtf16Units("a\U0001F600b", c.units), c.first) << c.units;
  }
  EXPECT_EQ(firstUtf16Units("e\u0301x", 1), "e") << "code points, not characters";
}

TEST(EditSpan, WidensTheChangeToWholeWords) {
  struct Case {
    std::string baseline;
    std::string latest;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"the quick brown fox", "the quick red fox", "brown", "red"},
      {"hello wrld", "hello world", "wrld", "world"},
      {"See you", "See you tomorrow", "you", "you tomorrow"},
      {"See you ", "See you soon", "", "soon"},
      // The trimmed suffix stops at the prefix, so the end sits on the next word and takes it.
      {"Bonjour à tous", "Bonjour tous", "à tous", "tous"},
      {"abc", "xbc", "abc", "xbc"},
      {"a b c", "a b c d", "c", "c d"},
      {"un\u00A0mot", "un\u00A0mots", "mot", "mots"},  // a no-break space ends a word
      {"line one\nline two", "line one\nline 2", "two", "2"},
      {"je suis l" + kComposedE + " ici", "je suis l" + kDecomposedE + " là", "ici", "là"},
      {"go " + kThumbsUpDark + " now", "go \U0001F44D now", kThumbsUpDark, "\U0001F44D"},
      {"aaa", "aaaa", "aaa", "aaaa"},
      {"", "new", "", "new"},
      {"old", "", "old", ""},
  };
  for (const Case& c : cases) {
    EditSpan span = changedSpan(c.baseline, c.latest);
    EXPECT_EQ(span.before, c.before) << c.baseline << " -> " << c.latest;
    EXPECT_EQ(span.after, c.after) << c.baseline << " -> " << c.latest;
  }
}

// The span rule read literally: both texts cut into characters up front, then indices.
EditSpan literalSpan(const std::string& baseline, const std::string& latest) {
  auto characters = [](const std::string& text) {
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    it->setText(units);
    std::vector<icu::UnicodeString> out;
    for (std::int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE;
         start = end, end = it->next())
      out.emplace_back(units, start, end - start);
    return out;
  };
  auto same = [](const icu::UnicodeString& x, const icu::UnicodeString& y) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    return nfd->normalize(x, status) == nfd->normalize(y, status);
  };
  auto space = [](const icu::UnicodeString& c) {
    return u_hasBinaryProperty(c.char32At(0), UCHAR_WHITE_SPACE);
  };
  auto join = [](const std::vector<icu::UnicodeString>& cs, std::size_t from, std::size_t to) {
    icu::UnicodeString joined;
    for (std::size_t i = from; i < to; ++i) joined += cs[i];
    std::string out;
    return joined.toUTF8String(out);
  };
  auto a = characters(baseline);
  auto b = characters(latest);
  std::size_t p = 0;
  while (p < a.size() && p < b.size() && same(a[p], b[p])) ++p;
  std::size_t ea = a.size();
  std::size_t eb = b.size();
  while (ea > p && eb > p && same(a[ea - 1], b[eb - 1])) --ea, --eb;
  std::size_t start = p;
  while (start > 0 && !space(a[start - 1])) --start;
  while (ea < a.size() && !space(a[ea])) ++ea;
  while (eb < b.size() && !space(b[eb])) ++eb;
  return {join(a, start, ea), join(b, start, eb)};
}

TEST(EditSpan, AgreesWithTheLiteralRuleOnTrickyText) {
  // Pieces whose character boundaries depend on their neighbours: flags pair up, joiners
  // glue emoji, marks extend, CR LF is one character, jamo compose.
  const std::vector<std::string> pieces = {
      "a",          "b",      " ",          "\u00A0",     "\n",     "\r",         kComposedE,
      kDecomposedE, "\u0301", "\U0001F1EB", "\U0001F1F7", "\u200D", "\U0001F468", "\U0001F44D",
      "\U0001F3FD", "\u1100", "\u1161",     "\u11A8",     "\u0E01", "\u0E33"};
  std::mt19937 random(20240611);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  for (int round = 0; round < 4000; ++round) {
    std::vector<std::string> base(pick(14));
    for (auto& piece : base) piece = pieces[pick(pieces.size())];
    std::vector<std::string> edited = base;
    std::size_t at = pick(edited.size() + 1);
    std::size_t removed = std::min(pick(4), edited.size() - at);
    edited.erase(edited.begin() + at, edited.begin() + at + removed);
    for (std::size_t inserted = pick(4); inserted > 0; --inserted)
      edited.insert(edited.begin() + at, pieces[pick(pieces.size())]);
    std::string baseline;
    std::string latest;
    for (const auto& piece : base) baseline += piece;
    for (const auto& piece : edited) latest += piece;
    ASSERT_EQ(changedSpan(baseline, latest), literalSpan(baseline, latest))
        << "baseline " << ::testing::PrintToString(baseline) << " latest "
        << ::testing::PrintToString(latest);
  }
}

}  // namespace
}  // namespace corvane::helper
