// What a TIFF's own description says its pages are, as tifffile and ImageJ write it; the read
// options preselect that kind.
#include "app/model/tiffFamily.h"

#include <gtest/gtest.h>

TEST(TiffPagesKind, theDescriptionNamesTheKindOfThePages)
{
    struct Case {
        const char* description;
        TiffPagesKind kind;
    };
    const Case cases[] = {
        {R"({"shape": [40, 96, 96], "axes": "TYX"})", TiffPagesKind::TimeLapse},
        {R"({"axes": "ZYX", "shape": [20, 128, 128]})", TiffPagesKind::ZStack},
        {R"({"axes": "tyx", "shape": [3, 4, 4]})", TiffPagesKind::TimeLapse},
        {R"({"axes": "TZYX", "shape": [2, 3, 4, 4]})", TiffPagesKind::Unknown},   // a hyperstack
        {R"({"shape": [20, 128, 128]})", TiffPagesKind::Unknown},                 // no axes
        {R"({"axes": "YXS", "shape": [4, 4, 3]})", TiffPagesKind::Unknown},
        {"ImageJ=1.11a\nimages=40\nframes=40\nhyperstack=true\n", TiffPagesKind::TimeLapse},
        {"ImageJ=1.11a\nimages=20\nslices=20\n", TiffPagesKind::ZStack},
        {"ImageJ=1.11a\nimages=40\nslices=4\nframes=10\n", TiffPagesKind::Unknown},
        {"Olympus FluoView", TiffPagesKind::Unknown},
        {"{ not json", TiffPagesKind::Unknown},
        {"", TiffPagesKind::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tiffPagesKindOfDescription(QByteArray(c.description)), c.kind) << c.description;
    // The NUL that ends the tag's text, and what may follow it, are not part of the text.
    EXPECT_EQ(tiffPagesKindOfDescription(QByteArray("{\"axes\": \"TYX\"}\0junk", 20)), TiffPagesKind::TimeLapse);
}
