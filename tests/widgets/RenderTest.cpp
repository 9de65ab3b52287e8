// Every widget in every family drawn with Qt Quick offscreen from the stores of a test home; the
// pictures land in the build folder (widgets/<kind>-<family>.png) for a person to look at. A tap on
// a drawn button hands its intent over.
#include "KelvorWidgets/WidgetScene.h"
#include "Kelvor/core/Names.h"

#include "WidgetTestSupport.h"
#include "core/StoreTestSupport.h"

#include "PlainTextAudit.h"
#include "TestSupport.h"

#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <map>

// The QML module is linked statically, so its plugin has to be named here for the program to
// register it.
Q_IMPORT_QML_PLUGIN(Kelvor_WidgetsPlugin)

namespace {

using namespace widgettest;

const QString outputFolder = QStringLiteral(KELVOR_TEST_OUTPUT_DIR "/widgets");

// How many different colours the picture has: a drawn widget has many, a failed one one or two.
int colours(const QImage &image)
{
    QSet<QRgb> seen;
    // Every second pixel in both directions is a quarter of the picture, enough to tell a drawn
    // widget from a blank one.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

// An empty list means no restriction; otherwise just the listed pairs of kind and family are
// drawn. The prefix keeps the pictures of different states from overwriting each other.
void renderAll(const QString &prefix, const std::vector<std::pair<QString, WidgetFamily>> &only = {})
{
    WidgetScene scene;
    QDir().mkpath(outputFolder);
    for (const WidgetKind &widget : widgetBundle()) {
        for (WidgetFamily family : widget.families) {
            if (!only.empty()
                && std::find(only.begin(), only.end(), std::pair(widget.kind, family)) == only.end())
                continue;
            const QString name = prefix + widget.kind + u'-' + toRaw(family);
            SCOPED_TRACE(name.toStdString());
            QHash<QString, QImage> icons;
            // Building the tree also collects the icons it refers to, so they go to the scene
            // before that tree is rendered.
            const WidgetView::Node tree = WidgetView::liveView(widget, family, &icons);
            scene.setIcons(icons);
            const QImage image = scene.render(tree, family);
            // A failed assertion leaves this function, not the calling test, so a test with
            // several rounds goes on to its next one.
            ASSERT_FALSE(image.isNull());
            // The image counts device pixels: at a ratio of 2, a family of 100 by 50 must give 200
            // by 100.
            EXPECT_EQ(image.size(), familySize(family) * image.devicePixelRatio());
            EXPECT_GT(colours(image), 8) << "something is drawn";
            EXPECT_TRUE(image.save(outputFolder + u'/' + name + u".png"_qs));
        }
    }
}

TEST(WidgetRender, EveryWidgetInEveryFamily)
{
    test::TempHome home;
    const Computer mac = test::mac(u"m"_qs, u"Birou"_qs);
    test::storeDevices({mac, test::windowsPC(u"w"_qs, u"Jocuri"_qs)}, {test::tv(u"t"_qs, u"Sufragerie"_qs)}, mac.id);
    std::vector<MacApp> apps = numberedApps(10);
    // The names include a letter outside ASCII and one too long for a small tile, so the pictures
    // show how both are laid out.
    apps[0].name = u"Safari"_qs, apps[2].name = u"Terminal"_qs, apps[4].name = u"Muzică"_qs;
    apps[1].name = u"Mail"_qs, apps[3].name = u"Calendar cu un nume lung"_qs;
    saveAppsCache(apps, mac.id);
    setFavourites(mac.id, idsOf(apps));
    renderAll({});
}

TEST(WidgetRender, TheOtherStatesTheWidgetsShow)
{
    test::TempHome home;
    // Each call replaces the stored devices, so the three rounds show a selected Windows computer,
    // a selected TV and nothing paired.
    test::storeDevices({test::windowsPC(u"w"_qs, u"Jocuri"_qs)}, {}, u"w"_qs);
    renderAll(u"windows-"_qs, {{u"KelvorShortcuts"_qs, WidgetFamily::systemMedium},
                               {u"KelvorApps"_qs, WidgetFamily::systemMedium},
                               {u"KelvorComputer"_qs, WidgetFamily::systemSmall}});
    const TVDevice tv{u"t"_qs, u"Sufragerie"_qs, TVBrand::androidTV, u"10.0.0.2"_qs};
    test::storeDevices({test::mac(u"m"_qs, u"Birou"_qs)}, {tv}, tv.id);
    renderAll(u"tv-"_qs, {{u"KelvorMedia"_qs, WidgetFamily::systemSmall},
                          {u"KelvorComputer"_qs, WidgetFamily::systemSmall},
                          {u"KelvorComputer"_qs, WidgetFamily::accessoryRectangular}});
    test::storeDevices({}, {}, std::nullopt);
    renderAll(u"unpaired-"_qs, {{u"KelvorApps"_qs, WidgetFamily::systemSmall},
                                {u"KelvorMedia"_qs, WidgetFamily::systemSmall}});
}

// A drawn widget in a window of its own, for taps.
struct ShownWidget {
    // When the surface cannot be created the item stays null and the window is never shown, so
    // callers check the item before they use the window.
    ShownWidget(WidgetScene &scene, const WidgetView::Node &tree, WidgetFamily family)
    {
        // Built on the scene's engine, so a tap in this window arrives at that scene's onIntent.
        // The scene has to outlive this object.
        QQmlComponent component(&scene.engine(), QUrl(u"qrc:/Kelvor/Widgets/WidgetSurface.qml"_qs));
        item.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{u"tree"_qs, WidgetView::toVariant(tree)}, {u"family"_qs, toRaw(family)}})));
        if (!item)
            return;
        window.resize(familySize(family));
        // The parent item decides where the surface is drawn but does not own it; the unique
        // pointer does.
        item->setParentItem(window.contentItem());
        item->setSize(familySize(family));
        window.show();
    }
    ~ShownWidget()
    {
        // The scene graph frees a gone item's textures at its next frame.
        item.reset();
        // Grabbing draws a frame at once, while the window still exists.
        window.grabWindow();
    }
    QQuickWindow window;
    std::unique_ptr<QQuickItem> item;
};

