#include "Kelvor/app/PairingPresenter.h"

#include "Kelvor/app/FrameSource.h"
#include "Kelvor/app/PairingView.h"

#include <QUrl>

PairingView *PairingPresenter::model() const
{
    return qobject_cast<PairingView *>(sheetModel());
}

void PairingPresenter::open(RemoteClient &client)
{
    auto *model = new PairingView(client, tvSearch);
    model->dismiss = dismissAction();
    QVariantMap properties;
    if (makeFrameSource)
        if (FrameSource *source = makeFrameSource(model))
            properties.insert(u"frameSource"_qs, QVariant::fromValue<QObject *>(source));
    present(QUrl(u"qrc:/Kelvor/App/PairingSheet.qml"_qs), model, properties, u"foaia de asociere nu s-a încărcat: "_qs);
}
