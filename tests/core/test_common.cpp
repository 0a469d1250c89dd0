// Common utilities: tokenizer, numbers from text, byte order, strings, paths,
// ring links and the argument table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"

namespace {

// ---- Tokenizer -------------------------------------------------------------

std::vector<std::string> Tokens(const char* text) {
    // The pointer returned by one call is the start of the next. A null result ends the walk, not
    // an empty token, so a pair of empty quotes still adds an entry: "\"\" x" gives "" and then
    // "x".
    std::vector<std::string> out;
    for (const char* p = COM_ParseToken(text); p; p = COM_ParseToken(p)) {
        // COM_Token is one buffer that the next call overwrites, so the text has to be copied into
        // a string here.
        out.emplace_back(COM_Token);
        // The cut comes at the 65th token. It leaves a token in COM_Token, so the check after the
        // loop then reports the failure instead of the test hanging. Texts with more than 64
        // tokens cannot be tested through this helper.
        if (out.size() > 64) {
            break;  // a tokenizer that stops advancing
        }
    }
    // The end of the text always leaves an empty token behind.
    EXPECT_STREQ(COM_Token, "");
    return out;
}

// One text with the tokens it must give, in order. The empty token at the end of the text is not
// listed, because the walk stops on the null pointer before storing it.
struct TokenCase {
    const char* name;
    const char* text;
    std::vector<std::string> tokens;
};

// Some literals are split in two, as in "a\x01" "b", because a hex escape takes every hex digit
// that follows it: "\x01b" would be one character. Keep the split when adding cases where a letter
// from a to f or a digit follows an escape.
TEST(ComParseToken, TableOfTexts) {
    const TokenCase cases[] = {
        {"comment line then word", "// a comment\nword", {"word"}},
        {"comment at the end", "a // rest of line", {"a"}},
        {"comment only", "// nothing else", {}},
        {"slashes inside a word", "a//b c", {"a//b", "c"}},
        {"slashes inside quotes", "\"x // y\" z", {"x // y", "z"}},
        {"semicolon stays in a word", "bind a;b", {"bind", "a;b"}},
        {"braces split", "{word}", {"{", "word", "}"}},
        {"all single tokens", "(x):'y'", {"(", "x", ")", ":", "'", "y", "'"}},
        {"quoted keeps blanks", "\"a b ; c\" d", {"a b ; c", "d"}},
        {"quote inside a word", "ab\"cd\" e", {"ab\"cd\"", "e"}},
        {"quoted then word glued", "\"ab\"cd", {"ab", "cd"}},
        {"empty quotes", "\"\" x", {"", "x"}},
        {"unclosed quote", "\"runs to the end", {"runs to the end"}},
        {"empty text", "", {}},
        {"blanks only", " \t\r\n ", {}},
        {"high bytes are blanks", "\x80\xff" "word\xa0next", {"word", "next"}},
        {"high bytes kept in quotes", "\"a\x80" "b\"", {"a\x80" "b"}},
        {"control characters separate", "a\x01" "b", {"a", "b"}},
    };
    // Quotes open a quoted token only where a token starts. In "ab\"cd\" e" they come after "ab"
    // and stay part of the word, while in "\"ab\"cd" the closing quote ends the token and "cd" is
    // read as the next one.
    for (const TokenCase& c : cases) {
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.name;
    }
}

// The first call fills COM_Token with "left", so the empty string seen afterwards must have been
// written by the call with null and cannot be left from the start of the program.
TEST(ComParseToken, NullTextGivesNullAndEmptyToken) {
    COM_ParseToken("left over");
    EXPECT_EQ(COM_ParseToken(nullptr), nullptr);
    EXPECT_STREQ(COM_Token, "");
}

TEST(ComParseToken, ResultPointsAfterToken) {
    const char* text = "  first{second";
    const char* p = COM_ParseToken(text);
    EXPECT_EQ(p, text + 7);  // at the brace, which is the next token
    p = COM_ParseToken(p);
    EXPECT_STREQ(COM_Token, "{");
    // The brace is a token of one character, so the pointer moves from offset 7 to offset 8, where
    // "second" starts.
    EXPECT_EQ(p, text + 8);
}

// The call that reaches the end of the text inside the quotes must still return a pointer, or a
// loop that stops on null would lose "abc". Only the following call, which finds no token, returns
// null.
TEST(ComParseToken, UnclosedQuoteGivesTextThenNull) {
    const char* p = COM_ParseToken("\"abc");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(COM_Token, "abc");
    EXPECT_EQ(COM_ParseToken(p), nullptr);
}

// A token longer than the buffer is cut, the rest of it is consumed, and the
// bytes behind the buffer are never written.
TEST(ComParseToken, LongTokensAreCutAndConsumed) {
    // Both runs must stay longer than COM_TOKEN_SIZE - 1 characters. If the buffer grows beyond
    // them nothing is cut, and the expected token below would be longer than the one read.
    const std::string words[] = {
        std::string(3000, 'w'),
        std::string(1, '"').append(2000, 'q').append(1, '"'),
    };
    // The last character tells the two words apart: the quoted one ends in a quote and its token
    // is made of 'q', the plain one of 'w'. Finding "next" as the second token shows that the rest
    // of the long word did not turn into tokens of its own.
    for (const std::string& word : words) {
        std::string text = word + " next";
        EXPECT_EQ(Tokens(text.c_str()),
                  (std::vector<std::string>{std::string(COM_TOKEN_SIZE - 1, word.back() == '"' ? 'q' : 'w'),
                                            "next"}));
    }
    // The longest token that fits: its characters and the terminator fill the buffer exactly, so
    // nothing may be cut.
    std::string exact(COM_TOKEN_SIZE - 1, 'e');
    EXPECT_EQ(Tokens(exact.c_str()), std::vector<std::string>{exact});
}

// ---- Numbers from text -----------------------------------------------------

TEST(ComAtoi, TableOfTexts) {
    // Reading stops at the first character that is no digit and keeps what it has, so "0x1g" gives
    // 1. Overflow keeps the low 32 bits: 4294967297 is 2^32 + 1 and gives 1, and 2147483648
    // becomes INT32_MIN. A leading apostrophe gives the code of the next character, so "'A" is 65.
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"-17", -17},
        {"12abc", 12},
        {" 5", 0},  // no blanks skipped
        {"+5", 0},  // no plus sign
        {"", 0},
        {"-", 0},
        {"abc", 0},
        {"-0x1F", -31},
        {"0XfF", 255},
        {"0x", 0},
        {"0x1g", 1},
        {"0xFFFFFFFF", -1},
        {"0x100000001", 1},  // wraps
        {"'A", 65},
        {"-'A", -65},
        {"'\xff", -1},  // the character is signed
        {"'", 0},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MIN},
        {"-2147483648", INT32_MIN},
        {"4294967297", 1},
        {"99999999999999999999", 1661992959},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(COM_Atoi(c.text), c.value) << '"' << c.text << '"';
    }
    // Null is a valid argument and reads as 0, just like an empty text.
    EXPECT_EQ(COM_Atoi(nullptr), 0);
}

