/*
 * Shows at most one current sheet over a host item. setShown(true) checks the client and the host,
 * then calls the subclass's open, which makes a model and hands it to present; present creates the
 * QML item and records both. Closing runs the other way: the model calls the function from
 * dismissAction, the screen answers with setShown(false), and the sheet is released together with
 * its model.
 */
#include "Kelvor/app/SheetPresenter.h"

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/AppLog.h"

#include <QQmlComponent>
#include <QQmlEngine>

SheetPresenter::SheetPresenter(QQuickItem *host, RemoteClient &client, QObject *parent)
    : QObject(parent), m_host(host), m_client(&client)
{
}

SheetPresenter::~SheetPresenter()
{
    delete m_sheet;
}

QQuickItem *SheetPresenter::place(QQuickItem *root, const QString &name, const std::source_location &caller)
{
    QQuickItem *host = root ? root->findChild<QQuickItem *>(name) : nullptr;
    if (!host)
        AppLog::log(u"lipsește locul foii "_qs + name, caller);
    return host;
}

void SheetPresenter::setShown(bool shown)
{
    if (!shown) {
        // The sheet may be closing from inside one of its own handlers.
        if (m_sheet)
            m_sheet->deleteLater();
        // Cleared at once, not when the deletion happens, so a new sheet can open before the old
        // one is gone.
        m_sheet = nullptr;
        m_model = nullptr;
        return;
    }
    // A repeated true leaves the open sheet alone. After a failed load m_sheet is still null, so
    // the next call tries again.
    if (m_sheet || !m_client)
        return;
    if (!m_host || !qmlEngine(m_host)) {
        AppLog::log(u"foaia nu are unde să se deschidă"_qs);
        return;
    }
    open(*m_client);
}

void SheetPresenter::present(const QUrl &file, QObject *model, QVariantMap properties, const QString &failure,
                             const std::source_location &caller)
{
    QQmlComponent component(qmlEngine(m_host), file);
    properties.insert(u"model"_qs, QVariant::fromValue(model));
    // Creating from a component that did not load crashes inside Qt 6.4: ask first.
    QObject *object = component.isReady() ? component.createWithInitialProperties(properties, qmlContext(m_host))
                                          : nullptr;
    auto *sheet = qobject_cast<QQuickItem *>(object);
    if (!sheet) {
        for (const auto &error : component.errors())
            AppLog::log(failure + error.toString(), caller);
        // The file may have produced an object that is not an item. Nothing owns it or the model
        // yet, so both are deleted here.
        delete object;
        delete model;
        return;
    }
    model->setParent(sheet);   // the model goes with its sheet, the sheet with its screen
    // The QObject parent decides how long the sheet lives, the item parent where it is drawn; it
    // needs both.
    sheet->setParent(m_host);
    sheet->setParentItem(m_host);
    m_sheet = sheet;
    m_model = model;
}

std::function<void()> SheetPresenter::dismissAction()
{
    return [self = QPointer<SheetPresenter>(this)] {
        if (self && self->dismiss)
            self->dismiss();
    };
}
