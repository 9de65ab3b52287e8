#pragma once

// Checks on drawn views that show outside text: every text item showing a piece of it lays it out
// as plain text, and nothing reached the listener its markup pointed at. For the programs' Qt Quick
// tests (header only: the support library itself has no Qt Quick).

#include "ResourceListener.h"
#include "TestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUuid>

#include <memory>

namespace test {

struct TextAudit {
    int showing = 0;        // text items whose text holds the piece
    QStringList notPlain;   // those of them laid out as markup: "objectName: text"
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
