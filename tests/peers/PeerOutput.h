#pragma once

// How the peers' command-line forms report what they receive: one compact JSON object per line on
// standard output, flushed at once so a person (or a pipe) sees it as it happens.

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

inline void printJsonLine(const QJsonObject &event)
{
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
