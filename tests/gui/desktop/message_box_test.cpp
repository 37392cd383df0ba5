// Message boxes as both programs show them (the application's filter from
// setUpDesktop): the caption whole in the title bar, whoever draws it, and a
// request to maximise the fixed-size box refused without harm. Runs on X11
// and on Wayland under mutter, where the toolkit draws the frame.
#include "common/platform/message_box_fit.h"
#include "common/platform/window_frame.h"

#include <QApplication>
#include <QMessageBox>
#include <QWindow>
#include <QtTest>

class MessageBoxTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qApp->installEventFilter(new kv::MessageBoxCaptionFit(qApp)); }

    void captionFitsAndMaximisingIsRefused_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("short caption") << QStringLiteral("提示") << QStringLiteral("无法连接到升级服务器！");
        QTest::newRow("long caption, short text")
            << QStringLiteral("澜岳猎头客户端") << QStringLiteral("好");
    }
    void captionFitsAndMaximisingIsRefused() {
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
        box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QWindow* native = box.windowHandle();
        QCOMPARE(native->minimumSize(), native->maximumSize());
        QVERIFY(box.frameGeometry().width() >= kv::MessageBoxCaptionFit::widthForCaption(caption));

        const QSize size = box.size();
        native->setWindowStates(native->windowStates() | Qt::WindowMaximized);
        for (int round = 0; round < 10; ++round) {
            box.repaint();
            QTest::qWait(30);
        }
        QTRY_VERIFY(!(native->windowStates() & Qt::WindowMaximized));
        QCOMPARE(box.size(), size);
        QVERIFY(box.isVisible());
    }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
