// Every symbol the app names, drawn by SymbolIcon in a window of its own offscreen: each draws
// something, no glyph falls back to the font's box for a missing character or is a box that reads
// as one, and the devices and the remote are pictures that tell them apart. The whole set is saved
// as a screenshot in the build folder.

#include "TestSupport.h"

#include <QGlyphRun>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int cell = 40;
constexpr int columns = 10;
// Drawn as pictures: the devices, the remote, the computer's screen, an application without an icon.
const QStringList drawn{u"macbook"_qs, u"tv"_qs, u"av.remote"_qs, u"display"_qs, u"app"_qs};

// The symbol names SymbolIcon knows, in a window that draws each in a cell of its own.
class SymbolSheet {
public:
    SymbolSheet()
    {
        // Qt 6.4 keeps each module's qmldir at qrc:/<module as path>/ and does not look there by itself.
        engine.addImportPath(u"qrc:/"_qs);
        window.setColor(Qt::black);
        QQmlComponent probe(&engine);
        probe.setData("import QtQuick\nimport Kelvor.Input\nSymbolIcon {}", QUrl(u"probe.qml"_qs));
        std::unique_ptr<QObject> icon(probe.create());
        if (!icon) {
            errors = probe.errorString();
            return;
        }
        names = icon->property("glyphs").toMap().keys();
        names << drawn;
        names.removeDuplicates();

        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\nimport Kelvor.Input\n"
                                     "Grid {\n"
                                     "  required property var names\n"
                                     "  columns: ") + QByteArray::number(columns) + "\n"
                          "  Repeater {\n"
                          "    model: names\n"
                          "    delegate: Item {\n"
                          "      required property string modelData\n"
                          "      width: " + QByteArray::number(cell) + "; height: width\n"
                          "      SymbolIcon { objectName: 'icon:' + modelData; anchors.fill: parent; name: modelData; size: 24 }\n"
                          "    }\n"
                          "  }\n"
                          "}\n",
                          QUrl(u"sheet.qml"_qs));
        root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties({{u"names"_qs, names}})));
        if (!root) {
            errors = component.errorString();
            return;
        }
        root->setParentItem(window.contentItem());
        window.resize(columns * cell, int((names.size() + columns - 1) / columns) * cell);
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
    }

    // The item of each name, found by its object name.
    QQuickItem *icon(const QString &name)
    {
        for (QQuickItem *slot : root->childItems())
            for (QQuickItem *item : slot->childItems())
                if (item->objectName() == u"icon:"_qs + name)
                    return item;
        return nullptr;
    }
    // What the window shows in the icon's cell.
    QImage picture(const QImage &shot, const QString &name)
    {
        QQuickItem *item = icon(name);
        return item ? shot.copy(item->mapRectToScene(QRectF(0, 0, cell, cell)).toRect()) : QImage();
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    QStringList names;
    QString errors;
    bool exposed = false;
};

// Lit pixels: the symbol drew something on the black cell.
int litPixels(const QImage &image)
{
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += qGray(image.pixel(x, y)) > 96;
    return lit;
}

// Whether the text, set in this font with the system's fallbacks, needs the font's missing-glyph
// box anywhere.
bool hasMissingGlyph(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun &run : layout.glyphRuns())
        for (quint32 index : run.glyphIndexes())
            if (index == 0)
                return true;
    return false;
}

TEST(SymbolIcon, EverySymbolReadsAsItself)
{
    SymbolSheet sheet;
    ASSERT_TRUE(sheet.exposed) << "the sheet did not show: " << sheet.errors.toStdString();
    ASSERT_GT(sheet.names.size(), 50);
    const QImage shot = sheet.window.grabWindow();
    EXPECT_TRUE(shot.save(QStringLiteral(KELVOR_TEST_OUTPUT_DIR) + u"/symbols.png"_qs));

    // Empty boxes, which read as a character the fonts lack.
    const QString boxes = u"□▢▫▬▭▮▯◻◽⬚"_qs;
    for (const QString &name : sheet.names) {
        SCOPED_TRACE(name.toStdString());
        QQuickItem *icon = sheet.icon(name);
        ASSERT_TRUE(icon);
        EXPECT_GT(litPixels(sheet.picture(shot, name)), 4) << "draws nothing";
        if (icon->property("drawn").toBool())
            continue;
        const QString glyph = icon->property("glyphs").toMap().value(name).toString();
        EXPECT_FALSE(hasMissingGlyph(glyph, icon->property("font").value<QFont>())) << glyph.toStdString();
        EXPECT_TRUE(std::none_of(glyph.begin(), glyph.end(), [&](QChar c) { return boxes.contains(c); }))
            << glyph.toStdString() << " reads as a missing character";
    }

    // The devices and the remote are pictures of their own, and each differs from the others and
    // from the keyboard's key.
    const QStringList distinct{u"macbook"_qs, u"tv"_qs, u"av.remote"_qs, u"keyboard"_qs, u"pc"_qs, u"display"_qs};
    for (const QString &name : drawn)
        EXPECT_TRUE(sheet.icon(name)->property("drawn").toBool()) << name.toStdString();
    for (int i = 0; i < distinct.size(); ++i)
        for (int j = i + 1; j < distinct.size(); ++j)
            EXPECT_NE(sheet.picture(shot, distinct[i]), sheet.picture(shot, distinct[j]))
                << distinct[i].toStdString() << " looks like " << distinct[j].toStdString();
}

} // namespace
