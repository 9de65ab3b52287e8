/*
 * Builds the pairing sheet's model, wires its search, closing action and optional picture source,
 * and hands it to the base class to be shown.
 */
#include "Kelvor/app/PairingPresenter.h"

#include "Kelvor/app/FrameSource.h"
#include "Kelvor/app/PairingView.h"
#include "Kelvor/app/TVSearch.h"
#include "Kelvor/client/RemoteClient.h"

#include <QUrl>

PairingView *PairingPresenter::model() const
{
    return qobject_cast<PairingView *>(sheetModel());
}

void PairingPresenter::open(RemoteClient &client)
{
    // Without a search of its own the sheet reads the client's TV discovery.
    TVSearch *search = tvSearch;
    // Made before the model, which needs it, and then parented to the model, so this search goes
    // when the sheet's model does.
    auto *own = search ? nullptr : new DiscoveryTVSearch(client);
    auto *model = new PairingView(client, search ? search : own);
    if (own)
        own->setParent(model);
    model->dismiss = dismissAction();
    QVariantMap properties;
    if (makeFrameSource)
        if (FrameSource *source = makeFrameSource(model))
            properties.insert(u"frameSource"_qs, QVariant::fromValue<QObject *>(source));
    present(QUrl(u"qrc:/Kelvor/App/PairingSheet.qml"_qs), model, properties, u"foaia de asociere nu s-a încărcat: "_qs);
}
