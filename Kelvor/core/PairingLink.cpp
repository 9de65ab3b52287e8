/*
 * Turns a pairing URL into a PairingLink, or into nothing as soon as a required part is missing or
 * unusable. fromUrl takes the decoded query items from kelvorLinkItems and picks single values out
 * of them with firstLinkValue; the host is a parameter, so both helpers can serve other links of
 * the scheme. Nothing is stored here.
 */
#include "Kelvor/core/PairingLink.h"

#include <QTextBoundaryFinder>
#include <QUrl>
#include <QUrlQuery>

namespace {

constexpr qsizetype kMinimumSecretLength = 32;

// A missing item gives an empty list, and empty parts are dropped: "a,,b" becomes a and b.
QStringList list(const LinkItems &items, QStringView name)
{
    return firstLinkValue(items, name).value_or(QString()).split(u',', Qt::SkipEmptyParts);
}

} // namespace

std::optional<LinkItems> kelvorLinkItems(const QUrl &url, QStringView host)
{
    if (url.scheme().toLower() != u"kelvor" || url.host().toLower() != host)
        return std::nullopt;
    if (!url.isValid() || !url.hasQuery())
        return std::nullopt;
    // Decoded names and values; QUrlQuery keeps "+" as it is.
    return QUrlQuery(url).queryItems(QUrl::FullyDecoded);
}

std::optional<QString> firstLinkValue(const LinkItems &items, QStringView name)
{
    for (const auto &[itemName, itemValue] : items) {
        // The first match decides: with "n=&n=Mac" the empty first item gives none, and the second
        // is not looked at.
        if (itemName == name)
            return itemValue.isEmpty() ? std::nullopt : std::optional<QString>(itemValue);
    }
    return std::nullopt;
}

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // toNextBoundary() returns -1 once the end is passed, which ends the loop; empty text counts
    // 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

std::optional<PairingLink> PairingLink::fromUrl(const QUrl &url)
{
    const auto items = kelvorLinkItems(url, u"pair");
    if (!items)
        return std::nullopt;
    const auto id = firstLinkValue(*items, u"id");
    const auto name = firstLinkValue(*items, u"n");
    const auto secret = firstLinkValue(*items, u"s");
    if (!id || !name || !secret)
        return std::nullopt;
    if (graphemeCount(*secret) < kMinimumSecretLength)
        return std::nullopt;
    const auto platformText = firstLinkValue(*items, u"p");
    const auto platform = platformText ? hostPlatformFromRaw(*platformText) : std::nullopt;
    if (!platform)
        return std::nullopt;
    return PairingLink{*id, *name, *platform, *secret, list(*items, u"l"), list(*items, u"t")};
}
