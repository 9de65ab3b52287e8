#pragma once

// Checks on drawn views that show outside text: every text item showing a piece of it lays it out
// as plain text, and nothing reached the listener its markup pointed at. For the programs' Qt Quick
// tests (header only: the support library itself has no Qt Quick).

#include "ResourceListener.h"
#include "TestSupport.h"

#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUuid>

#include <memory>
#include <vector>

namespace test {

struct TextAudit {
    int showing = 0;        // text items whose text holds the piece
    QStringList notPlain;   // those of them laid out as markup: "objectName: text"
    std::vector<QRectF> places;   // where those of them that are shown lie in the window
};

inline void auditTexts(QQuickItem *item, const QString &piece, TextAudit &audit)
{
    if (!item)
        return;
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) {
        const QString text = item->property("text").toString();
        if (text.contains(piece)) {
            ++audit.showing;
            if (item->property("textFormat").toInt() != Qt::PlainText)
                audit.notPlain << item->objectName() + u": "_qs + text;
            if (item->isVisible() && item->opacity() > 0)
                audit.places.push_back(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
        }
    }
    for (QQuickItem *child : item->childItems())
        auditTexts(child, piece, audit);
}

// Every text item of the window, popups included (they live in the content item's overlay).
inline TextAudit auditTexts(QQuickWindow &window, const QString &piece)
{
    TextAudit audit;
    auditTexts(window.contentItem(), piece, audit);
    return audit;
}

// A copy of a window's picture with those places (scene coordinates) painted over, so two pictures
// can be compared everywhere else.
inline QImage paintedOver(const QImage &picture, const std::vector<QRectF> &places)
{
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&out);
    painter.scale(picture.devicePixelRatio(), picture.devicePixelRatio());
    for (const QRectF &place : places)
        painter.fillRect(place.adjusted(-1, -1, 1, 1), Qt::magenta);
    return out;
}

// Lays out in the window a text of the default format naming an image at the listener, and waits
// until the listener has its request. The views' texts were laid out before, and their images
// would have gone through the same loader first: once the witness is seen, a list without any
// other path means no view fetched anything.
inline bool fetchWitnessed(QQuickWindow &window, QQmlEngine &engine, const ResourceListener &listener)
{
    const QString path = u"witness-"_qs + QUuid::createUuid().toString(QUuid::Id128) + u".png"_qs;
    QQmlComponent component(&engine);
    component.setData((u"import QtQuick\nText { text: '<img src=\""_qs + listener.url(path) + u"\">' }"_qs).toUtf8(),
                      QUrl());
    std::unique_ptr<QQuickItem> witness(qobject_cast<QQuickItem *>(component.create()));
    if (!witness)
        return false;
    witness->setParentItem(window.contentItem());
    window.grabWindow();
    return waitFor([&] { return listener.paths().contains(u'/' + path); });
}

} // namespace test
