// The stored settings: each one's key and what it reads as while missing, stored values read back,
// equal writes that neither notify nor write, new values written and notified once; the manual
// address's trimming.

#include "Kelvor/core/Settings.h"
#include "TestSupport.h"
#include "platform/Defaults.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The defaults' typed setters and getters, chosen by the value's own type.
bool put(const QString &key, const QVariant &value)
{
    const Defaults defaults = Defaults::standard();
    // The value's type picks the setter, which lets a test store a type that does not fit the
    // setting, such as true under pointerSpeed. Types other than double and bool are stored as
    // strings.
    switch (value.typeId()) {
    case QMetaType::Double:
        return defaults.setDouble(key, value.toDouble());
    case QMetaType::Bool:
        return defaults.setBool(key, value.toBool());
    default:
        return defaults.setString(key, value.toString());
    }
}

// Reads with the getter for the type of "like", whatever type the store holds. Callers pass the
// setting's fallback, so 1.0 leads to doubleValue. An invalid QVariant means that the getter found
// no value.
QVariant stored(const QString &key, const QVariant &like)
{
    const Defaults defaults = Defaults::standard();
    switch (like.typeId()) {
    case QMetaType::Double:
        return defaults.doubleValue(key) ? QVariant(*defaults.doubleValue(key)) : QVariant();
    case QMetaType::Bool:
        return defaults.boolValue(key) ? QVariant(*defaults.boolValue(key)) : QVariant();
    default:
        return defaults.string(key) ? QVariant(*defaults.string(key)) : QVariant();
    }
}

// A setting's value as the object gives it, and its change signal counted.
struct Watched {
    // Declared before the spy, so it is destroyed after it: members go in reverse order, and the
    // spy watches this object.
    Settings settings;
    QMetaProperty property;
    std::unique_ptr<QSignalSpy> changes;

    // The name must be that of a property with a notify signal, since the spy is attached to that
    // signal. Going through the meta-object lets one table serve settings of different types.
    explicit Watched(const char *name)
        : property(Settings::staticMetaObject.property(Settings::staticMetaObject.indexOfProperty(name)))
    {
        changes = std::make_unique<QSignalSpy>(&settings, property.notifySignal());
    }
    QVariant value() const { return property.read(&settings); }
    void write(const QVariant &value) { property.write(&settings, value); }
};

TEST(Settings, EachReadsItsKeyAndWritesOnlyWhatChanges)
{
    struct Case {
        const char *property;
        QString key;
        // What a missing key reads as, the value put in the store beforehand, and the value then
        // written through the object.
        QVariant fallback, stored, fresh;
        QVariant otherType;   // stored under the key by someone else: reads as the fallback
    };
    // For the four switches the fresh value equals the fallback. For haptics, false is stored and
    // true is written, which must reach the store although true is also the fallback: a write is
    // compared with the value held, not with the default.
    const Case cases[] = {
        {"pointerSpeed", Settings::pointerSpeedSetting.key, 1.0, 2.5, 0.7, true},
        {"scrollSpeed", Settings::scrollSpeedSetting.key, 1.0, 0.4, 1.8, u"fast"_qs},
        {"haptics", Settings::hapticsSetting.key, true, false, true, 0.0},
        {"showTouches", Settings::showTouchesSetting.key, true, false, true, u"yes"_qs},
        {"hintsSeen", Settings::hintsSeenSetting.key, false, true, false, 1.0},
        {"volumeButtons", Settings::volumeButtonsSetting.key, true, false, true, u"yes"_qs},
        {"tailscaleManual", Settings::tailscaleManualSetting.key, QString(), u"100.64.0.1"_qs, u"pc.tail.ts.net"_qs,
         false},
    };
    // Spelled out here because the table takes its keys from Settings and would silently follow a
    // renamed one. The order must match the table's.
    const QStringList keys{u"pointerSpeed"_qs, u"scrollSpeed"_qs, u"haptics"_qs, u"showTouches"_qs,
                           u"hintsSeen"_qs, u"volumeButtons"_qs, u"tailscaleManual"_qs};
    QStringList tableKeys;
    for (const Case &c : cases)
        tableKeys << c.key;
    EXPECT_EQ(tableKeys, keys) << "the stored keys stay as existing files have them";

    for (const Case &c : cases) {
        SCOPED_TRACE(c.property);
        // A new home for each case, so the key starts out missing.
        test::TempHome home;
        {
            Watched missing(c.property);
            EXPECT_EQ(missing.value(), c.fallback) << "missing reads as the fallback";
            missing.write(c.fallback);
            EXPECT_EQ(missing.changes->count(), 0) << "the fallback again tells nobody";
            EXPECT_FALSE(Defaults::standard().contains(c.key)) << "and writes nothing";
        }
        ASSERT_TRUE(put(c.key, c.otherType));
        // A new object is made after the store has changed, because an existing one keeps the
        // value it holds, as the last step of this loop relies on.
        EXPECT_EQ(Watched(c.property).value(), c.fallback) << "another type reads as the fallback";

        ASSERT_TRUE(put(c.key, c.stored));
        Watched setting(c.property);
        EXPECT_EQ(setting.value(), c.stored) << "the stored value is read";
        setting.write(c.fresh);
        EXPECT_EQ(setting.value(), c.fresh);
        EXPECT_EQ(stored(c.key, c.fallback), c.fresh) << "a new value is written at once";
        EXPECT_EQ(setting.changes->count(), 1) << "and told once";

        // Changed behind the object's back: writing what the object holds touches nothing.
        ASSERT_TRUE(put(c.key, c.stored));
        // For pointerSpeed the object holds 0.7 while the store is back at 2.5. Writing 0.7 equals
        // the held value, so the count stays at 1 and the store keeps 2.5.
        setting.write(c.fresh);
        EXPECT_EQ(setting.changes->count(), 1) << "an equal write tells nobody";
        EXPECT_EQ(stored(c.key, c.fallback), c.stored) << "and writes nothing";
    }
}

