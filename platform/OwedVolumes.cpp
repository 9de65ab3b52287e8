#include "platform/OwedVolumes.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// File form: {"outputs":[{"output":"<name>","user":[<channel>, ...],"held":[<channel>, ...]}]},
// each channel a fraction of the output's normal level.

namespace {

// Far louder than any output plays; a larger number is no level of ours.
constexpr double kLoudest = 100;
// An output's name as the sound server gives it is far shorter.
constexpr qsizetype kLongestName = 1024;

std::optional<OwedVolumes::Channels> channelsFrom(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.isEmpty() || array.size() > OwedVolumes::maxChannels)
        return std::nullopt;
    OwedVolumes::Channels channels;
    for (const QJsonValue &channel : array) {
        const double level = channel.toDouble(-1);
        if (!channel.isDouble() || !(level >= 0 && level <= kLoudest))
            return std::nullopt;
        channels << level;
    }
    return channels;
}

// The entries the bytes hold; none when they are not what this file holds, in full.
std::optional<std::vector<OwedVolumes::Entry>> parsed(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    const QJsonValue outputs = document.object().value(u"outputs"_qs);
    if (error.error != QJsonParseError::NoError || !document.isObject() || !outputs.isArray()
        || outputs.toArray().size() > OwedVolumes::maxOutputs)
        return std::nullopt;
    std::vector<OwedVolumes::Entry> entries;
    for (const QJsonValue &value : outputs.toArray()) {
        const QJsonObject object = value.toObject();
        const QString output = object.value(u"output"_qs).toString();
        const auto user = channelsFrom(object.value(u"user"_qs));
        const auto held = channelsFrom(object.value(u"held"_qs));
        if (output.isEmpty() || output.size() > kLongestName || !user || !held)
            return std::nullopt;
        entries.push_back({output, *user, *held});
    }
    return entries;
}

QByteArray bytesOf(const std::vector<OwedVolumes::Entry> &entries)
{
    const auto array = [](const OwedVolumes::Channels &channels) {
        QJsonArray out;
        for (const double level : channels)
            out.append(level);
        return out;
    };
    QJsonArray outputs;
    for (const auto &entry : entries)
        outputs.append(QJsonObject{{u"output"_qs, entry.output}, {u"user"_qs, array(entry.user)},
                                   {u"held"_qs, array(entry.held)}});
    return QJsonDocument(QJsonObject{{u"outputs"_qs, outputs}}).toJson(QJsonDocument::Compact);
}

enum class Found { nothing, link, ours, damaged, other };

// What the path holds itself, a link not followed.
Found found(const QString &path, std::vector<OwedVolumes::Entry> *entries = nullptr)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT ? Found::nothing : Found::other;
    if (S_ISLNK(info.st_mode))
        return Found::link;
    if (!S_ISREG(info.st_mode))
        return Found::other;
    const auto bytes = RegularFile::read(path, OwedVolumes::maxBytes);
    auto read = bytes ? parsed(*bytes) : std::nullopt;
    if (!read)
        return Found::damaged;
    if (entries)
        *entries = std::move(*read);
    return Found::ours;
}

} // namespace

void OwedVolumes::setPath(const QString &path)
{
    std::lock_guard lock(m_lock);
    m_path = path;
}

QString OwedVolumes::path() const
{
    std::lock_guard lock(m_lock);
    return m_path;
}

OwedVolumes::Read OwedVolumes::read() const
{
    std::lock_guard lock(m_lock);
    Read read;
    if (!m_path.isEmpty())
        read.damaged = found(m_path, &read.entries) == Found::damaged;
    return read;
}

bool OwedVolumes::keep(const std::vector<Entry> &entries)
{
    std::lock_guard lock(m_lock);
    if (m_path.isEmpty())
        return false;
    const Found there = found(m_path);
    if (entries.empty()) {
        // Only a file of ours goes; what cannot be read, a link or anything else is not ours.
        return there == Found::nothing || (there == Found::ours && ::unlink(QFile::encodeName(m_path).constData()) == 0);
    }
    if (there == Found::other)
        return false;
    // A link at the path is replaced as itself, never written through; a damaged file is kept
    // beside it once the new bytes are on disk.
    return RegularFile::replace(m_path, bytesOf(entries), [&](const RegularFile::Replace &replace) {
        const QByteArray path = QFile::encodeName(m_path);
        if (there == Found::damaged
            && ::renameat2(AT_FDCWD, path.constData(), AT_FDCWD, (path + ".unreadable").constData(), RENAME_NOREPLACE)
                   != 0)
            return false;
        return replace();
    });
}
