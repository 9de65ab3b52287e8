#include "Kelvor/app/PairingPresenter.h"

#include "Kelvor/app/FrameSource.h"
#include "Kelvor/app/PairingView.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/AppLog.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

PairingPresenter::PairingPresenter(QQuickItem *host, RemoteClient &client, QObject *parent)
    : QObject(parent), m_host(host), m_client(&client)
{
}

PairingPresenter::~PairingPresenter()
{
    delete m_sheet;
}

PairingView *PairingPresenter::model() const
{
    return m_model;
}

void PairingPresenter::setShown(bool shown)
{
    if (!shown) {
        // The sheet may be closing from inside one of its own handlers.
        if (m_sheet)
            m_sheet->deleteLater();
        m_sheet = nullptr;
        m_model = nullptr;
        return;
    }
    if (m_sheet || !m_host || !m_client)
        return;
    QQmlEngine *engine = qmlEngine(m_host);
    if (!engine)
        return;
    QQmlComponent component(engine, QUrl(u"qrc:/Kelvor/App/PairingSheet.qml"_qs));
    auto *model = new PairingView(*m_client, tvSearch);
    model->dismiss = [self = QPointer<PairingPresenter>(this)] {
        if (self && self->dismiss)
            self->dismiss();
    };
    QVariantMap properties{{u"model"_qs, QVariant::fromValue(model)}};
    if (makeFrameSource)
        if (FrameSource *source = makeFrameSource(model))
            properties.insert(u"frameSource"_qs, QVariant::fromValue<QObject *>(source));
    QObject *object = component.createWithInitialProperties(properties, qmlContext(m_host));
    auto *sheet = qobject_cast<QQuickItem *>(object);
    if (!sheet) {
        for (const auto &error : component.errors())
            AppLog::log(u"foaia de asociere nu s-a încărcat: "_qs + error.toString());
        delete object;
        delete model;
        return;
    }
    model->setParent(sheet);   // the model goes with its sheet, the sheet with its screen
    sheet->setParent(m_host);
    sheet->setParentItem(m_host);
    m_sheet = sheet;
    m_model = model;
}
