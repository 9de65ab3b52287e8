#include "Kelvor/app/PairingPresenter.h"

#include "Kelvor/app/FrameSource.h"
#include "Kelvor/app/PairingView.h"
#include "Kelvor/client/RemoteClient.h"

PairingPresenter::PairingPresenter(QQuickItem *host, RemoteClient &client, QObject *parent)
    : QObject(parent), m_client(&client),
      m_presenter(host, QUrl(u"qrc:/Kelvor/App/PairingSheet.qml"_qs), u"foaia de asociere"_qs)
{
    m_presenter.makeModel = [this](QVariantMap &properties) -> QObject * {
        if (!m_client)
            return nullptr;
        auto *model = new PairingView(*m_client, tvSearch);
        model->dismiss = [self = QPointer<PairingPresenter>(this)] {
            if (self && self->dismiss)
                self->dismiss();
        };
        if (makeFrameSource)
            if (FrameSource *source = makeFrameSource(model))
                properties.insert(u"frameSource"_qs, QVariant::fromValue<QObject *>(source));
        return model;
    };
}

PairingView *PairingPresenter::model() const
{
    return qobject_cast<PairingView *>(m_presenter.model());
}
