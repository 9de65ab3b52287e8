/*
 * Gives each opening a new TVRemoteView, routes its dismiss to the base presenter, and leaves its
 * lifetime to present.
 */
#include "Kelvor/app/TVRemotePresenter.h"

#include "Kelvor/app/TVRemoteView.h"

#include <QUrl>

TVRemoteView *TVRemotePresenter::model() const
{
    return qobject_cast<TVRemoteView *>(sheetModel());
}

void TVRemotePresenter::open(RemoteClient &client)
{
    auto *model = new TVRemoteView(client);
    model->dismiss = dismissAction();
    present(QUrl(u"qrc:/Kelvor/App/TVRemoteSheet.qml"_qs), model, {}, u"telecomanda TV nu s-a încărcat: "_qs);
}
