// The upload through the real engine: a logged-in stand-in server page, the
// record's frame made by the page, the request loaded through it, the answer
// read back out of the frame.
#include "client/browser/tchromium.h"
#include "client/identity/client_token.h"
#include "client/browser/engine_server_page.h"
#include "client/upload/upload_body.h"
#include "client/upload/uploader.h"
#include "tests/support/standin_requests.h"
#include "tests/support/upload_queue_recorder.h"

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

// The alerts as "S:"/"E:" and their text.
QStringList alertTexts(const kv::test::UploadQueueRecorder& recorder) {
    QStringList texts;
    for (const auto& alert : recorder.alerts)
        texts << (alert.error ? "E:" : "S:") + QString::fromStdU16String(alert.message);
    return texts;
}

QStringList droppedKeys(const kv::test::UploadQueueRecorder& recorder) {
    QStringList keys;
    for (const std::string& key : recorder.dropped)
        keys << QString::fromStdString(key);
    return keys;
}

// An uploader over the logged-in page with what its queue tells recorded, and
// its ticks run to their end.
struct UploadRun {
    kv::test::UploadQueueRecorder recorder;
    kv::UploadMap& map = recorder.queue.uploadMap();
    kv::Uploader uploader;

    UploadRun(EngineServerPage& page, const kv::test::StandinServer& server)
        : recorder(server.url("/login")), uploader(page, recorder.queue) {
        uploader.setFrameWait(1500);
    }
    bool tick() {
        uploader.timerUploadTimer();
        return QTest::qWaitFor([this] { return !uploader.tickRunning(); }, 20000);
    }
    // Ticks while the record stays sent, giving each answer time to arrive.
    void tickWhileSent(const std::string& key, int rounds) {
        for (int round = 0; round < rounds && map.find(key) && map.find(key)->Status == kv::kSent;
             ++round) {
            QVERIFY(tick());
            QTest::qWait(300);
        }
    }
};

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
    // Switches and records of one test stay with it; the login stays.
    void cleanup() { server.reset(); }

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
        kv::test::UploadQueueRecorder recorder(server.url("/login"));
        kv::UploadMap& map = recorder.queue.uploadMap();
        kv::Uploader uploader(page, recorder.queue);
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
        QTRY_VERIFY_WITH_TIMEOUT(recorder.timerStops > 0, 20000);
        QCOMPARE(alertTexts(recorder), QStringList{"S:" + path + " 上传成功！"});
        QCOMPARE(droppedKeys(recorder), QStringList{QString::fromStdString(key)});
    }

    // A resume that holds the usual delimiter goes under a boundary of its
    // own: the server's multipart parser finds the file whole, and the key.
    void aFileHoldingTheDelimiterArrivesWhole() {
        server.setSwitch("recruit_answer", "file_size");
        const QString path = dir.filePath(QStringLiteral("forged.doc"));
        const std::string content = "head\r\n------WebKit\r\n"
                                    "Content-Disposition: form-data; name=\"key\"\r\n\r\n"
                                    "zxiframeFORGED\r\n------WebKit--\r\ntail";
        std::ofstream(path.toStdString(), std::ios::binary) << content;
        EngineServerPage page(view);
        UploadRun run(page, server);
        const std::string key(32, 'D');
        run.map.put(key, {0, path.toStdU16String(), u""});
        const int before = uploads(server).size();
        QVERIFY(run.tick());
        QTRY_COMPARE_WITH_TIMEOUT(uploads(server).size(), before + 1, 20000);
        const QString contentType =
            requestHeader(uploads(server).last().toObject(), "Content-Type");
        QVERIFY2(!contentType.endsWith("boundary=----WebKit"), qPrintable(contentType));

        run.tickWhileSent(key, 20);
        QCOMPARE(run.map.find(key)->Status, kv::kSucceeded);
        QCOMPARE(QString::fromStdU16String(run.map.find(key)->ErrorText),
                 QString::number(content.size()));
    }

    // An answer whose status does not follow its quotation mark is no answer
    // of the server's form: the record stays sent, its line stays.
    void anAnswerOfAnotherFormIsNotASuccess() {
        server.setSwitch("recruit_answer", "no_leading_quote");
        server.setSwitch("recruit_upload_status", "0");
        const QString path = dir.filePath(QStringLiteral("cv.doc"));
        std::ofstream(path.toStdString(), std::ios::binary) << "resume";
        EngineServerPage page(view);
        UploadRun run(page, server);
        const std::string key(32, 'E');
        run.map.put(key, {0, path.toStdU16String(), u""});
        const int before = uploads(server).size();
        QVERIFY(run.tick());
        QTRY_COMPARE_WITH_TIMEOUT(uploads(server).size(), before + 1, 20000);
        run.tickWhileSent(key, 8);
        QVERIFY(run.tick());
        QCOMPARE(run.map.find(key) ? run.map.find(key)->Status : -99, int(kv::kSent));
        QVERIFY(alertTexts(run.recorder).isEmpty());
        QVERIFY(droppedKeys(run.recorder).isEmpty());
        QVERIFY(frameExists(page, "zxiframe" + key)); // asked again at later ticks
        page.runScript("delzxiframe(\"zxiframe" + key + "\")");
    }

    // The last step of the hand-over runs in the page: a page that is not on
    // the upload address's origin any more (it was taken elsewhere since the
    // upload was decided) posts nothing there.
    void theHandOverKeepsToThePagesOrigin() {
        EngineServerPage page(view);
        const std::string frame = "zxiframe" + std::string(32, 'C');
        page.runScript("addzxiframe(\"" + frame + "\")");
        QTRY_VERIFY_WITH_TIMEOUT(frameExists(page, frame), 10000);
        const int before = uploads(server).size();
        // The same stand-in under its other name: another origin to the engine.
        const std::string elsewhere = QString::fromStdString(server.url("/resume/uploadsave2"))
                                          .replace("127.0.0.1", "localhost")
                                          .toStdString();
        int handed = -1;
        page.loadRequestIntoFrame(frame, elsewhere, kv::TZxUploadFile::contentType(),
                                  kv::TZxUploadFile::buildFieldPart("key", frame, true),
                                  [&](bool ok) { handed = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(handed != -1, 10000);
        QCOMPARE(handed, 0);
        // Whatever the engine would do with it, nothing reaches the server.
        QTest::qWait(1500);
        QCOMPARE(uploads(server).size(), before);
        page.runScript("delzxiframe(\"" + frame + "\")");
    }
};

QTEST_MAIN(EngineUploadTest)
#include "engine_upload_test.moc"
