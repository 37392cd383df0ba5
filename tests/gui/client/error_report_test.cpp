// The client's default error report: errors escaping an event or a handler are
// shown with their text and the program goes on.
#include "client/app/application.h"
#include "common/text/ansi.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

namespace {

class Thrower : public QObject {
public:
    std::string text;
    int handled = 0;
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++handled;
        throw std::runtime_error(text);
    }
};

} // namespace

class ErrorReportTest : public QObject {
    Q_OBJECT
    kv::app::TApplication* app() { return static_cast<kv::app::TApplication*>(qApp); }

private slots:
    void errorsOfEventsAndHandlersAreReportedAndTheProgramGoesOn();
    void defaultReportIsAMessageBoxWithTheText();
};

void ErrorReportTest::errorsOfEventsAndHandlersAreReportedAndTheProgramGoesOn() {
    QStringList reports;
    app()->setErrorReport([&](const QString& text) { reports << text; });
    Thrower thrower;
    // The client's texts are 8-bit in the ANSI code page.
    thrower.text = *kv::utf8ToAnsi("无法保存设置");
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTimer::singleShot(0, this, [] { throw std::runtime_error("Unable to write to ./setting.ini"); });
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTRY_COMPARE(reports.size(), 3);
    QCOMPARE(thrower.handled, 2);
    QCOMPARE(reports.count(QStringLiteral("无法保存设置")), 2);
    QVERIFY(reports.contains("Unable to write to ./setting.ini"));
    app()->setErrorReport(&kv::app::TApplication::showErrorBox);
}

void ErrorReportTest::defaultReportIsAMessageBoxWithTheText() {
    // As the client sets its title: the application's name, so that no
    // window's caption gets it appended.
    QApplication::setApplicationName(QStringLiteral("澜岳猎头客户端"));
    QString title, text;
    QTimer::singleShot(0, this, [] { throw std::runtime_error("Invalid address"); });
    // Answers the box once it is up, the way a user would.
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(10);
    QTRY_COMPARE(text, "Invalid address");
    QCOMPARE(title, QStringLiteral("澜岳猎头客户端"));
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

int main(int argc, char** argv) {
    kv::app::TApplication app(argc, argv);
    ErrorReportTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "error_report_test.moc"
