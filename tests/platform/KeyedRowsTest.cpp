// The rows the sheets' and pages' lists are built from: a new list changes only the rows that
// changed, naming only the roles that changed, so a delegate a finger holds is kept, and the model
// stays a consistent one throughout.

#include "platform/KeyedRows.h"

#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

struct Device {
    QString id;
    QString name;
    bool nearby = false;
};

// The table is built once and returned by reference, so makeModel() and fill() work from the same
// roles. "label" is computed from two fields, so a change of either the name or the flag can
// change it too.
const RowRoles<Device> &deviceRoles()
{
    static const RowRoles<Device> roles{
        {"deviceID", &Device::id},
        {"name", &Device::name},
        {"nearby", &Device::nearby},
        {"label", [](const Device &d) { return d.nearby ? d.name + u" în rețea"_qs : d.name; }},
    };
    return roles;
}

// The name is the id in capitals and nearby stays false, so "b" becomes {"b", "B", false}. The
// cases below rely on this when they replace one field and keep the others.
std::vector<Device> devicesOf(const QStringList &ids)
{
    std::vector<Device> devices;
    for (const QString &id : ids)
        devices.push_back({id, id.toUpper()});
    return devices;
}

// Takes the list by value, so the caller's list keeps its old row and can serve as the "before" of
// the same case. The index is not checked and must be below the size.
std::vector<Device> with(std::vector<Device> devices, std::size_t at, const Device &device)
{
    devices[at] = device;
    return devices;
}

// Turns role numbers into their names, keeping the order, so the expectations need not know how
// the model numbers its roles. A number the model does not know gives an empty string.
QStringList names(const QList<int> &roles, const KeyedRows &model)
{
    QStringList out;
    for (int role : roles)
        out << QString::fromLatin1(model.roleNames().value(role));
    return out;
}

TEST(KeyedRows, ChangesOnlyTheRowsThatChanged)
{
    const auto ab = devicesOf({u"a"_qs, u"b"_qs});
    const auto abc = devicesOf({u"a"_qs, u"b"_qs, u"c"_qs});
    struct Case {
        const char *name;
        std::vector<Device> before, after;
        int removed, inserted, moved;
        QStringList changedRoles;   // of every dataChanged, in order
    };
    // In the flag case row 1 goes from {"b", "B", false} to {"b", "B", true}: the name is equal
    // and goes unreported, while the label turns from "B" into the longer text. For the moves, a b
    // c becomes b c a when b and then c pass a, hence 2.
    const Case cases[] = {
        {"the same list: nothing", ab, ab, 0, 0, 0, {}},
        {"one row's flag: only that row, only its roles that changed", ab,
         with(ab, 1, {u"b"_qs, u"B"_qs, true}), 0, 0, 0, {u"nearby"_qs, u"label"_qs}},
        {"one row's name: name and label", ab, with(ab, 0, {u"a"_qs, u"Birou"_qs}), 0, 0, 0, {u"name"_qs, u"label"_qs}},
        {"a row before the others: one insert", devicesOf({u"b"_qs, u"c"_qs}), abc, 0, 1, 0, {}},
        {"a row gone: one removal", abc, devicesOf({u"a"_qs, u"c"_qs}), 1, 0, 0, {}},
        {"a re-paired device moves to the end: the others move past it, none rebuilt", abc,
         devicesOf({u"b"_qs, u"c"_qs, u"a"_qs}), 0, 0, 2, {}},
        {"everything new: one removal, one insert of both", devicesOf({u"a"_qs}), devicesOf({u"x"_qs, u"y"_qs}), 1, 1, 0, {}},
        {"from nothing: one insert of all", {}, ab, 0, 1, 0, {}},
        {"new rows between kept ones: one insert per run", devicesOf({u"a"_qs, u"d"_qs}),
         devicesOf({u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs, u"f"_qs}), 0, 2, 0, {}},
        {"to nothing", ab, {}, 2, 0, 0, {}},
        {"a key held twice before", devicesOf({u"a"_qs, u"a"_qs, u"b"_qs}), ab, 1, 0, 1, {}},
        {"a key held twice after: both rows shown", ab, devicesOf({u"a"_qs, u"b"_qs, u"a"_qs}), 0, 1, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KeyedRows> rows(deviceRoles().makeModel(nullptr));
        // Attached while the model is still empty, so it checks both fills; in Fatal mode an
        // inconsistent signal or index ends the program at once.
        QAbstractItemModelTester tester(rows.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        deviceRoles().fill(*rows, c.before);
        // The spies are made after the first fill, so they count only what the step from before to
        // after emits.
        QSignalSpy removed(rows.get(), &QAbstractItemModel::rowsRemoved),
            inserted(rows.get(), &QAbstractItemModel::rowsInserted), moved(rows.get(), &QAbstractItemModel::rowsMoved),
            changed(rows.get(), &QAbstractItemModel::dataChanged), reset(rows.get(), &QAbstractItemModel::modelReset);
        deviceRoles().fill(*rows, c.after);

        // An assertion that stops the test, because the loop below indexes the model's rows by the
        // size of the expected list.
        ASSERT_EQ(rows->rowCount(), int(c.after.size()));
        for (int i = 0; i < int(c.after.size()); ++i)
            EXPECT_EQ(rows->rows().at(i).value(0).toString(), c.after.at(std::size_t(i)).id);
        EXPECT_EQ(removed.size(), c.removed);
        EXPECT_EQ(inserted.size(), c.inserted);
        EXPECT_EQ(moved.size(), c.moved);
        QStringList changedRoles;
        // The third argument of dataChanged is its list of roles. The names of all the signals are
        // joined into one list, so the order of the signals counts as well.
        for (const QList<QVariant> &signal : changed)
            changedRoles << names(signal.at(2).value<QList<int>>(), *rows);
        EXPECT_EQ(changedRoles, c.changedRoles);
        // A reset would also bring the right rows, but views would then rebuild every delegate.
        EXPECT_EQ(reset.size(), 0);
    }
}

TEST(KeyedRows, ServesEachRoleByItsName)
{
    std::unique_ptr<KeyedRows> rows(deviceRoles().makeModel(nullptr));
    deviceRoles().fill(*rows, std::vector<Device>{{u"pc-1"_qs, u"Birou"_qs, true}, {u"tv-1"_qs, u"Sufragerie"_qs}});

    struct Case {
        const char *role;
        int row;
        QVariant value;
    };
    const Case cases[] = {
        {"deviceID", 0, u"pc-1"_qs},
        {"name", 1, u"Sufragerie"_qs},
        {"nearby", 0, true},
        {"nearby", 1, false},
        {"label", 0, u"Birou în rețea"_qs},
        {"label", 1, u"Sufragerie"_qs},
    };
    // Role numbers are looked up by name, through the same hash a QML delegate's role names come
    // from.
    const QHash<int, QByteArray> roles = rows->roleNames();
    EXPECT_EQ(roles.size(), 4);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.role);
        // Must come before key(), which gives 0 for a name it cannot find, and 0 is
        // Qt::DisplayRole.
        ASSERT_TRUE(roles.values().contains(c.role));
        EXPECT_EQ(rows->data(rows->index(c.row), roles.key(c.role)), c.value);
    }
    EXPECT_FALSE(rows->data(rows->index(0), Qt::DisplayRole).isValid()) << "a role not in the table";
    // The list holds rows 0 and 1, so 2 is the first index past its end.
    EXPECT_FALSE(rows->data(rows->index(2), roles.key("name")).isValid()) << "a row not in the list";
}

} // namespace
