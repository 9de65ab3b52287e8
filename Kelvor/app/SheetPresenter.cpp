#include "Kelvor/app/SheetPresenter.h"

#include "Kelvor/core/AppLog.h"

#include <QQmlComponent>
#include <QQmlEngine>

SheetPresenter::SheetPresenter(QQuickItem *host, QUrl qml, QString what, QObject *parent)
    : QObject(parent), m_host(host), m_qml(std::move(qml)), m_what(std::move(what))
{
}

SheetPresenter::~SheetPresenter()
{
    delete m_sheet;
}

void SheetPresenter::setShown(bool shown)
{
    if (!shown) {
        // The sheet may be closing from inside one of its own handlers.
        if (m_sheet)
            m_sheet->deleteLater();
        m_sheet = nullptr;
        m_model = nullptr;
        return;
    }
    if (m_sheet || !m_host || !makeModel)
        return;
    QQmlEngine *engine = qmlEngine(m_host);
    if (!engine)
        return;
    QQmlComponent component(engine, m_qml);
    const auto failed = [&] {
        for (const auto &error : component.errors())
            AppLog::log(m_what + u" nu s-a încărcat: "_qs + error.toString());
    };
    // Creating from a component that did not load crashes inside Qt: ask first.
    if (!component.isReady()) {
        failed();
        return;
    }
    QVariantMap properties;
    QObject *model = makeModel(properties);
    if (!model)
        return;
    properties.insert(u"model"_qs, QVariant::fromValue(model));
    QObject *object = component.createWithInitialProperties(properties, qmlContext(m_host));
    auto *sheet = qobject_cast<QQuickItem *>(object);
    if (!sheet) {
        failed();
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
