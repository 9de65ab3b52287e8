#pragma once

// The rows of a list a QML Repeater or ListView shows, each keyed by its first role's value, that
// a new list changes row by row: rows that went are removed, new ones inserted, moved ones moved
// and changed ones updated in place (naming only the roles that changed), so a row a finger holds
// or has swiped open is never rebuilt under it and the model is never reset.
//
// Each list names its roles once, in a RowRoles table beside the code that fills it, with what
// each role reads from one row; delegates read the same names as required properties.

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <initializer_list>
#include <vector>

class KeyedRows : public QAbstractListModel {
    Q_OBJECT
public:
    // The roles' names, in the order of each row's values.
    explicit KeyedRows(QList<QByteArray> roles, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Each row its values in the roles' order; the first value is the row's key.
    void setRows(const QList<QVariantList> &rows);
    const QList<QVariantList> &rows() const { return m_rows; }

private:
    QList<QByteArray> m_roles;
    QList<QVariantList> m_rows;
};

// The roles of one kind of row, each named beside what it reads from the row: a data member or
// a function of the row. The first role keys the rows, so it must tell them apart.
template <typename Row>
class RowRoles {
public:
    struct Role {
        QByteArray name;
        std::function<QVariant(const Row &)> read;
    };

    RowRoles(std::initializer_list<Role> roles) : m_roles(roles) {}

    // An empty model with these roles.
    KeyedRows *makeModel(QObject *parent) const
    {
        QList<QByteArray> names;
        for (const Role &role : m_roles)
            names << role.name;
        return new KeyedRows(names, parent);
    }

    // The model now shows these rows, changed row by row.
    template <typename Rows>
    void fill(KeyedRows &model, const Rows &rows) const
    {
        QList<QVariantList> values;
        for (const Row &row : rows) {
            QVariantList &line = values.emplace_back();
            for (const Role &role : m_roles)
                line << role.read(row);
        }
        model.setRows(values);
    }

private:
    std::vector<Role> m_roles;
};
