/*
 * Turns a plain list of maps into a model whose changes reach a view as row removals, inserts,
 * moves and updates instead of a reset. setRows compares the new list with the held one by the
 * text of each row's id and edits the held one until both agree. Each edit is announced before and
 * after it happens, so a view's row numbers keep matching the list.
 */
#include "Kelvor/app/KeyedRows.h"

#include <QSet>
#include <QVariantMap>

namespace {

constexpr int kRowRole = Qt::UserRole;

QString idOf(const QVariant &row)
{
    return row.toMap().value(u"id"_qs).toString();
}

} // namespace

int KeyedRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant KeyedRows::data(const QModelIndex &index, int role) const
{
    if (role != kRowRole || !index.isValid() || index.row() >= m_rows.size())
        return {};
    return m_rows.at(index.row());
}

QHash<int, QByteArray> KeyedRows::roleNames() const
{
    return {{kRowRole, "modelData"}};
}

void KeyedRows::setRows(const QVariantList &rows)
{
    QSet<QString> kept;
    for (const QVariant &row : rows)
        kept.insert(idOf(row));
    // From the end backwards, so a removal doesn't shift the rows still to be checked.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (kept.contains(idOf(m_rows.at(i))))
            continue;
        beginRemoveRows({}, int(i), int(i));
        m_rows.removeAt(i);
        endRemoveRows();
    }

    // Rows before i already match the new list. With A, B, C held and C, A wanted, B is gone by
    // now, C moves from 1 to 0, and A then matches at 1.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString id = idOf(rows.at(i));
        if (i >= m_rows.size() || idOf(m_rows.at(i)) != id) {
            qsizetype from = -1;
            for (qsizetype j = i + 1; j < m_rows.size() && from < 0; ++j)
                if (idOf(m_rows.at(j)) == id)
                    from = j;
            if (from < 0) {
                beginInsertRows({}, int(i), int(i));
                m_rows.insert(i, rows.at(i));
                endInsertRows();
                continue;
            }
            // The row always moves up, since the search starts after i, so the destination is
            // simply i.
            beginMoveRows({}, int(from), int(from), {}, int(i));
            m_rows.move(from, i);
            endMoveRows();
        }
        if (m_rows.at(i) != rows.at(i)) {
            m_rows[i] = rows.at(i);
            emit dataChanged(index(int(i)), index(int(i)), {kRowRole});
        }
    }

    // Left over only when the old list held one id twice.
    if (m_rows.size() > rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(m_rows.size() - 1));
        m_rows.resize(rows.size());
        endRemoveRows();
    }
}
