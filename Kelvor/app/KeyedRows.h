#pragma once

// Rows for a QML Repeater or ListView, each a map with an "id", that a new list changes row by row:
// rows that went are removed, new ones inserted, moved ones moved and changed ones updated in
// place, so a row a finger holds or has swiped open is never rebuilt under it. A delegate gets its
// row as modelData.

#include <QAbstractListModel>
#include <QVariantList>

class KeyedRows : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(const QVariantList &rows);
    const QVariantList &rows() const { return m_rows; }

private:
    QVariantList m_rows;
};
