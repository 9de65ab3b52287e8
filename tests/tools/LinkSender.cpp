// Started like a second kelvor for a link: hands the link to the running instance.
// Exit code 0 when the running instance took it, 1 when none did, 2 without a link.
#include "platform/UrlIntake.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto link = UrlIntake::linkInArguments(QCoreApplication::arguments());
    if (!link)
        return 2;
    return UrlIntake::handOver(*link) ? 0 : 1;
}
