#pragma once
// Collects the texts of the alerts shown while it lives, instead of showing them; every alert
// is answered as by its default button.

#include <QString>
#include <QStringList>

#include "core/qvStatus.h"

struct AlertRecorder {
    QStringList texts;
    AlertRecorder()
    {
        setAlertHandler([this](const AlertRequest& r) {
            texts << r.text;
            return false;
        });
    }
    ~AlertRecorder() { setAlertHandler({}); }
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;
};
