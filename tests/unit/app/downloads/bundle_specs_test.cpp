/*
 * Unit tests for the downloads code that names and records plug-in bundles. They cover the
 * component-name check, the bundle spec taken from a name, the spec's JSON forms, bundle names
 * gathered from manifest paths, and version comparison. Most tests walk a table of cases and print
 * the failing input, so a new edge case is one more row.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/src/downloads/install/moonbase/bundle_specs.hpp"
#include "app/src/downloads/install/moonbase/compare_versions.hpp"
#include "app/src/downloads/install/moonbase/manifest_bundles.hpp"
#include "app/src/downloads/safe_component.hpp"

using namespace orvane_hub::downloads::install::moonbase;
using orvane_hub::downloads::safe_component;

TEST(SafeComponent, AcceptsOnlyShortPlainAsciiNames)
{
    struct Case { std::string name; bool safe; };
    // Names of 1 to 128 ASCII characters pass. Empty, "." and "..", a trailing dot or space, any
    // non-ASCII byte, and a slash, backslash, NUL, tab or colon fail. A leading space or leading
    // dots are allowed.
    const Case cases[] = {
        { "", false },
        { ".", false },
        { "..", false },
        { "My Synth-2_x.vst3", true },
        { "My Synth.component", true },
        { "...a", true },
        { "name.", false },
        { "name ", false },
        { " leading", true },
        { std::string(128, 'a'), true },
        { std::string(129, 'a'), false },
        { "Caf\xc3\xa9.vst3", false },
        { "a/b.vst3", false },
        { "a\\b", false },
        { std::string("a\0b", 3), false },
        { "tab\there", false },
        { "colon:name", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_component(c.name), c.safe) << '"' << c.name << '"';
}

TEST(BundleSpecName, FormatFollowsTheCaseSensitiveExtension)
{
    struct Case { std::string name; std::optional<std::string> format; };
    // Only ".vst3" and ".component", matched case-sensitively, give a format, "vst3" or "au". The
    // whole name must also be a safe component with a stem before the extension. So 123 + 5 = 128
    // characters passes and 124 + 5 = 129 fails, just as 118 + 10 passes and 119 + 10 fails.
    const Case cases[] = {
        { "Synth.vst3", "vst3" },
        { "Synth.component", "au" },
        { "Synth FX-2_b.v1.vst3", "vst3" },
        { "Synth.VST3", std::nullopt },
        { "Synth.Component", std::nullopt },
        { ".vst3", std::nullopt },
        { ".component", std::nullopt },
        { "Synth.vst3 ", std::nullopt },
        { "Synth.vst3/", std::nullopt },
        { "a/Synth.vst3", std::nullopt },
        { "Synth\xc3\xa9.vst3", std::nullopt },
        { "Synth.dll", std::nullopt },
        { "vst3", std::nullopt },
        { std::string(123, 'a') + ".vst3", "vst3" },
        { std::string(124, 'a') + ".vst3", std::nullopt },
        { std::string(118, 'a') + ".component", "au" },
        { std::string(119, 'a') + ".component", std::nullopt },
    };
    for (const auto& c : cases) {
        const auto spec = bundle_spec(c.name);
        ASSERT_EQ(spec.has_value(), c.format.has_value()) << c.name;
        if (spec) {
            EXPECT_EQ(spec->format, *c.format) << c.name;
            // The spec keeps the name exactly as given.
            EXPECT_EQ(spec->bundle_name, c.name);
        }
    }
}

TEST(BundleSpecJson, WritesCompactlyInFieldOrderAndReadsItBack)
{
    const BundleSpec spec { "vst3", "Quote \" Synth.vst3" };
    const std::string text = to_json_text(spec);
    // Keys come in field order with no spaces, and the quote in the name is escaped.
    EXPECT_EQ(text, R"({"format":"vst3","bundle_name":"Quote \" Synth.vst3"})");
    EXPECT_EQ(parse_bundle_spec(text), spec);

    // Converting a vector of specs to ordered_json gives an array of the same objects.
    nlohmann::ordered_json list = std::vector<BundleSpec> { { "au", "A.component" }, spec };
    EXPECT_EQ(list.dump(), R"([{"format":"au","bundle_name":"A.component"},)"
                           R"({"format":"vst3","bundle_name":"Quote \" Synth.vst3"}])");
}

TEST(BundleSpecJson, ReadsEitherFormAndRefusesMissingRepeatedOrMistypedKeys)
{
    struct Case { const char* text; std::optional<BundleSpec> spec; };
    // Accepted forms are an object with both keys in any order, or a two-string array. Other keys
    // are ignored, even ones with repeated keys nested inside them. Refused are a repeated
    // top-level key, a missing or non-string value, an array of another length, a bare string, and
    // extra or truncated text.
    const Case cases[] = {
        { R"({"bundle_name":"B.vst3","format":"vst3"})", BundleSpec { "vst3", "B.vst3" } },
        { R"( {"x":{"format":1,"format":2},"format":"au","y":[1,{}],"bundle_name":"A.component"} )",
          BundleSpec { "au", "A.component" } },
        // Only the form is checked, not the values.
        { R"({"format":"","bundle_name":"../x"})", BundleSpec { "", "../x" } },
        { R"(["vst3","B.vst3"])", BundleSpec { "vst3", "B.vst3" } },
        { R"({"format":"vst3","bundle_name":"B.vst3","format":"vst3"})", std::nullopt },
        { R"({"format":"vst3","bundle_name":"B.vst3","bundle_name":"C.vst3"})", std::nullopt },
        { R"({"format":"vst3"})", std::nullopt },
        { R"({"bundle_name":"B.vst3"})", std::nullopt },
        { R"({"format":3,"bundle_name":"B.vst3"})", std::nullopt },
        { R"({"format":"vst3","bundle_name":null})", std::nullopt },
        { R"(["vst3"])", std::nullopt },
        { R"(["vst3","B.vst3","x"])", std::nullopt },
        { R"(["vst3",2])", std::nullopt },
        { R"("vst3")", std::nullopt },
        { R"({"format":"vst3","bundle_name":"B.vst3"} x)", std::nullopt },
        { R"({"format":"vst3","bundle_name":"B.vst3")", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        const auto read = parse_bundle_spec(c.text);
        ASSERT_EQ(read.has_value(), c.spec.has_value()) << c.text;
        if (read)
            EXPECT_EQ(*read, *c.spec) << c.text;
        else
            EXPECT_FALSE(read.error().message.empty()) << c.text;
    }
}

TEST(BundleSpecJson, AListIsReadWholeOrNotAtAll)
{
    // Elements may mix the array and object forms.
    const auto both = parse_bundle_specs(R"([["vst3","A.vst3"],{"format":"au","bundle_name":"B.component"}])");
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(*both, (std::vector<BundleSpec> { { "vst3", "A.vst3" }, { "au", "B.component" } }));
    EXPECT_EQ(parse_bundle_specs("[]"), std::vector<BundleSpec> {});
    // One bad element, here with a repeated key, fails the whole list.
    EXPECT_FALSE(parse_bundle_specs(R"([["vst3","A.vst3"],{"format":"au","format":"au","bundle_name":"B"}])"));
    // A lone spec is not a list.
    EXPECT_FALSE(parse_bundle_specs(R"({"format":"au","bundle_name":"B"})"));
}

TEST(ManifestBundles, TakesBundleFoldersOnceInOrderAndAtMostEight)
{
    struct Case { const char* what; std::vector<std::string> texts; std::vector<std::string> names; };
    // Each path yields its last component, after trailing slashes are dropped, and only if that
    // component is a bundle name. A file inside a bundle therefore yields nothing. Later repeats
    // are dropped, and gathering stops at eight distinct bundles; skipped texts and repeats do not
    // count toward the eight.
    const Case cases[] = {
        { "empty", {}, {} },
        { "trailing slashes count", { "Library/VST3/A.vst3///", "B.component" }, { "A.vst3", "B.component" } },
        { "a file inside a bundle does not", { "VST3/A.vst3/Contents/Info.plist", "VST3/A.vst3/Contents" }, {} },
        { "first occurrence wins",
          { "x/B.vst3", "y/A.vst3", "z/B.vst3", "B.vst3/" }, { "B.vst3", "A.vst3" } },
        { "non-bundles skipped", { "", "/", "readme.txt", "A.VST3", "x/.vst3", "C.vst3" }, { "C.vst3" } },
        { "ten give eight",
          { "0.vst3", "1.vst3", "2.vst3", "3.vst3", "4.vst3", "5.vst3", "6.vst3", "7.vst3", "8.vst3", "9.vst3" },
          { "0.vst3", "1.vst3", "2.vst3", "3.vst3", "4.vst3", "5.vst3", "6.vst3", "7.vst3" } },
        { "skipped texts and repeats do not count toward eight",
          { "n", "0.vst3", "0.vst3", "1.vst3", "m", "2.vst3", "3.vst3", "4.vst3", "5.vst3", "6.vst3", "1.vst3",
            "7.component", "8.vst3" },
          { "0.vst3", "1.vst3", "2.vst3", "3.vst3", "4.vst3", "5.vst3", "6.vst3", "7.component" } },
    };
    for (const auto& c : cases) {
        const auto specs = manifest_bundles(c.texts);
        std::vector<std::string> names;
        for (const auto& s : specs)
            names.push_back(s.bundle_name);
        EXPECT_EQ(names, c.names) << c.what;
    }
    // The same function also takes string_view elements.
    const std::vector<std::string_view> views { "a/X.component" };
    EXPECT_EQ(manifest_bundles(views), (std::vector<BundleSpec> { { "au", "X.component" } }));
}

TEST(CompareVersions, OrdersByNumbersThenSuffix)
{
    using std::strong_ordering;
    struct Case { const char* a; const char* b; strong_ordering order; };
    // Cores compare number by number, with missing numbers as 0. With equal cores, a suffix after
    // "-" or "+" ranks lower than none, whatever the suffix says. A part that is not all digits,
    // or too big for 64 bits, counts as 0. So "-1" is an empty core with a suffix, below "0", and
    // "v2.0" is {0, 0}, below "1.0".
    const Case cases[] = {
        { "1.2", "1.2.0", strong_ordering::equal },
        { "1.10", "1.9", strong_ordering::greater },
        { "1.2.0-beta", "1.2.0", strong_ordering::less },
        { "1.2.0-beta", "1.2.0+build", strong_ordering::equal },
        { "1.2.0-beta", "1.2.0-rc.2", strong_ordering::equal },
        { "1.2.0-", "1.2.0", strong_ordering::less },
        { "01.2", "1.2", strong_ordering::equal },
        { "1.a", "1.0", strong_ordering::equal },
        { "", "0", strong_ordering::equal },
        { "-1", "0", strong_ordering::less },
        { "99999999999999999999", "0", strong_ordering::equal },
        { "18446744073709551615", "18446744073709551614", strong_ordering::greater },
        { "v2.0", "1.0", strong_ordering::less },
        { "1..2", "1.0.2", strong_ordering::equal },
        { "1.2.3.4", "1.2.3", strong_ordering::greater },
        { "2.0.0-beta", "1.9.9", strong_ordering::greater },
        { "1 .2", "0.2", strong_ordering::equal },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // The order is antisymmetric.
        EXPECT_EQ(compare_versions(c.b, c.a), 0 <=> c.order) << c.b << " vs " << c.a;
    }
}

TEST(CompareVersions, SplitGivesTheCoreNumbersAndTheSuffixFlag)
{
    struct Case { const char* version; VersionParts parts; };
    // The core ends at the first "-" or "+", which sets the flag. Empty parts, parts with other
    // characters and parts too big for 64 bits become 0, and an empty text still gives one part.
    const Case cases[] = {
        { "1.2.3", { { 1, 2, 3 }, false } },
        { "", { { 0 }, false } },
        { "+", { { 0 }, true } },
        { "1..", { { 1, 0, 0 }, false } },
        { "1.2-beta+x.7", { { 1, 2 }, true } },
        { "3+build-1", { { 3 }, true } },
        { "18446744073709551616.1", { { 0, 1 }, false } },
        { "007.x", { { 7, 0 }, false } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare_versions::split(c.version), c.parts) << c.version;
}
