// The identity platform and Graph on 127.0.0.1 for the OneNote walkthrough: prints "PORT <n>" once it listens,
// approves the sign-in once the file "approve" exists in the control folder given as its argument, writes every
// request target to "requests.log" there, and serves a notebook whose "Archive" section holds pages slow
// enough (a quarter second each) that a run can be stopped halfway.

#include "Support/FakeOneNote.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: onenote-stub CONTROL_FOLDER\n");
        return 2;
    }
    const QString control = QString::fromLocal8Bit(argv[1]);
    GraphStub stub;
    FakeOneNote onenote;
    FakeIdentity identity;
    const QString select = QStringLiteral("?$select=id,displayName,createdDateTime,lastModifiedDateTime");
    onenote.lists["/me/onenote/notebooks/nb1/sections" + select] = {folderItem("s1", "Acme"), folderItem("s2", "Locked"),
                                                                     folderItem("s9", "Archive")};
    QJsonArray archive;
    for (int i = 0; i < 30; ++i) {
        const QString id = QStringLiteral("a%1").arg(i);
        archive.append(onenote.page(id, QStringLiteral("Archived page %1").arg(i + 1), 0, i));
        onenote.contents[id] = FakeOneNote::html(QStringLiteral("<html><body><p>Archived note %1</p></body></html>").arg(i + 1).toUtf8());
    }
    onenote.setPages("s9", archive);

    const QString log = control + QStringLiteral("/requests.log");
    stub.setHandler([&](const GraphStub::Request &request) {
        QFile file(log);
        if (file.open(QIODevice::Append))
            file.write(request.method + ' ' + request.target + '\n');
        identity.approved = QFileInfo::exists(control + QStringLiteral("/approve"));
        Reply reply;
        if (identity.answer(request, reply))
            return reply;
        if (request.target.contains("/pages/a") && request.target.contains("/content"))
            QThread::msleep(250);
        return onenote.answer(request, stub.base().toString());
    });
    std::printf("PORT %d\n", int(stub.port()));
    std::fflush(stdout);
    return app.exec();
}
