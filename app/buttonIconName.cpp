#include "app/buttonIconName.h"

#include "ui/wincNS.h"

#include <QGuiApplication>
#include <QPalette>

// The button pictures are compiled into this static library; registering them here keeps the
// linker from dropping them.
static void registerButtonPictures()
{
    Q_INIT_RESOURCE(buttonIcons);
}

QString buttonIconNameFor(int kind, float version, bool dark)
{
    struct Pair { const char* modern; const char* older; };
    static const Pair platform[6] = {
        {"NSImageNameGoForwardTemplate", "iconmonstr-media-control-48-240 dark"},
        {"NSImageNameGoBackTemplate", "iconmonstr-media-control-48-240 reverse dark"},
        {"NSImageNameTouchBarSkipToEndTemplate", "iconmonstr-media-control-53-240 dark"},
        {"NSImageNameTouchBarSkipToStartTemplate", "iconmonstr-media-control-52-240 dark"},
        {"NSImageNameTouchBarGoUpTemplate", "iconmonstr-arrow-81-240 dark"},
        {"NSImageNameTouchBarGoDownTemplate", "iconmonstr-arrow-80-240 dark"},
    };
    static const Pair themed[7] = {
        {"iconmonstr-sort-2-240 dark", "iconmonstr-sort-2-240 bright"},
        {"iconmonstr-redo-7-240 dark", "iconmonstr-redo-7-240 bright"},
        {"iconmonstr-synchronization-4-240 dark", "iconmonstr-synchronization-4-240 bright"},
        {"iconmonstr-x-mark-thin-240 bright", "iconmonstr-x-mark-thin-240 dark"},
        {"iconmonstr-x-mark-thin-240 dark", "iconmonstr-x-mark-thin-240 bright"},
        {"iconOpenHand dark", "iconOpenHand dimm"},
        {"iconOpenHand dimm", "iconOpenHand dark"},
    };
    if (kind >= 1 && kind <= 6) {
        const Pair& p = platform[kind - 1];
        return QString::fromLatin1(version >= 1012.02f ? p.modern : p.older);
    }
    if (kind >= 7 && kind <= 13) {
        const Pair& p = themed[kind - 7];
        return QString::fromLatin1(version >= 1009.0f && dark ? p.older : p.modern);
    }
    return QString();
}

bool isDarkAppearance()
{
    const QPalette p = QGuiApplication::palette();
    return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
}

QString buttonIconName(int kind)
{
    // The version number is read once per run; the appearance at every call.
    static const float version = float(OSVersion());
    static const bool registered = (registerButtonPictures(), true);
    (void)registered;
    return buttonIconNameFor(kind, version, isDarkAppearance());
}
