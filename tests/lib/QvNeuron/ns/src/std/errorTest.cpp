// The error word, its texts, the diagnostics and the printing rules.

#include "lib/QvNeuron/ns/src/std/nserror.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#undef NS_MODULE
#define NS_MODULE "tests/errorTest"

TEST(NsErrorWord, packsLevelAboveCodeAndTestsOnlyTheCode)
{
    EXPECT_EQ(ns_error_make(49, 3), 0x30031u);
    EXPECT_FALSE(ns_error_is_failure(0x30000u));
    EXPECT_TRUE(ns_error_is_failure(ns_error_make(1, 0)));
    EXPECT_EQ(ns_error_code(ns_error_make(81, 1)), 81u);
    EXPECT_EQ(ns_error_level(ns_error_make(81, 1)), 1u);
}

TEST(NsErrorWord, textsOfTheTable)
{
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {{0, "No error."},
                 {28, "Invalid argument."},
                 {29, "I/O error."},
                 {43, "No message is available on the STREAM head read queue. "},
                 {49, "Not enough space."},
                 {55, "Function not supported."},
                 {75, "Stream ioctl() timeout. "},
                 {79, "Cross-device link."},
                 {80, "Operating system."},
                 {81, "No implementation."},
                 {82, "Unknown."},
                 {83, "<unknown>"},
                 {300, "<unknown>"}};
    for (const auto& c : cases)
        EXPECT_STREQ(ns_error_code_to_string(ns_error_make(c.code, 2)), c.text) << c.code;
    EXPECT_STREQ(ns_error_level_to_string(3), "(level::critical)");
    EXPECT_EQ(ns_error_level_to_string(5), nullptr);
}

TEST(NsErrorWord, fromErrnoByName)
{
    errno = ENOENT;
    NsError e = ns_error_from_errno();
    EXPECT_EQ(ns_error_code(e), 45u);
    EXPECT_EQ(ns_error_level(e), 3u);
    errno = EIO;
    EXPECT_EQ(ns_error_code(ns_error_from_errno()), 29u);
    errno = EXDEV;
    EXPECT_EQ(ns_error_code(ns_error_from_errno()), 79u);
    errno = EAGAIN;
    EXPECT_EQ(ns_error_code(ns_error_from_errno()), 6u);
    errno = 0;
    EXPECT_EQ(ns_error_code(ns_error_from_errno()), 82u);
    errno = 4000;
    EXPECT_EQ(ns_error_code(ns_error_from_errno()), 82u);
}

TEST(NsDiagnostics, warningWithLevelPrefixPrintsTheLevelText)
{
    NsPrintCapture out;
    ns_warning("<3>ns::x::__FUNCTION__()::1 bad %d", 7);
    EXPECT_EQ(out.text, "**warning(level::critical)** ns::x::__FUNCTION__()::1 bad 7\n");
    out.text.clear();
    ns_warning("<7>oops");
    EXPECT_EQ(out.text, "**warning** <7>oops\n");
}

TEST(NsDiagnostics, warnMacroWritesTheLocation)
{
    NsPrintCapture out;
    const int line = __LINE__ + 1;
    ns_warn(NS_WARNING_LEVEL_CAUTION, "Lists have different finalizers.");
    EXPECT_EQ(out.text, "**warning(level::caution)** ns::tests/errorTest::__FUNCTION__()::" + std::to_string(line) +
                            " Lists have different finalizers.\n");
}

TEST(NsDiagnostics, failedVerifyPrintsAndYieldsFalse)
{
    NsPrintCapture out;
    const char* name = "nsint";
    const bool ok = ns_verify_details(name == nullptr, "nsint");
    EXPECT_FALSE(ok);
    const std::string expected =
        "\nns_verify( 'name == nullptr' ) failed at ns::tests/errorTest::__FUNCTION__()::" + std::to_string(__LINE__ - 3) +
        "\ndetails: nsint\n";
    EXPECT_EQ(out.text, expected);
    out.text.clear();
    EXPECT_TRUE(ns_verify(name != nullptr));
    EXPECT_TRUE(out.text.empty());
}

TEST(NsDiagnostics, verifiedCallTextNamesTheCall)
{
    NsPrintCapture out;
    NsError error = 0;
    EXPECT_FALSE(ns_verify_call(error, ns_error_make(28, 2)));
    EXPECT_EQ(error, ns_error_make(28, 2));
    EXPECT_NE(out.text.find("ns_verify( '( 0 == ( ((error) = ns_error_make(28, 2)) & 65535 ) )' ) failed at "),
              std::string::npos);
}

TEST(NsPrinting, disabledPrintsNothingAndSucceeds)
{
    std::string seen;
    ns_platform_set_print_handler([&](const char* t) { seen += t; });
    ns_print_set_enabled(false);
    EXPECT_EQ(ns_println("hidden %d", 1), 0u);
    EXPECT_TRUE(seen.empty());
    ns_platform_set_print_handler({});
}

TEST(NsPrinting, printlnAddsTheLineEndAsASecondPiece)
{
    std::vector<std::string> pieces;
    ns_print_set_enabled(true);
    ns_platform_set_print_handler([&](const char* t) { pieces.emplace_back(t); });
    ns_println("a %s", "b");
    ns_platform_set_print_handler({});
    ns_print_set_enabled(false);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], "a b");
    EXPECT_EQ(pieces[1], "\n");
}

TEST(NsPrinting, longTextIsCutTo4095Characters)
{
    NsPrintCapture out;
    const std::string big(5000, 'x');
    ns_print("%s", big.c_str());
    EXPECT_EQ(out.text, std::string(4095, 'x'));
}

TEST(NsPrinting, invalidUtf8IsDroppedWhole)
{
    NsPrintCapture out;
    ns_print("%s", "ok \xC3\xA9");
    EXPECT_EQ(out.text, "ok \xC3\xA9");
    out.text.clear();
    ns_print("%s", "bad \xC3\x28");
    ns_print("%s", "\xED\xA0\x80");
    EXPECT_TRUE(out.text.empty());
}

TEST(NsPrinting, snprintTruncatesWithoutError)
{
    char buffer[6];
    EXPECT_EQ(ns_snprint(buffer, sizeof buffer, "%s", "abcdefgh"), 0u);
    EXPECT_STREQ(buffer, "abcde");
}
