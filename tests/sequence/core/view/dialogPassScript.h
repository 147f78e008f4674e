#pragma once
// Dialogs driven pass by pass in tests: each step changes the dialog and answers the item that
// ends its pass; past the last step the script answers 2 (Cancel).

#include "sequence/core/view/ImageOptionDialogs.h"
#include "ui/dialogT.h"

#include <functional>
#include <memory>
#include <vector>

inline ImageDialogPass dialogPassScript(std::vector<std::function<int64_t(dialogT&)>> steps)
{
    auto shared = std::make_shared<std::vector<std::function<int64_t(dialogT&)>>>(std::move(steps));
    auto at = std::make_shared<size_t>(0);
    return [shared, at](dialogT& d) -> int64_t {
        if (*at >= shared->size())
            return 2;
        return (*shared)[(*at)++](d);
    };
}