TEST(Settings, SpeedsStayInTheSlidersRange)
{
    struct Case {
        const char *name;
        double set, held;
    };
    // The cases run in order on one object, and the last depends on the one before: 0.1 is raised
    // to 0.4, and the NaN then leaves that 0.4 in place. NaN needs its own case because it
    // compares unequal to everything, itself included, so neither range comparisons nor a check
    // for equality would stop it.
    const Case cases[] = {
        {"inside the range", 1.7, 1.7},
        {"beyond the top: the top", 9, 2.5},
        {"below the bottom: the bottom", 0.1, 0.4},
        {"not a number: not stored", std::nan(""), 0.4},
    };
    test::TempHome home;
    Settings settings;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.setPointerSpeed(c.set);
        settings.setScrollSpeed(c.set);
        EXPECT_EQ(settings.pointerSpeed(), c.held);
        EXPECT_EQ(settings.scrollSpeed(), c.held);
        // The store gets the limited value, not the one passed in: after 9 it holds 2.5.
        EXPECT_EQ(Defaults::standard().doubleValue(Settings::scrollSpeedSetting.key), c.held);
    }
}

TEST(Settings, TheManualAddressLosesOnlyBlanksAndTabs)
{
    test::TempHome home;
    Settings settings;
    QSignalSpy changes(&settings, &Settings::tailscaleManualChanged);

    struct Case {
        const char *name;
        QString typed, stored;
        // The running total since the spy was made, not the number for this case.
        int notifications;
    };
    const Case cases[] = {
        {"blanks and a tab around it", u"  100.101.1.2\t"_qs, u"100.101.1.2"_qs, 1},
        {"the same again tells nobody", u"100.101.1.2 "_qs, u"100.101.1.2"_qs, 1},
        {"line breaks stay", u"\n100.101.1.3 "_qs, u"\n100.101.1.3"_qs, 2},
        {"empty is stored as empty", u" \t"_qs, u""_qs, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings.setTailscaleManual(c.typed);
        EXPECT_EQ(settings.tailscaleManual(), c.stored);
        EXPECT_EQ(Settings::tailscaleManualSetting.read(), c.stored) << "what the connection object dials";
        EXPECT_EQ(changes.count(), c.notifications);
    }
    // A missing key would give an empty optional, which does not equal any string, not even an
    // empty one.
    EXPECT_EQ(Defaults::standard().string(u"tailscaleManual"_qs), QString()) << "stored, not removed";
}

} // namespace
