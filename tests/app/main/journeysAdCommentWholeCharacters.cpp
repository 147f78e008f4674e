// A long comment typed into an A/D window keeps its first 127 bytes, cut before a letter that
// would not fit whole. A "µ" (two bytes in UTF-8) standing at bytes 127 and 128 was cut in two,
// and the comment read back with a replacement mark at its end.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"

using namespace journey;

namespace qvj_journeysAdCommentWholeCharacters {

JOURNEY(ad_long_comment_is_cut_between_characters)
{
    AdDialog* const ad = journeySteps::startAndOpenToneRecord();
    const QString before = onMain([ad] { return ad->commentString(); });
    // 126 plain characters, then "µM TTX": the µ's two bytes are the 127th and the 128th.
    QString notes;
    while (notes.size() < 126)
        notes += QStringLiteral("cell 3, slice 2, whole-cell at -70 mV in ACSF with ");
    notes.truncate(126);
    const QString typed = notes + QStringLiteral("\u00b5M TTX");
    check(typed.toUtf8().size() == 126 + 2 + 5, QStringLiteral("the comment's µ at bytes 127 and 128"));
    type(QStringLiteral("tone"), AdDialog::kTagComment, typed);
    key(QStringLiteral("tone"), Qt::Key_Return);
    waitFor(QStringLiteral("the window taking the comment"),
            [ad, before] { return ad->commentString() != before; });
    const QString kept = onMain([ad] { return ad->commentString(); });
    check(kept == notes, QStringLiteral("the comment kept: the 126 characters before the µ, not half of it: ") + kept);
    quit();
}

} // namespace qvj_journeysAdCommentWholeCharacters
