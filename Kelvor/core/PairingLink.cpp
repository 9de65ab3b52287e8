#include "Kelvor/core/PairingLink.h"

#include <QTextBoundaryFinder>
#include <QUrl>
#include <QUrlQuery>

namespace {

constexpr qsizetype kMinimumSecretLength = 32;

using Items = QList<std::pair<QString, QString>>;

// Only the first item of a name counts; an empty value counts as missing.
std::optional<QString> value(const Items &items, QStringView name)
{
    for (const auto &[itemName, itemValue] : items) {
        if (itemName == name)
            return itemValue.isEmpty() ? std::nullopt : std::optional<QString>(itemValue);
    }
    return std::nullopt;
}

QStringList list(const Items &items, QStringView name)
{
    return value(items, name).value_or(QString()).split(u',', Qt::SkipEmptyParts);
}

} // namespace

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

std::optional<PairingLink> PairingLink::fromUrl(const QUrl &url)
{
    if (url.scheme().toLower() != u"kelvor" || url.host().toLower() != u"pair")
        return std::nullopt;
    if (!url.isValid() || !url.hasQuery())
        return std::nullopt;
    // Decoded names and values; QUrlQuery keeps "+" as it is.
    const Items items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);

    const auto id = value(items, u"id");
    const auto name = value(items, u"n");
    const auto secret = value(items, u"s");
    if (!id || !name || !secret)
        return std::nullopt;
    if (graphemeCount(*secret) < kMinimumSecretLength)
        return std::nullopt;
    const auto platformText = value(items, u"p");
    const auto platform = platformText ? hostPlatformFromRaw(*platformText) : std::nullopt;
    if (!platform)
        return std::nullopt;
    return PairingLink{*id, *name, *platform, *secret, list(items, u"l"), list(items, u"t")};
}
