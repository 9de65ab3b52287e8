// Started like a second kelvor for a link: hands the link to the running instance.
// Exit code 0 when the running instance took it, 1 when none did, 2 without a link, 3 when it took
// it and what it asked could not be kept.
#include "platform/UrlIntake.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto link = UrlIntake::linkInArguments(QCoreApplication::arguments());
    if (!link)
        return 2;
    switch (UrlIntake::handOver(*link)) {
    case UrlIntake::HandOver::taken:
        return 0;
    case UrlIntake::HandOver::notKept:
        return 3;
    case UrlIntake::HandOver::notTaken:
        break;
    }
    return 1;
}
