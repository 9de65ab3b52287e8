// The rows the settings sheet's device list is built from: a new list changes only the rows that
// changed, so a delegate a finger holds is kept, and the model stays a consistent one throughout.

#include "Kelvor/app/KeyedRows.h"

#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

// With no name given the id stands in for it, so two rows of the same id compare equal; a case
// gives a name only where the row's data must differ under an unchanged id.
QVariantMap rowOf(const QString &id, const QString &name = {})
{
    return {{u"id"_qs, id}, {u"name"_qs, name.isEmpty() ? id : name}};
}

QVariantList rowsOf(const QStringList &ids)
{
    QVariantList rows;
    for (const QString &id : ids)
        rows << rowOf(id);
    return rows;
}

TEST(KeyedRows, ChangesOnlyTheRowsThatChanged)
{
    // The four numbers count signals, not rows: two new rows expect 2 insertions, so the model has
    // to announce them one by one.
    struct Case {
        const char *name;
        QVariantList before, after;
        int removed, inserted, moved, changed;
    };
    // For a,b,c to b,c,a the 2 moves are b to the front (b,a,c), then c ahead of a. For a,a,b to
    // a,b, the 1 move fits b passing the second a (a,b,a), which is then removed as surplus.
    const Case cases[] = {
        {"the same list: nothing", rowsOf({u"a"_qs, u"b"_qs}), rowsOf({u"a"_qs, u"b"_qs}), 0, 0, 0, 0},
        {"one row's data: only that row", rowsOf({u"a"_qs, u"b"_qs}), {rowOf(u"a"_qs), rowOf(u"b"_qs, u"B în rețea"_qs)}, 0, 0, 0, 1},
        {"a row before the others: one insert", rowsOf({u"b"_qs, u"c"_qs}), rowsOf({u"a"_qs, u"b"_qs, u"c"_qs}), 0, 1, 0, 0},
        {"a row gone: one removal", rowsOf({u"a"_qs, u"b"_qs, u"c"_qs}), rowsOf({u"a"_qs, u"c"_qs}), 1, 0, 0, 0},
        {"a re-paired device moves to the end: the others move past it, none rebuilt", rowsOf({u"a"_qs, u"b"_qs, u"c"_qs}), rowsOf({u"b"_qs, u"c"_qs, u"a"_qs}), 0, 0, 2, 0},
        {"everything new", rowsOf({u"a"_qs}), rowsOf({u"x"_qs, u"y"_qs}), 1, 2, 0, 0},
        {"from nothing", {}, rowsOf({u"a"_qs, u"b"_qs}), 0, 2, 0, 0},
        {"an id held twice before", rowsOf({u"a"_qs, u"a"_qs, u"b"_qs}), rowsOf({u"a"_qs, u"b"_qs}), 1, 0, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KeyedRows rows;
        // Attached while the model is still empty, so the first fill is checked too; an
        // inconsistency ends the run.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
        rows.setRows(c.before);
        // Created after the first fill, whose insertions would otherwise be counted.
        QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved), inserted(&rows, &QAbstractItemModel::rowsInserted),
            moved(&rows, &QAbstractItemModel::rowsMoved), changed(&rows, &QAbstractItemModel::dataChanged),
            reset(&rows, &QAbstractItemModel::modelReset);
        rows.setRows(c.after);
        EXPECT_EQ(rows.rows(), c.after);
        // Reads each row again by role, the way a delegate gets it.
        for (int i = 0; i < int(c.after.size()); ++i)
            EXPECT_EQ(rows.data(rows.index(i), rows.roleNames().key("modelData")), c.after.at(i));
        EXPECT_EQ(removed.size(), c.removed);
        EXPECT_EQ(inserted.size(), c.inserted);
        EXPECT_EQ(moved.size(), c.moved);
        EXPECT_EQ(changed.size(), c.changed);
        // A reset would give the right rows with all four counts at 0, yet make a view rebuild its
        // delegates.
        EXPECT_EQ(reset.size(), 0);
    }
}

} // namespace
