#include "Kelvor/app/AppsPresenter.h"

#include "Kelvor/app/AppsView.h"

#include <QUrl>

AppsView *AppsPresenter::model() const
{
    return qobject_cast<AppsView *>(sheetModel());
}

void AppsPresenter::open(RemoteClient &client)
{
    auto *model = new AppsView(client);
    model->dismiss = dismissAction();
    present(QUrl(u"qrc:/Kelvor/App/AppsSheet.qml"_qs), model, {}, u"foaia de aplicații nu s-a încărcat: "_qs);
}
