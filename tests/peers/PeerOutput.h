#pragma once

// How the peers' command-line forms print what they see: one compact JSON object per line on
// standard output, flushed at once so a reader sees it as it happens.

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace peers {

inline void printJsonLine(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace peers
