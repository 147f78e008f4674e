// File › Import › image data as text, with a file whose header asks for more values than the file
// holds and whose values include a row that reads like a header and unit line: the import fails
// (its alert) and opens no image, as the short image's reading ends past that row (the row was
// read as the header of a second, made-up image, which opened without a word).
#include "tests/app/main/journey.h"

#include "app/model/imageDocuments.h"

#include <QStringList>

using namespace journey;

namespace qvj_journeysTextImageShortHeader {

JOURNEY(text_image_short_header_opens_no_image_from_its_values)
{
    const QString text = folder() + QStringLiteral("/short.txt");
    python(QStringLiteral("import sys\n"
                          "open(sys.argv[1], 'w').write('3,2,100 1,1,1,\\nu,u,s\\n1,2,3 4,5,6,\\nx,y,s\\n7 8 9 10 11 12\\n')\n"),
           {text});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("image data as text")});
    answerOpenPanel({text});
    const QString said = answerAlert();
    check(said.contains(QStringLiteral("error")), QStringLiteral("the import alert says it failed: ") + said);
    step(QStringLiteral("no image was opened"));
    const int images = onMain([] { return int(ImageDocumentList::shared().documents().size()); });
    check(images == 0, QStringLiteral("images open after the import: ") + QString::number(images));
    check(!windowTitles().contains(QStringLiteral("short.txt")), QStringLiteral("no window named short.txt: ") +
                                                                       windowTitles().join(QStringLiteral(", ")));
    quit();
}

} // namespace qvj_journeysTextImageShortHeader