// Names chosen by others (a computer's, its applications') with markup pointing at a local
// listener: every widget in every family lays them out as plain text, and nothing is fetched.
TEST(WidgetRender, HostileNamesStayText)
{
    test::TempHome home;
    test::ResourceListener listener;
    ASSERT_TRUE(listener.isListening());
    const Computer mac = test::mac(u"m"_qs, test::hostileName(listener, u"computer"_qs));
    test::storeDevices({mac}, {}, mac.id);
    std::vector<MacApp> apps = numberedApps(4);
    apps[0].name = test::hostileName(listener, u"app"_qs);
    saveAppsCache(apps, mac.id);
    setFavourites(mac.id, idsOf(apps));

    WidgetScene scene;
    QDir().mkpath(outputFolder);
    // Summed over the whole round, since a single widget need not show a name at all.
    int showing = 0;
    for (const WidgetKind &widget : widgetBundle()) {
        for (WidgetFamily family : widget.families) {
            const QString name = u"hostile-"_qs + widget.kind + u'-' + toRaw(family);
            SCOPED_TRACE(name.toStdString());
            QHash<QString, QImage> icons;
            const WidgetView::Node tree = WidgetView::liveView(widget, family, &icons);
            scene.setIcons(icons);
            ShownWidget shown(scene, tree, family);
            ASSERT_TRUE(shown.item);
            EXPECT_TRUE(shown.window.grabWindow().save(outputFolder + u'/' + name + u".png"_qs));
            // Finds the texts that contain the start of the markup and lists those that are not
            // laid out as plain text.
            const test::TextAudit audit = test::auditTexts(shown.window, u"<img src="_qs);
            showing += audit.showing;
            EXPECT_EQ(audit.notPlain, QStringList{});
        }
    }
    EXPECT_GT(showing, 0) << "the widgets show the names";
    ShownWidget last(scene, WidgetView::liveView(widgetBundle().front(), WidgetFamily::systemSmall, nullptr),
                     WidgetFamily::systemSmall);
    // One deliberate fetch proves that the listener would have heard others. Without it, an empty
    // list of paths could also mean that nothing can reach the listener.
    ASSERT_TRUE(test::fetchWitnessed(last.window, scene.engine(), listener));
    // The filtered list equals the full one exactly when each path is a witness, so any fetch made
    // from a name breaks the equality.
    EXPECT_EQ(listener.paths().filter(u"/witness-"_qs), listener.paths());
}

// Every widget in every family, with the computer and an application under this name: the
// pictures, and where the texts that show the name lie in them.
struct NamedPictures {
    // Both maps use the same key, the kind and the family, so a picture and its places can be
    // looked up together and compared across two sets.
    std::map<QString, QImage> shots;
    std::map<QString, std::vector<QRectF>> names;
};

