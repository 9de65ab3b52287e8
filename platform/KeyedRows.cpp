/*
 * Changes a list model in place to match a new list, telling views just what differs. setRows
 * first drops the rows whose keys are gone, then walks the new list from the top, inserting,
 * moving or updating so that after step i rows 0 to i match it, and last trims any surplus.
 * Insertions, removals and moves sit between their begin and end calls, as views rely on the row
 * count changing exactly there.
 */
#include "platform/KeyedRows.h"

#include <QSet>

namespace {

QString keyOf(const QVariantList &row)
{
    return row.value(0).toString();
}

} // namespace

KeyedRows::KeyedRows(QList<QByteArray> roles, QObject *parent) : QAbstractListModel(parent), m_roles(std::move(roles))
{
}

int KeyedRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant KeyedRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // A role below Qt::UserRole gives a negative position, and a row may be shorter than the
    // roles; value() answers both with an invalid variant.
    return m_rows.at(index.row()).value(role - Qt::UserRole);
}

QHash<int, QByteArray> KeyedRows::roleNames() const
{
    QHash<int, QByteArray> names;
    for (qsizetype i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + int(i), m_roles.at(i));
    return names;
}

void KeyedRows::setRows(const QList<QVariantList> &rows)
{
    QSet<QString> kept;
    for (const QVariantList &row : rows)
        kept.insert(keyOf(row));
    // Backwards, so a removal never shifts the rows still to be checked.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (kept.contains(keyOf(m_rows.at(i))))
            continue;
        beginRemoveRows({}, int(i), int(i));
        m_rows.removeAt(i);
        endRemoveRows();
    }

    // The keys still shown: a new list of thousands of rows is inserted in a few runs, not row
    // by row, so a view hears one change per run.
    QSet<QString> shown;
    for (const QVariantList &row : std::as_const(m_rows))
        shown.insert(keyOf(row));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString key = keyOf(rows.at(i));
        if (i >= m_rows.size() || keyOf(m_rows.at(i)) != key) {
            if (!shown.contains(key)) {
                // The run stops at the first key already shown: with A, D in the model and A, B,
                // C, D wanted, i = 1 and end = 3, so B and C go in as one insertion.
                qsizetype end = i + 1;
                while (end < rows.size() && !shown.contains(keyOf(rows.at(end))))
                    ++end;
                beginInsertRows({}, int(i), int(end - 1));
                m_rows.insert(i, end - i, {});
                for (qsizetype j = i; j < end; ++j) {
                    m_rows[j] = rows.at(j);
                    shown.insert(keyOf(rows.at(j)));
                }
                endInsertRows();
                i = end - 1;
                continue;
            }
            qsizetype from = -1;
            for (qsizetype j = i + 1; j < m_rows.size() && from < 0; ++j)
                if (keyOf(m_rows.at(j)) == key)
                    from = j;
            if (from < 0) {   // a key the new list holds twice
                beginInsertRows({}, int(i), int(i));
                m_rows.insert(i, rows.at(i));
                endInsertRows();
                continue;
            }
            // The search began at i + 1, so rows move upwards here and the destination is plainly
            // i; beginMoveRows would want one more for a downward move.
            beginMoveRows({}, int(from), int(from), {}, int(i));
            m_rows.move(from, i);
            endMoveRows();
        }
        QList<int> changed;
        for (qsizetype r = 0; r < m_roles.size(); ++r)
            if (m_rows.at(i).value(r) != rows.at(i).value(r))
                changed << Qt::UserRole + int(r);
        if (!changed.isEmpty()) {
            m_rows[i] = rows.at(i);
            emit dataChanged(index(int(i)), index(int(i)), changed);
        }
    }

    // Left over only when the old list held one key twice.
    if (m_rows.size() > rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(m_rows.size() - 1));
        m_rows.resize(rows.size());
        endRemoveRows();
    }
}
