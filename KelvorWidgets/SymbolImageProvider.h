#pragma once

// The widgets' symbols for their views: "image://symbol/<name>/<colour as hex digits, alpha first
// when there is one>".

#include <QQuickImageProvider>

class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