// Each call builds the same devices and applications in a fresh home, so two sets differ in the
// name alone.
NamedPictures picturesWith(const QString &name)
{
    test::TempHome home;
    const Computer mac = test::mac(u"m"_qs, name);
    test::storeDevices({mac}, {}, mac.id);
    std::vector<MacApp> apps = numberedApps(4);
    apps[0].name = name;
    saveAppsCache(apps, mac.id);
    setFavourites(mac.id, idsOf(apps));

    NamedPictures pictures;
    WidgetScene scene;
    for (const WidgetKind &widget : widgetBundle()) {
        for (WidgetFamily family : widget.families) {
            const QString shot = widget.kind + u'-' + toRaw(family);
            QHash<QString, QImage> icons;
            const WidgetView::Node tree = WidgetView::liveView(widget, family, &icons);
            scene.setIcons(icons);
            ShownWidget shown(scene, tree, family);
            if (!shown.item)
                continue;
            pictures.shots[shot] = shown.window.grabWindow();
            // Searches for the bounded form of the name, which can be shorter than what was passed
            // in.
            pictures.names[shot] = test::auditTexts(shown.window, Names::bounded(name)).places;
        }
    }
    return pictures;
}

// A right-to-left override at the end of a name turns nothing drawn after it, and marks stacked on
// a letter draw only inside the text that shows the name.
TEST(WidgetRender, NamesStayInTheirPlace)
{
    const NamedPictures plain = picturesWith(u"Birou"_qs);
    const NamedPictures overridden = picturesWith(u"Birou\u202e"_qs);
    ASSERT_FALSE(plain.shots.empty());
    // The override itself has no shape, so the pictures must match pixel for pixel, the texts
    // after the name included.
    for (const auto &[shot, picture] : plain.shots) {
        SCOPED_TRACE(shot.toStdString());
        EXPECT_TRUE(picture == overridden.shots.at(shot)) << "the override turned the text after the name";
    }

    const NamedPictures letter = picturesWith(u"a"_qs);
    // One letter under 255 combining accents, which would pile up far beyond its line if nothing
    // held them back.
    const NamedPictures marks = picturesWith(u"a"_qs + QString(255, QChar(0x0301)));
    int names = 0;
    for (const auto &[shot, picture] : marks.shots) {
        SCOPED_TRACE(shot.toStdString());
        const std::vector<QRectF> &places = marks.names.at(shot);
        names += int(places.size());
        // The same places are covered in both pictures, those from the set with the marks. What is
        // left differs only if a mark drew outside its text.
        const QImage outside = test::paintedOver(picture, places);
        const QImage plainOutside = test::paintedOver(letter.shots.at(shot), places);
        EXPECT_TRUE(outside == plainOutside) << "the marks draw outside the name";
        if (outside != plainOutside) {
            QDir().mkpath(outputFolder);
            outside.save(outputFolder + u"/marks-"_qs + shot + u".png"_qs);
            plainOutside.save(outputFolder + u"/letter-"_qs + shot + u".png"_qs);
        }
    }
    // Where no text shows the name, the pictures are simply compared whole; this makes sure that
    // some widget did show it.
    EXPECT_GT(names, 0) << "the widgets show the name";
}

TEST(WidgetRender, ATapRunsTheButtonsIntent)
{
    WidgetScene scene;
    QStringList ran;
    scene.onIntent = [&](const QStringList &intent) { ran = intent; };
    // The entry is built by hand and passed straight to the views, so this test needs no stores.
    const ComputerEntry entry{QDateTime::currentDateTime(), test::mac(u"m"_qs, u"Birou"_qs), std::nullopt, 2};

    struct Case {
        const char *name;
        WidgetView::Node tree;
        WidgetFamily family;
        // A point in the widget's own coordinates, from the top left: {30, 140} lies near the left
        // edge and the bottom of the medium widget, where volumeDown is.
        QPoint at;
        QStringList intent;
    };
    const Case cases[] = {
        {"the round media button", WidgetView::mediaWidgetView(WidgetFamily::accessoryCircular, entry),
         WidgetFamily::accessoryCircular, {38, 38}, {u"RemoteActionIntent"_qs, u"--action"_qs, u"playPause"_qs}},
        {"the bottom left of the medium media widget", WidgetView::mediaWidgetView(WidgetFamily::systemMedium, entry),
         WidgetFamily::systemMedium, {30, 140}, {u"RemoteActionIntent"_qs, u"--action"_qs, u"volumeDown"_qs}},
        {"the switch at the bottom of the computer widget",
         WidgetView::computerWidgetView(WidgetFamily::systemSmall, entry), WidgetFamily::systemSmall, {85, 140},
         {u"NextComputerIntent"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so an intent left from the case before cannot pass for this one.
        ran.clear();
        ShownWidget shown(scene, c.tree, c.family);
        ASSERT_TRUE(shown.item);
        // The window has to be exposed before the click, or the press could come before the button
        // is laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
        QTest::mouseClick(&shown.window, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(ran, c.intent);
    }
}

} // namespace
