// Every spoken word, in the order the recogniser gets them and the order they are compared in.

#include "app/model/speechCommands.h"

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
