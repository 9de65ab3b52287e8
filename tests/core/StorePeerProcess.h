#pragma once

// The store peer in a process of its own, for the tests of what the app and the widget program share.

#include "TestSupport.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

namespace test {

// The store peer (tests/tools/StorePeer.cpp) in a process of its own, on the same KELVOR_HOME.
struct StorePeer {
    QProcess process;

    StorePeer(const QString &home, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"KELVOR_HOME"_qs, home);
        process.setProcessEnvironment(environment);
        process.start(QString::fromUtf8(KELVOR_STORE_PEER), arguments);
    }

    // Exit code, with what the peer said on failure.
    int finish()
    {
        if (!process.waitForFinished(120000))
            return -1;
        if (process.exitCode() != 0)
            ADD_FAILURE() << process.readAllStandardError().toStdString();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

} // namespace test
