#pragma once

// What the app's tests share: messages as wire JSON and the lines one file logged.

#include "Kelvor/core/RemoteMessage.h"

#include "TestSupport.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <ostream>

namespace apptest {

// The message as it goes on the wire.
QString json(const RemoteMessage &message);

// The messages of the lines that the given tag logged so far (without time, source and tag).
QStringList logLines(const QString &tag);

} // namespace apptest
