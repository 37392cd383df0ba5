// The upload through the real engine: a logged-in stand-in server page, the
// record's frame made by the page, the request loaded through it, the answer
// read back out of the frame.
#include "client/browser/tchromium.h"
#include "client/identity/client_token.h"
#include "client/upload/engine_server_page.h"
#include "client/upload/upload_body.h"
#include "client/upload/uploader.h"
#include "tests/support/standin_requests.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

namespace {

using kv::test::requestHeader;

// The upload requests the stand-in recorded, newest last.
QJsonArray uploads(const kv::test::StandinServer& server) {
    return kv::test::requestsTo(server, "/resume/uploadsave2");
}

} // namespace

class EngineUploadTest : public QObject {
    Q_OBJECT
    kv::test::StandinServer server;
    TChromium* view = nullptr;
    QTemporaryDir dir;

    bool frameExists(EngineServerPage& page, const std::string& name) {
        int answer = -1;
        page.findFrame(name, [&](bool found) { answer = found; });
        return QTest::qWaitFor([&] { return answer != -1; }, 10000) && answer == 1;
    }

private slots:
    void initTestCase() {
        view = new TChromium;
        view->resize(800, 600);
        view->setBeforeResourceLoad([](const QUrl&) {
            return kv::browser::HeaderLines{{"kelvara", QByteArray::fromStdString(kv::buildClientToken())}};
        });
        view->show();
        view->load(QString::fromStdString(server.url("/login")));
        QTRY_VERIFY_WITH_TIMEOUT(view->url().path() == "/login" && !view->title().isEmpty(), 20000);
        view->runScript("document.querySelector('form').submit();", nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(view->url().path() == "/main", 20000);
    }

    void cleanupTestCase() { delete view; }

    void findsFramesByName() {
        EngineServerPage page(view);
        QTRY_VERIFY_WITH_TIMEOUT(frameExists(page, "zxhiddeniframe"), 10000);
        QVERIFY(!frameExists(page, "nosuchframe"));
        page.runScript("addzxiframe(\"zxiframeTEST\")");
        QTRY_VERIFY_WITH_TIMEOUT(frameExists(page, "zxiframeTEST"), 10000);
        page.runScript("delzxiframe(\"zxiframeTEST\")");
        QTRY_VERIFY_WITH_TIMEOUT(!frameExists(page, "zxiframeTEST"), 10000);
        QCOMPARE(QString::fromStdString(page.mainFrameUrl()).section('?', 0, 0),
                 QString::fromStdString(server.url("/main")));
    }

    void uploadsThroughTheLoggedInPage() {
        server.setSwitch("recruit_upload_message", "saved &amp; filed");
        const QString path = dir.filePath(QStringLiteral("简历 cv.docx"));
        // Larger than one piece of the hand-over to the page, with every byte value.
        std::string content("PK\x03\x04\0\xFF docx", 12);
        for (int i = 0; i < (5 << 19); ++i)
            content += char(i * 131 % 256);
        std::ofstream(path.toStdString(), std::ios::binary) << content;

        EngineServerPage page(view);
        kv::UploadMap map;
        bool queued = true;
        QStringList tips;
        QStringList dropped;
        bool stopped = false;
        kv::Uploader uploader(page, map, queued,
                              {[&](const std::u16string& m, bool e) {
                                   tips << (e ? "E:" : "S:") + QString::fromStdU16String(m);
                               },
                               [&](const std::string& k) { dropped << QString::fromStdString(k); },
                               [&] { stopped = true; }});
        uploader.setFrameWait(1500);
        const std::string key(32, 'A');
        map.put(key, {0, path.toStdU16String(), u""});

        uploader.timerUploadTimer();
        QTRY_VERIFY_WITH_TIMEOUT(!uploader.tickRunning(), 20000);
        QCOMPARE(map.find(key)->Status, kv::kSent);
        QTRY_COMPARE_WITH_TIMEOUT(uploads(server).size(), 1, 20000);
        const QJsonObject request = uploads(server).last().toObject();
        QCOMPARE(QByteArray::fromBase64(request["body"].toString().toLatin1()).toStdString(),
                 kv::TZxUploadFile::buildBody("zxiframe" + key, path.toStdU16String()));
        QCOMPARE(requestHeader(request, "Content-Type"), "multipart/form-data; boundary=----WebKit");
        QVERIFY(request["cookies"].toObject().contains("session"));
        QVERIFY(requestHeader(request, "kelvara").size() >= 16);

        // Later ticks ask for the answer until the frame shows it; reading it
        // removes the frame. The answer arrives shortly after its tick.
        for (int round = 0; round < 20 && map.find(key)->Status == kv::kSent; ++round) {
            uploader.timerUploadTimer();
            QTRY_VERIFY_WITH_TIMEOUT(!uploader.tickRunning(), 20000);
            QTest::qWait(300);
        }
        QCOMPARE(map.find(key)->Status, kv::kSucceeded);
        QCOMPARE(QString::fromStdU16String(map.find(key)->ErrorText), "saved &");
        QTRY_VERIFY_WITH_TIMEOUT(!frameExists(page, "zxiframe" + key), 10000);

        QTRY_VERIFY_WITH_TIMEOUT(!uploader.tickRunning(), 20000);
        uploader.timerUploadTimer();
        QTRY_VERIFY_WITH_TIMEOUT(stopped, 20000);
        QCOMPARE(tips, QStringList{"S:" + path + " 上传成功！"});
        QCOMPARE(dropped, QStringList{QString::fromStdString(key)});
    }
};

QTEST_MAIN(EngineUploadTest)
#include "engine_upload_test.moc"
