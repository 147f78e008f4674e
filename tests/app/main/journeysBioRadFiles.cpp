// Bio-Rad PIC files opened from "File › Open".
#include "tests/app/main/journey.h"

using namespace journey;

namespace qvj_journeysBioRadFiles {

// A file that breaks off inside its first image, as a copy cut short leaves it: the alert names
// the file and says that its end was reached before the data the header promises, and no image
// window opens.
JOURNEY(biorad_file_shorter_than_its_header_says_its_end_was_reached)
{
    const QString pic = folder() + QStringLiteral("/cut.pic");
    python(QStringLiteral("import struct, sys\n"
                          "h = bytearray(76)\n"
                          "struct.pack_into('<hhh', h, 0, 64, 48, 3)\n"   // width, height, images
                          "struct.pack_into('<h', h, 14, 0)\n"            // 16-bit pixels
                          "struct.pack_into('<h', h, 54, 12345)\n"        // the file identifier
                          "pixels = bytes(range(256)) * (64 * 48 * 2 // 256)\n"
                          "open(sys.argv[1], 'wb').write(bytes(h) + pixels[: len(pixels) // 2])\n"),
           {pic});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({pic});
    const QString said = answerAlert();
    check(said.contains(QStringLiteral("\"cut.pic\"")) &&
              said.contains(QStringLiteral("File end reached (file does not hold the data).")),
          QStringLiteral("the alert says the file ends before its data: ") + said);
    check(onMain([] { return window(QStringLiteral("cut.pic")) == nullptr; }), QStringLiteral("no image window for the cut file"));
    quit();
}

} // namespace qvj_journeysBioRadFiles
