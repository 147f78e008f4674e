#include "app/model/openerHooks.h"

OpenerHooks& openerHooks()
{
    static OpenerHooks h;
    return h;
}

uint64_t openerModifierFlags() { return openerHooks().modifierFlags ? openerHooks().modifierFlags() : 0; }

void openerPushCursor(int id)
{
    if (openerHooks().pushCursor)
        openerHooks().pushCursor(id);
}

void openerPopCursor()
{
    if (openerHooks().popCursor)
        openerHooks().popCursor();
}

statusT openerChooseFile(const QStringList& types, QUrl* chosen)
{
    if (!openerHooks().chooseFile)
        return kErrCancel;
    return openerHooks().chooseFile(types, chosen);
}
