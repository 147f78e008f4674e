// Every spoken word, in the order the recogniser gets them and the order they are compared in.

#include "speechCommands.h"

#include <gtest/gtest.h>

TEST(SpeechTable, theCommandListInItsOrder)
{
    EXPECT_EQ(speechCommandWords(),
              (QStringList{"ok",  "cancel",  "stop",     "send",   "do it", "open",       "choose",       "new",
                           "save", "close",  "next",     "back",   "up",    "down",       "ccd",          "full",
                           "seq", "igor",    "animate",  "focus",  "take",  "run",        "hold",         "browser",
                           "oscillo", "stimulator", "next segment", "analyze", "record", "pause", "monitor"}));
    // Either list alone when the other is empty.
    EXPECT_EQ(speechCommandList(QStringList{}), speechGeneralWords());
    EXPECT_EQ(speechCommandList(QStringList{"extra"}), speechGeneralWords() + QStringList{"extra"});
}

TEST(SpeechTable, everyWordWithItsActionAndCodeInComparisonOrder)
{
    using A = SpeechAction;
    struct Row {
        const char* word;
        A action;
        int64_t code;
        int64_t argument;
    } const expected[] = {
        {"open", A::OpenFile, 0, 0},          {"close", A::CloseWindow, 0, 0},
        {"oscillo", A::FrontOnline, 0, 0},    {"take", A::TakeOnline, 0, 0},
        {"stimulator", A::FrontStimulator, 0, 0}, {"ccd", A::FrontCamera, 0, 0},
        {"full", A::FrontFullImage, 0, 0},    {"focus", A::FocusCamera, 0, 0},
        {"seq", A::FrontSequence, 0, 0},      {"browser", A::FrontBrowser, 0, 0},
        {"stop", A::Command, 31005, 0},       {"next", A::Command, 30076, 0},
        {"back", A::Command, 30077, 0},       {"next segment", A::Command, 31003, 0},
        {"analyze", A::CommandNoEvent, 31030, 4068}, {"igor", A::Command, 30020, 0},
        {"animate", A::Command, 31032, 0},    {"ok", A::Command, 30070, 0},
        {"cancel", A::Command, 30071, 0},     {"send", A::Command, 30072, 0},
        {"do it", A::Command, 30073, 0},      {"choose", A::Command, 30074, 0},
        {"new", A::Command, 30075, 0},        {"save", A::Command, 30006, 0},
        {"up", A::Command, 30078, 0},         {"down", A::Command, 30079, 0},
        {"run", A::Command, 31001, 0},        {"hold", A::Command, 31002, 0},
        {"record", A::Command, 31006, 0},     {"pause", A::Command, 31007, 0},
        {"monitor", A::Command, 31008, 0},
    };
    const auto& table = speechCommandTable();
    ASSERT_EQ(table.size(), std::size(expected));
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_STREQ(table[i].word, expected[i].word) << i;
        EXPECT_EQ(table[i].action, expected[i].action) << expected[i].word;
        EXPECT_EQ(table[i].code, expected[i].code) << expected[i].word;
        EXPECT_EQ(table[i].argument, expected[i].argument) << expected[i].word;
        EXPECT_EQ(speechRowFor(QString(expected[i].word)), &table[i]) << expected[i].word;
    }
}
