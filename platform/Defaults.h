#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QJsonObject;
class QJsonValue;

// A small typed key-value store in one JSON file, shared between the programs of Kelvor.
// Every access reads the file afresh; every change rewrites it whole, atomically, under a lock
// file, so another process never reads a half-written file and two writers never lose each
// other's keys. Keys are opaque ("favoriteApps." + any id, "/" included).
// A file that cannot be read as a whole (cut short, or JSON that is no object) reads as empty, and
// the first change moves it aside ("<file>.unreadable-<yyyyMMdd-HHmmss>Z", in UTC) once the new file
// is written, never before. Of the copies so kept, the newest three by when they were kept stay,
// the one just kept always among them; a folder or a link at such a name is never removed.
class Defaults {
public:
    // The suite with that name, kept in the app group container of the same name;
    // none when that container cannot be had.
    static std::optional<Defaults> suite(const QString &name);
    // This user's standard (not shared) defaults.
    static Defaults standard();
    // A store in an explicit file, for tools and tests.
    static Defaults atPath(const QString &filePath);

    // Where the values are kept now (re-derived on each access, so KELVOR_HOME is followed).
    QString filePath() const;

    bool contains(const QString &key) const;

    // Each getter gives none when the key is missing or holds a value of another type.
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QStringList> stringList(const QString &key) const;
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;

    // Each setter replaces the key's value and says whether the file holds it now.
    // A number that is not finite has no JSON form and is refused.
    bool setData(const QString &key, const QByteArray &value) const;
    bool setString(const QString &key, const QString &value) const;
    bool setStringList(const QString &key, const QStringList &value) const;
    bool setBool(const QString &key, bool value) const;
    bool setDouble(const QString &key, double value) const;
    bool remove(const QString &key) const;

    // A read-change-write of one key that no other writer, in this process or another, comes
    // between: change gets the key's value as its getter reads it and returns the next one (none
    // removes the key). An unchanged value writes nothing. While change runs, this process's
    // other writers wait, so it may read any store but must write none. T is one of the getters'
    // types. False when the lock or the write failed, or the next value has no JSON form.
    template <typename T>
    bool update(const QString &key, const std::function<std::optional<T>(std::optional<T>)> &change) const;

    // A read-change-write of several keys at once, under update's guarantees: change gets every
    // stored value in the file's own JSON form (data as dataValue makes it) and edits them in place;
    // what it leaves alone stays as it is. change returns false to write nothing and fail.
    bool edit(const std::function<bool(QJsonObject &values)> &change) const;
    // A data value in the file's form, and back (none for a value that is no data).
    static QJsonValue dataValue(const QByteArray &bytes);
    static std::optional<QByteArray> dataOf(const QJsonValue &value);

    // Told the path of each unreadable file moved aside, after the change that moved it; none by
    // default. (A plain pointer, so it is set before any initializer of another file can run.)
    static inline void (*noteKeptAside)(const QString &keptPath) = nullptr;

private:
    enum class Kind { suite, standard, file };
    Defaults(Kind kind, QString name) : m_kind(kind), m_name(std::move(name)) {}

    Kind m_kind;
    QString m_name;   // the suite's name, or the explicit file
};