TEST(ComAtof, TableOfTexts) {
    // Digits are gathered as one number and scaled by how many follow the last point: "1.25" is
    // 125 with two places, and "1.5.2" is 152 with one place, hence 15.2. Exponents are not read,
    // so "1e5" ends at the 'e' and gives 1.
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"0.05", 0.05f},
        {"-2.5", -2.5f},
        {"1.5.2", 15.2f},  // the later point moves the point
        {"1.25", 1.25f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"12abc", 12.0f},
        {"1e5", 1.0f},
        {"abc", 0.0f},
        {"", 0.0f},
        {" 1", 0.0f},
        {"+1", 0.0f},
        {"0x10", 16.0f},
        {"-0x1F", -31.0f},
        {"0x", 0.0f},
        {"'A", 65.0f},
        {"-'A", -65.0f},
        {"4294967296", 4294967296.0f},  // no integer wrap in the float reader
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(COM_Atof(c.text), c.value) << '"' << c.text << '"';
    }
    EXPECT_EQ(COM_Atof(nullptr), 0.0f);
}

TEST(ComAtof, HugeDigitStringsGiveInfinity) {
    // 400 nines are about 1e400, above the largest double of about 1.8e308, so the result is
    // infinite. The 300 nines used further down make about 1e300, which a double still holds
    // though a float does not, so they can be scaled back to 1.
    std::string digits(400, '9');
    EXPECT_EQ(COM_Atof(digits.c_str()), HUGE_VALF);
    EXPECT_EQ(COM_Atof(("-" + digits).c_str()), -HUGE_VALF);
    // Many digits after the point come back down to a finite value.
    EXPECT_FLOAT_EQ(COM_Atof(("0." + std::string(300, '9')).c_str()), 1.0f);
}

TEST(ComSaturateInt, TableOfValues) {
    // The fraction is dropped toward zero, so -1.9 gives -1. Values beyond the range stop at its
    // ends and NaN gives 0; a plain cast would be undefined for all of these.
    const struct {
        double value;
        int32_t result;
    } cases[] = {
        {0.0, 0},
        {1.9, 1},
        {-1.9, -1},
        {2147483647.0, INT32_MAX},
        {2147483647.5, INT32_MAX},
        {-2147483648.0, INT32_MIN},
        {3e9, INT32_MAX},
        {-3e9, INT32_MIN},
        {INFINITY, INT32_MAX},
        {-INFINITY, INT32_MIN},
        {NAN, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(COM_SaturateInt(c.value), c.result) << c.value;
    }
}

// ---- Byte order -------------------------------------------------------------

TEST(ComByteOrder, SwapFunctions) {
    EXPECT_EQ(COM_ShortSwap(0x1234), 0x3412);
    // The bytes 00 FF become FF 00. As a signed 16-bit value 0xFF00 is 65280 - 65536 = -256.
    EXPECT_EQ(COM_ShortSwap(0x00FF), -256);  // sign-extended from 16 bits
    EXPECT_EQ(COM_ShortNoSwap(-2), -2);
    EXPECT_EQ(COM_LongSwap(0x12345678), 0x78563412);
    // 0xFF000000 does not fit a positive int32_t, so the expected value is written as unsigned and
    // cast.
    EXPECT_EQ(COM_LongSwap(static_cast<int32_t>(0x000000FFu)), static_cast<int32_t>(0xFF000000u));
    EXPECT_EQ(COM_LongNoSwap(-5), -5);
    // One swap turns -3.75f, 0xC0700000, into 0x000070C0, a tiny number that is awkward to
    // compare, so the check is that a second swap restores the value.
    EXPECT_EQ(COM_FloatSwap(COM_FloatSwap(-3.75f)), -3.75f);
    EXPECT_EQ(COM_FloatNoSwap(-3.75f), -3.75f);
}

// Stored bytes turn into the same host values through the chosen functions,
// whether read as little- or big-endian.
TEST(ComByteOrder, ChosenFunctionsDecodeStoredBytes) {
    // This has to come before the checks below, which read COM_HostBigEndian and call the little-
    // and big-endian functions.
    COM_InitByteOrder();
    // The bytes 1, 0 read as 1 on a little-endian host and as 256 on a big-endian one, so the
    // expected flag comes from the machine running the test and not from a build setting.
    const uint8_t probe[2] = {1, 0};
    uint16_t host;
    std::memcpy(&host, probe, 2);
    EXPECT_EQ(COM_HostBigEndian, host == 1 ? 0 : 1);

    // Each pair of arrays holds one value in both orders: 0xFFFE is -2 as a signed short, and
    // 0x3F800000 is 1.0f.
    const uint8_t le_short[2] = {0xFE, 0xFF};
    const uint8_t be_short[2] = {0xFF, 0xFE};
    const uint8_t le_long[4] = {0x04, 0x03, 0x02, 0x01};
    const uint8_t be_long[4] = {0x01, 0x02, 0x03, 0x04};
    const uint8_t le_float[4] = {0x00, 0x00, 0x80, 0x3F};
    const uint8_t be_float[4] = {0x3F, 0x80, 0x00, 0x00};
    int16_t s;
    int32_t l;
    float f;
    // Copying the bytes avoids reading an array through a pointer of another type, which could
    // break the alignment and aliasing rules.
    std::memcpy(&s, le_short, 2);
    EXPECT_EQ(COM_LittleShort(s), -2);
    std::memcpy(&s, be_short, 2);
    EXPECT_EQ(COM_BigShort(s), -2);
    std::memcpy(&l, le_long, 4);
    EXPECT_EQ(COM_LittleLong(l), 0x01020304);
    std::memcpy(&l, be_long, 4);
    EXPECT_EQ(COM_BigLong(l), 0x01020304);
    std::memcpy(&f, le_float, 4);
    EXPECT_EQ(COM_LittleFloat(f), 1.0f);
    std::memcpy(&f, be_float, 4);
    EXPECT_EQ(COM_BigFloat(f), 1.0f);
}

// ---- Memory and strings ----------------------------------------------------

TEST(ComStrings, ComparisonsGiveZeroOrMinusOne) {
    // Results say only equal or different, so these functions cannot be used for sorting. The
    // pairs '[' and '{', '@' and '`', and 0xE9 and 0xC9 each differ by 0x20 alone; a folding that
    // ignored that bit for every character would wrongly call them equal.
    const struct {
        const char* a;
        const char* b;
        int32_t strcmp_result;
        int32_t strcasecmp_result;
    } cases[] = {
        {"abc", "abc", 0, 0},
        {"a", "b", -1, -1},
        {"b", "a", -1, -1},  // never an order
        {"ab", "abc", -1, -1},
        {"abc", "ab", -1, -1},
        {"", "", 0, 0},
        {"bind", "BIND", -1, 0},
        {"MiXeD", "mixed", -1, 0},
        {"[", "{", -1, -1},  // differ by the case bit but are not letters
        {"@", "`", -1, -1},
        {"\xe9", "\xc9", -1, -1},  // no folding outside 'a'..'z'
    };
    for (const auto& c : cases) {
        EXPECT_EQ(COM_Strcmp(c.a, c.b), c.strcmp_result) << c.a << " / " << c.b;
        EXPECT_EQ(COM_Strcasecmp(c.a, c.b), c.strcasecmp_result) << c.a << " / " << c.b;
    }
}

TEST(ComStrings, CountedComparisons) {
    // A count of 0 compares nothing and gives equal. For "ABcd" and "abCX" a count of 3 stops
    // before 'd' meets 'X', so only the comparison that minds case sees a difference.
    const struct {
        const char* a;
        const char* b;
        int32_t n;
        int32_t strncmp_result;
        int32_t strncasecmp_result;
    } cases[] = {
        {"abcd", "abcx", 3, 0, 0},
        {"abcd", "abcx", 4, -1, -1},
        {"ab", "ab", 10, 0, 0},  // equal terminators end it
        {"ab", "abc", 3, -1, -1},
        {"x", "y", 0, 0, 0},
        {"ABcd", "abCX", 3, -1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(COM_Strncmp(c.a, c.b, c.n), c.strncmp_result) << c.a << " / " << c.b << " " << c.n;
        EXPECT_EQ(COM_Strncasecmp(c.a, c.b, c.n), c.strncasecmp_result)
            << c.a << " / " << c.b << " " << c.n;
    }
}

TEST(ComStrings, CopyConcatLengthSearch) {
    char buf[16];
    std::memset(buf, 'Z', sizeof(buf));
    // The count is of characters and leaves out the terminator, unlike strncpy, which may leave
    // the text open. With 4 the letters take buf[0] to buf[3] and the terminator buf[4], so a
    // destination needs count + 1 bytes.
    COM_Strncpy(buf, "abcdefgh", 4);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(buf[5], 'Z');  // n + 1 bytes written, no more
    COM_Strncpy(buf, "ab", 4);
    EXPECT_STREQ(buf, "ab");

    COM_Strcpy(buf, "path");
    COM_Strcat(buf, "/file");
    EXPECT_STREQ(buf, "path/file");
    EXPECT_EQ(COM_Strlen(buf), 9);
    EXPECT_EQ(COM_Strlen(""), 0);

    EXPECT_EQ(COM_Strrchr(buf, '/'), buf + 4);
    const char* text = "a/b/c";
    EXPECT_EQ(COM_Strrchr(text, '/'), text + 3);
    EXPECT_EQ(COM_Strrchr(text, 'x'), nullptr);
    EXPECT_EQ(COM_Strrchr(text, 0), nullptr);  // only characters before the terminator

    const uint8_t bytes[] = {5, 0, 7, 0};
    // The result is an index, or -1 if the byte is not among the first count bytes. A zero is
    // searched for like any other byte, and only the low byte of the value counts: 7 + 256 finds
    // 7. With a count of 2 the 7 at index 2 is out of reach.
    EXPECT_EQ(COM_FindByte(bytes, 4, 0), 1);
    EXPECT_EQ(COM_FindByte(bytes, 4, 7), 2);
    EXPECT_EQ(COM_FindByte(bytes, 4, 7 + 256), 2);
    EXPECT_EQ(COM_FindByte(bytes, 2, 7), -1);
}

// Word and byte paths give the same result; only the low byte of the fill counts.
TEST(ComMemory, SetCopyCompareAlignedAndNot) {
    // The alignment makes offset 0 a word boundary for certain, and so offsets 1 and 3 are certain
    // not to be. Without it the spans below could not tell which path they exercise.
    alignas(4) uint8_t dst[24];
    alignas(4) uint8_t src[24];
    for (int i = 0; i < 24; i++) {
        // The values 1 to 24 never equal the filler 0xEE, so a copied byte cannot be mistaken for
        // an untouched one.
        src[i] = static_cast<uint8_t>(i + 1);
    }
    // The spans are, in order: aligned with whole words, misaligned, aligned with a count that is
    // no multiple of 4, both misaligned and uneven, and empty.
    const struct {
        int offset;
        int count;
    } spans[] = {{0, 16}, {1, 16}, {0, 15}, {3, 5}, {0, 0}};
    for (const auto& s : spans) {
        std::memset(dst, 0xEE, sizeof(dst));
        COM_Memset(dst + s.offset, 0x1AB, s.count);
        for (int i = 0; i < 24; i++) {
            // All 24 bytes are checked, not just the span, so a write one byte before or after it
            // also fails.
            bool inside = i >= s.offset && i < s.offset + s.count;
            ASSERT_EQ(dst[i], inside ? 0xAB : 0xEE) << s.offset << "+" << s.count << " at " << i;
        }
        std::memset(dst, 0xEE, sizeof(dst));
        COM_Memcpy(dst + s.offset, src + s.offset, s.count);
        for (int i = 0; i < 24; i++) {
            bool inside = i >= s.offset && i < s.offset + s.count;
            ASSERT_EQ(dst[i], inside ? src[i] : 0xEE) << s.offset << "+" << s.count << " at " << i;
        }
        EXPECT_EQ(COM_Memcmp(dst + s.offset, src + s.offset, s.count), 0);
    }
    // The last span copied nothing, so dst holds only 0xEE. Its first byte, 238, is greater than
    // 99 and the result is still -1: as with the strings, different is all it says.
    src[0] = 99;
    EXPECT_EQ(COM_Memcmp(dst, src, 16), -1);
    EXPECT_EQ(COM_Memcmp(dst, src, 0), 0);
}

// ---- Ring links ------------------------------------------------------------

std::vector<int> RingOrder(LinkNode* head, LinkNode* nodes) {
    // The index comes from pointer subtraction, so every linked node must lie in the nodes array.
    // The limit of 16 ends the walk when a broken ring never returns to head.
    std::vector<int> out;
    for (LinkNode* n = head->next; n != head && out.size() < 16; n = n->next) {
        out.push_back(static_cast<int>(n - nodes));
        EXPECT_EQ(n->next->prev, n);
    }
    return out;
}

TEST(LinkRing, InsertRemoveKeepRingConsistent) {
    LinkNode head;
    LinkNode nodes[4];
    // An empty ring is a head that points at itself both ways. The insert calls link to the
    // neighbours' pointers, so the head must be set up like this first.
    Link_Clear(&head);
    EXPECT_EQ(head.next, &head);
    EXPECT_EQ(head.prev, &head);

    // Inserting after head puts a node first and inserting before head puts it last. The order
    // grows as 0, then 1 0, then 1 0 2, and node 3 before node 0 makes it 1 3 0 2.
    Link_InsertAfter(&nodes[0], &head);
    Link_InsertAfter(&nodes[1], &head);
    Link_InsertBefore(&nodes[2], &head);
    Link_InsertBefore(&nodes[3], &nodes[0]);
    EXPECT_EQ(RingOrder(&head, nodes), (std::vector<int>{1, 3, 0, 2}));

    Link_Remove(&nodes[3]);
    EXPECT_EQ(RingOrder(&head, nodes), (std::vector<int>{1, 0, 2}));
    // The removed node's own pointers are left alone.
    EXPECT_EQ(nodes[3].prev, &nodes[1]);
    EXPECT_EQ(nodes[3].next, &nodes[0]);

    Link_Remove(&nodes[1]);
    Link_Remove(&nodes[0]);
    Link_Remove(&nodes[2]);
    EXPECT_EQ(head.next, &head);
    EXPECT_EQ(head.prev, &head);
}

// ---- Paths -----------------------------------------------------------------

TEST(ComPaths, FileExtension) {
    // At most seven characters are returned, so "abcdefghij" is cut to "abcdefg". A path with no
    // dot, or with nothing after it, gives an empty string and not null.
    const struct {
        const char* path;
        const char* ext;
    } cases[] = {
        {"gfx.wad", "wad"},
        {"name.abcdefghij", "abcdefg"},
        {"noext", ""},
        {"a.b.c", "b.c"},
        {"dir.d/file", "d/file"},  // from the first dot of the whole path
        {"trailing.", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(COM_FileExtension(c.path), c.ext) << c.path;
    }
}

TEST(ComPaths, FileBase) {
    // The base runs from the last '/' to the last '.', so "a/b/c.d.e" gives "c.d". When there is
    // no dot or nothing before it, the fixed text "?model?" comes out instead.
    const struct {
        const char* path;
        const char* base;
    } cases[] = {
        {"maps/name.bsp", "name"},
        {"progs/player.mdl", "player"},
        {"name.bsp", "name"},
        {"a.b", "a"},
        {"a/b/c.d.e", "c.d"},
        {"/x.y", "x"},
        {"maps/name", "?model?"},  // a '/' and no '.'
        {"name", "?model?"},
        {".bsp", "?model?"},
        {"maps/.bsp", "?model?"},
        {"", "?model?"},
    };
    for (const auto& c : cases) {
        char out[64];
        std::memset(out, 'Z', sizeof(out));
        COM_FileBase(c.path, out, sizeof(out));
        EXPECT_STREQ(out, c.base) << c.path;
    }
}

TEST(ComPaths, FileBaseIsCutToDestination) {
    char out[8];
    std::memset(out, 'Z', sizeof(out));
    // The size includes the terminator: 5 leaves four letters, with the terminator in out[4]. The
    // fallback text obeys the same limit, so a size of 4 gives "?mo".
    COM_FileBase("maps/longername.bsp", out, 5);
    EXPECT_STREQ(out, "long");
    EXPECT_EQ(out[5], 'Z');
    COM_FileBase("name", out, 4);
    EXPECT_STREQ(out, "?mo");
}

TEST(ComPaths, DefaultExtension) {
    // The search for a dot goes back from the end and stops at a '/', so a dot in a directory name
    // does not count as an extension.
    const struct {
        const char* path;
        const char* result;
    } cases[] = {
        {"demo1", "demo1.dem"},
        {"demo1.x", "demo1.x"},
        {"dir.d/demo", "dir.d/demo.dem"},  // the only dot is before the last '/'
        {"dir/demo.old", "dir/demo.old"},
        {".cfg", ".cfg.dem"},  // the first character is not examined
        {"", ".dem"},
    };
    for (const auto& c : cases) {
        char buf[64];
        // The extension is added in place, so each case needs a writable copy with room to grow.
        std::strcpy(buf, c.path);
        COM_DefaultExtension(buf, sizeof(buf), ".dem");
        EXPECT_STREQ(buf, c.result) << c.path;
    }
}

TEST(ComPaths, DefaultExtensionIsCutToBuffer) {
    char buf[12];
    std::memset(buf, 'Z', sizeof(buf));
    std::strcpy(buf, "demo1");
    // Of the 8 bytes, seven hold "demo1.d" and the last holds the terminator; buf[8] must keep its
    // filler.
    COM_DefaultExtension(buf, 8, ".dem");
    EXPECT_STREQ(buf, "demo1.d");
    EXPECT_EQ(buf[8], 'Z');
}

TEST(ComPaths, StripAndSkip) {
    char out[32];
    COM_StripExtension("maps/e1m1.bsp", out, sizeof(out));
    EXPECT_STREQ(out, "maps/e1m1");
    // Everything from the first dot is dropped, even when that dot belongs to a directory.
    COM_StripExtension("a.b/c", out, sizeof(out));
    EXPECT_STREQ(out, "a");
    COM_StripExtension("plain", out, sizeof(out));
    EXPECT_STREQ(out, "plain");
    std::memset(out, 'Z', sizeof(out));
    COM_StripExtension("longname.txt", out, 4);
    EXPECT_STREQ(out, "lon");
    EXPECT_EQ(out[4], 'Z');

    EXPECT_STREQ(COM_SkipPath("a/b/c.txt"), "c.txt");
    EXPECT_STREQ(COM_SkipPath("c.txt"), "c.txt");
    EXPECT_STREQ(COM_SkipPath("dir/"), "");
}

// ---- Program arguments -----------------------------------------------------

TEST(ComArgv, TableCommandLineAndLookup) {
    const char* argv[] = {"", "-game", "mod", "-GAME2", nullptr, "+map"};
    COM_InitArgv(6, argv);
    EXPECT_EQ(COM_Argc, 6);
    EXPECT_EQ(COM_Argv[1], argv[1]);  // the caller's strings, not copies
    // The slot behind the last argument holds a blank string. Code that reads the argument after a
    // switch, as the lookup below does for "-game", therefore finds a valid string even when the
    // switch comes last, as "+map" does here.
    EXPECT_STREQ(COM_Argv[6], " ");
    // Every entry adds its text and one blank. The empty argument 0 gives the leading blank, and
    // the null entry gives the second blank before "+map".
    EXPECT_STREQ(COM_CommandLine, " -game mod -GAME2  +map ");

    EXPECT_EQ(COM_CheckParm("-game"), 1);
    EXPECT_STREQ(COM_Argv[COM_CheckParm("-game") + 1], "mod");
    EXPECT_EQ(COM_CheckParm("+map"), 5);  // past the null entry
    EXPECT_EQ(COM_CheckParm("-game2"), 0);  // case-sensitive
    EXPECT_EQ(COM_CheckParm("-gam"), 0);
    EXPECT_EQ(COM_CheckParm(""), 0);  // argument 0 is never a switch
    EXPECT_EQ(COM_CheckParm("-safe"), 0);
}

TEST(ComArgv, CheckParmBeforeInitFindsNothing) {
    EXPECT_EQ(COM_CheckParm("-dedicated"), 0);
}

TEST(ComArgv, SafeAddsSwitchesAfterRealArguments) {
    const char* argv[] = {"", "-safe", "-x"};
    COM_InitArgv(3, argv);
    const char* added[] = {"-nomidi", "-nolan", "-nosound", "-nocdaudio", "-nojoy", "-nomouse", "-dibonly"};
    // Three real arguments and seven added switches make 10. The added ones start at index 3,
    // which puts "-nosound" at 5 and the closing blank string at 10.
    ASSERT_EQ(COM_Argc, 10);
    for (int i = 0; i < 7; i++) {
        EXPECT_STREQ(COM_Argv[3 + i], added[i]);
    }
    EXPECT_EQ(COM_CheckParm("-nosound"), 5);
    EXPECT_STREQ(COM_Argv[10], " ");
    EXPECT_STREQ(COM_CommandLine, " -safe -x ");  // the added switches are not in the text

    // Only an exact match counts: neither a longer word nor another case may bring in the extra
    // switches.
    const char* near_miss[] = {"", "-safer", "-Safe"};
    COM_InitArgv(3, near_miss);
    EXPECT_EQ(COM_Argc, 3);
    EXPECT_EQ(COM_CheckParm("-nosound"), 0);
}

TEST(ComArgv, OnlyFirstFiftyArgumentsCount) {
    std::vector<std::string> words;
    std::vector<const char*> argv;
    for (int i = 0; i < 60; i++) {
        // Gives 60 different two-letter words, "Aa" to "Az", then "Ba" and on. They must differ
        // because the lookup returns the first match.
        words.push_back(std::string(1, static_cast<char>('A' + i / 26)) + static_cast<char>('a' + i % 26));
    }
    // The pointers are taken only once words has stopped growing. A growing vector moves its
    // strings, and pointers to short ones taken earlier would dangle.
    for (const std::string& w : words) {
        argv.push_back(w.c_str());
    }
    argv.push_back("-safe");  // beyond the 50: not seen
    COM_InitArgv(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(COM_Argc, 50);
    EXPECT_EQ(COM_Argv[49], argv[49]);
    EXPECT_STREQ(COM_Argv[50], " ");
    EXPECT_EQ(COM_CheckParm(words[49].c_str()), 49);
    EXPECT_EQ(COM_CheckParm(words[50].c_str()), 0);
    // 50 words of two letters, each with a blank, make 150 characters. The last two words start at
    // 48 * 3 = 144.
    EXPECT_EQ(std::strlen(COM_CommandLine), 150u);
    EXPECT_EQ(std::string(COM_CommandLine).substr(144), words[48] + " " + words[49] + " ");
}

TEST(ComArgv, CommandLineStopsAt255Characters) {
    const std::string a(200, 'a');
    const std::string b(200, 'b');
    const char* argv[] = {a.c_str(), b.c_str(), "c"};
    COM_InitArgv(3, argv);
    // 200 letters and a blank leave 255 - 201 = 54 places for the second word. It is cut there,
    // and "c" finds no room at all.
    EXPECT_EQ(std::string(COM_CommandLine), a + " " + std::string(54, 'b'));
    EXPECT_EQ(COM_Argc, 3);  // the table still keeps every argument

    // A text that is full exactly after a word gets no blank.
    const std::string w(255, 'w');
    const char* argv2[] = {w.c_str(), "x"};
    COM_InitArgv(2, argv2);
    EXPECT_EQ(std::string(COM_CommandLine), w);
}

// ---- Formatting ------------------------------------------------------------

TEST(ComFormat, FormatsIntoStaticBufferAndCutsLongText) {
    char* first = COM_Format("%s%i.pak", "pak", 3);
    EXPECT_STREQ(first, "pak3.pak");
    // Longer than COM_FORMAT_SIZE - 1, so the cut is really reached. After the second call first
    // shows the new text as well, so a caller that needs a result for longer must copy it.
    std::string big(3000, 'x');
    char* second = COM_Format("%s", big.c_str());
    EXPECT_EQ(second, first);  // the same buffer, overwritten
    EXPECT_EQ(std::strlen(second), static_cast<size_t>(COM_FORMAT_SIZE - 1));
}

}  // namespace
