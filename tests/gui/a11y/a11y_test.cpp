// The client's windows as assistive technology finds them over AT-SPI, read
// from outside by atspi_tree.py the way a screen reader reads them, and
// worked by the keyboard alone.
#include "client/browser/tchromium.h"
#include "client/ui/tfrm_job_url.h"
#include "client/ui/tfrm_main.h"
#include "client/ui/tfrm_set_url.h"
#include "client/ui/tips_alert.h"
#include "tests/gui/dialogs/temp_working_folder.h"
#include "tests/support/standin_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kWait = 30000;

// One object of the tree, as AT-SPI names its role and states.
struct Node {
    QString role, name, description;
    QStringList states, labelledBy;
    QList<Node> children;

    static Node from(const QJsonObject& json) {
        Node node;
        node.role = json["role"].toString();
        node.name = json["name"].toString();
        node.description = json["description"].toString();
        for (const QJsonValue& state : json["states"].toArray())
            node.states << state.toString();
        for (const QJsonValue& label : json["labelledBy"].toArray())
            node.labelledBy << label.toString();
        for (const QJsonValue& child : json["children"].toArray())
            node.children << from(child.toObject());
        return node;
    }
    bool has(const char* state) const { return states.contains(QLatin1String(state)); }
    QString id() const { return role + QLatin1Char(':') + name; }
    // Depth-first, the node first; a visit returning false skips the node's children.
    void walk(const std::function<bool(const Node&)>& visit) const {
        if (visit(*this))
            for (const Node& child : children)
                child.walk(visit);
    }
    const Node* find(const std::function<bool(const Node&)>& match) const {
        if (match(*this))
            return this;
        for (const Node& child : children)
            if (const Node* found = child.find(match))
                return found;
        return nullptr;
    }
    const Node* find(const QString& role, const QString& name) const {
        return find([&](const Node& n) { return n.role == role && n.name == name; });
    }
    // An outline of the tree for failure messages.
    QString outline(int depth = 0, int limit = 60) const {
        QString text = QString(depth * 2, QLatin1Char(' ')) + id();
        if (!states.isEmpty())
            text += QLatin1String(" [") + states.join(QLatin1Char(',')) + QLatin1Char(']');
        text += QLatin1Char('\n');
        for (const Node& child : children)
            if (text.count(QLatin1Char('\n')) < limit)
                text += child.outline(depth + 1, limit - int(text.count(QLatin1Char('\n'))));
        return text;
    }
};

// atspi_tree.py on this very process: each call reads the tree afresh while
// this program's event loop answers its questions.
class AtspiReader {
public:
    AtspiReader() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(KELVARA_SYSTEM_PYTHON),
                       {QStringLiteral(KELVARA_ATSPI_TREE),
                        QString::number(QCoreApplication::applicationPid())});
    }
    ~AtspiReader() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
    }

    // The program's windows; none, with error set, when the reader failed.
    QList<Node> windows(QString* error) {
        QList<Node> result;
        process_.write("\n");
        if (!QTest::qWaitFor(
                [&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
                2 * kWait) ||
            !process_.canReadLine()) {
            *error = QStringLiteral("the AT-SPI reader gave no answer");
            return result;
        }
        const QJsonObject answer = QJsonDocument::fromJson(process_.readLine()).object();
        if (answer.contains("error")) {
            *error = answer["error"].toString();
            return result;
        }
        for (const QJsonValue& window : answer["windows"].toArray())
            result << Node::from(window.toObject());
        error->clear();
        return result;
    }

    // The showing window of that name, once it is there.
    std::optional<Node> window(const QString& name, QString* error) {
        std::optional<Node> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const Node& w : windows(error))
                    if (w.name == name && w.has("showing"))
                        found = w;
                return found.has_value() || !error->isEmpty();
            },
            kWait);
        if (!found && error->isEmpty())
            *error = QStringLiteral("no window named %1 on the accessibility bus").arg(name);
        return found;
    }

private:
    QProcess process_;
};

// The object that has the keyboard focus, outermost first: a table that has
// it, not its current cell (which says focused even while the table has not).
QString focused(const Node& window) {
    QString found;
    window.walk([&](const Node& n) {
        if (!found.isEmpty())
            return false;
        const bool isWindow = n.role == QLatin1String("dialog") || n.role == QLatin1String("frame");
        if (n.has("focused") && !isWindow) {
            found = n.id();
            return false;
        }
        return n.role != QLatin1String("table");
    });
    return found.isEmpty() ? QStringLiteral("<nothing focused>") : found;
}

// Every control the keyboard can reach has a name, its own or its label's.
// Panes that only hold controls pass the focus on and are not read out; a
// web page's own objects are the page's business, not the client's.
QStringList unnamedControls(const Node& window) {
    static const QStringList panes{QStringLiteral("filler"), QStringLiteral("panel"),
                                   QStringLiteral("layered pane")};
    QStringList unnamed;
    window.walk([&](const Node& n) {
        if (n.role == QLatin1String("document web"))
            return false;
        if (n.has("focusable") && !panes.contains(n.role) && n.name.trimmed().isEmpty() &&
            n.labelledBy.isEmpty())
            unnamed << n.role;
        // A table's cells are read with the table, an empty one as blank.
        return n.role != QLatin1String("table");
    });
    return unnamed;
}

void key(QWidget* window, Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(window->windowHandle(), k, modifiers);
}

void type(QWidget* window, const char* text) {
    for (; *text; ++text)
        QTest::keyClick(window->windowHandle(), *text);
}

// Alt pressed and released alone, with the modifiers a desktop reports: Alt
// held while it goes down, none once it is up.
void altAlone(QWidget* window) {
    QTest::simulateEvent(window->windowHandle(), true, Qt::Key_Alt, Qt::AltModifier, QString(),
                         false);
    QTest::simulateEvent(window->windowHandle(), false, Qt::Key_Alt, Qt::NoModifier, QString(),
                         false);
}

const QByteArray kTwoSites = "[JOB_URLS]\r\n"
                             "Alpha=1_http://a.example\r\n"
                             "Beta=0_http://b.example\r\n";
const QString kMainTitle = QStringLiteral("澜岳猎头管理系统客户端 2.0");
const QString kAutoUpload = QStringLiteral("下载完该网站简历后，自动上传到我的简历中");

// Each dialog's controls as role:name, in the order Tab reaches them.
QStringList jobUrlControls() {
    return {QStringLiteral("table:人才网站维护"), QStringLiteral("text:网站名称"),
            QStringLiteral("text:网站地址"), QStringLiteral("check box:") + kAutoUpload,
            QStringLiteral("push button:保存(S)"), QStringLiteral("push button:删除(D)"),
            QStringLiteral("push button:关闭(C)")};
}
QStringList setUrlControls() {
    return {QStringLiteral("text:服务器地址"), QStringLiteral("push button:保存(O)"),
            QStringLiteral("push button:取消(C)")};
}

using WindowFactory = std::function<std::unique_ptr<QWidget>()>;

std::unique_ptr<QWidget> jobUrlDialog() { return std::make_unique<TfrmJobUrl>(); }
std::unique_ptr<QWidget> setUrlDialog() {
    auto dialog = std::make_unique<TfrmSetUrl>();
    dialog->isHunterServerUrl = [](const std::string&, const kv::WebPageOptions&) {
        return true;
    };
    return dialog;
}
std::unique_ptr<QWidget> mainWindow() { return std::make_unique<TfrmMain>(); }

bool inPage(const TfrmMain& w) {
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == w.chrmZx || w.chrmZx->isAncestorOf(focus));
}

QString focusName() {
    QWidget* focus = QApplication::focusWidget();
    return focus ? QString::fromLatin1(focus->metaObject()->className()) + QLatin1Char(' ') +
                       focus->objectName()
                 : QStringLiteral("no focus");
}

bool showAndActivate(QWidget& window) {
    window.show();
    window.activateWindow();
    // Wayland activates a window some time after it is first drawn, and only
    // the focus window's shortcuts work: wait for the activation itself.
    // isActiveWindow() alone can be true before the toolkit has a focus window.
    return QTest::qWaitFor(
        [&] {
            return window.isActiveWindow() &&
                   QGuiApplication::focusWindow() == window.windowHandle();
        },
        kWait);
}

} // namespace

Q_DECLARE_METATYPE(WindowFactory)

class AccessibilityTest : public QObject {
    Q_OBJECT
    std::unique_ptr<AtspiReader> reader;
    std::unique_ptr<kv::test::StandinServer> server;
    std::unique_ptr<TempWorkingFolder> folder;

    Node windowNamed(const QString& name) {
        QString error;
        const std::optional<Node> found = reader->window(name, &error);
        if (!found)
            qWarning("%s", qPrintable(error));
        return found.value_or(Node{});
    }

private slots:
    void initTestCase() {
        reader = std::make_unique<AtspiReader>();
        server = std::make_unique<kv::test::StandinServer>();
    }
    void init() {
        folder = std::make_unique<TempWorkingFolder>();
        TempWorkingFolder::setSettings(kTwoSites);
    }
    void cleanup() { folder.reset(); }
    void cleanupTestCase() { reader.reset(); }

    // Each window's controls under the names a screen reader says, and no
    // control reachable by Tab without one.
    void everyControlIsNamed_data() {
        QTest::addColumn<WindowFactory>("make");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("expected"); // role:name
        QTest::newRow("人才网站维护")
            << WindowFactory(jobUrlDialog) << QStringLiteral("人才网站维护")
            << jobUrlControls();
        QTest::newRow("客户端设置")
            << WindowFactory(setUrlDialog) << QStringLiteral("客户端设置")
            << setUrlControls();
        QTest::newRow("main window")
            << WindowFactory(mainWindow) << kMainTitle
            << QStringList{QStringLiteral("menu item:猎头系统设置"),
                           QStringLiteral("menu item:人才网站设置"),
                           QStringLiteral("menu item:人才网站列表"),
                           QStringLiteral("menu item:上传记录"),
                           QStringLiteral("page tab:深圳澜岳猎头系统")};
    }
    void everyControlIsNamed() {
        QFETCH(WindowFactory, make);
        QFETCH(QString, title);
        QFETCH(QStringList, expected);
        std::unique_ptr<QWidget> window = make();
        window->show();
        const Node tree = windowNamed(title);
        for (const QString& control : expected) {
            const qsizetype colon = control.indexOf(QLatin1Char(':'));
            QVERIFY2(tree.find(control.left(colon), control.mid(colon + 1)),
                     qPrintable(control + QLatin1String(" is missing from\n") + tree.outline()));
        }
        const QStringList unnamed = unnamedControls(tree);
        QVERIFY2(unnamed.isEmpty(), qPrintable(QLatin1String("unnamed: ") + unnamed.join(", ") +
                                               QLatin1String("\n") + tree.outline()));
    }

    // Tab reaches every control once, in the order they stand, and comes back
    // round; Escape closes the dialog.
    void tabReachesEveryControl_data() {
        QTest::addColumn<WindowFactory>("make");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("order"); // role:name, from the first focus on
        QTest::newRow("人才网站维护")
            << WindowFactory(jobUrlDialog) << QStringLiteral("人才网站维护")
            << jobUrlControls();
        QTest::newRow("客户端设置")
            << WindowFactory(setUrlDialog) << QStringLiteral("客户端设置")
            << setUrlControls();
    }
    void tabReachesEveryControl() {
        QFETCH(WindowFactory, make);
        QFETCH(QString, title);
        QFETCH(QStringList, order);
        std::unique_ptr<QWidget> dialog = make();
        QVERIFY(showAndActivate(*dialog));
        QStringList seen{focused(windowNamed(title))};
        for (qsizetype i = 0; i < order.size(); ++i) {
            key(dialog.get(), Qt::Key_Tab);
            seen << focused(windowNamed(title));
        }
        QCOMPARE(seen, order + QStringList{order.first()});
        // And back the other way.
        key(dialog.get(), Qt::Key_Backtab);
        QCOMPARE(focused(windowNamed(title)), order.last());
        key(dialog.get(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog->isVisible());
    }

    // A site is added with the keyboard alone: Enter goes from the name to the
    // address and saves there; Space sets the upload mark.
    void aSiteIsAddedByKeyboard() {
        TfrmJobUrl dialog;
        QVERIFY(showAndActivate(dialog));
        const QString title = dialog.windowTitle();
        QCOMPARE(focused(windowNamed(title)), QStringLiteral("table:人才网站维护"));
        key(&dialog, Qt::Key_Tab);
        QCOMPARE(focused(windowNamed(title)), QStringLiteral("text:网站名称"));
        type(&dialog, "Gamma");
        key(&dialog, Qt::Key_Return);
        QCOMPARE(focused(windowNamed(title)), QStringLiteral("text:网站地址"));
        type(&dialog, "http://c.example");
        key(&dialog, Qt::Key_Tab);
        key(&dialog, Qt::Key_Space);
        const Node mark = *windowNamed(title).find(QStringLiteral("check box"), kAutoUpload);
        QVERIFY2(!mark.has("checked"), qPrintable(mark.states.join(",")));
        key(&dialog, Qt::Key_Backtab);
        key(&dialog, Qt::Key_Return);
        QTRY_VERIFY(TempWorkingFolder::settings().contains("Gamma=0_http://c.example"));
        // The new row is there for the screen reader too.
        QVERIFY(windowNamed(title).find(QStringLiteral("table cell"), QStringLiteral("Gamma")));
        QVERIFY(dialog.isVisible());
    }

    // In 客户端设置 Enter saves the address typed over the selected one.
    void theServerAddressIsSavedByKeyboard() {
        std::unique_ptr<QWidget> made = setUrlDialog();
        auto* dialog = static_cast<TfrmSetUrl*>(made.get());
        QSignalSpy accepted(dialog, &QDialog::accepted);
        QVERIFY(showAndActivate(*dialog));
        type(dialog, "http://host.example/login");
        key(dialog, Qt::Key_Return);
        QTRY_COMPARE(accepted.size(), 1);
        QVERIFY(TempWorkingFolder::settings().contains("host=http://host.example/login"));
    }

    // An alert is announced: a screen reader finds it by its role and reads
    // its name and message.
    void alertsAreAnnounced_data() {
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("owned");
        QTest::addColumn<QString>("header");
        QTest::newRow("success, alone") << false << false << QStringLiteral("成功");
        QTest::newRow("error, over the main window") << true << true << QStringLiteral("出错");
    }
    void alertsAreAnnounced() {
        QFETCH(bool, error);
        QFETCH(bool, owned);
        QFETCH(QString, header);
        const QString message = QStringLiteral("简历 a.doc 已上传");
        std::unique_ptr<QWidget> owner;
        if (owned) {
            owner = mainWindow();
            owner->show();
        }
        auto* alert = new TipsAlert(message, error, owner.get());
        QPointer<TipsAlert> alive(alert);
        alert->popup();
        const Node* found = nullptr;
        QList<Node> windows;
        QString failure;
        (void)QTest::qWaitFor(
            [&] {
                windows = reader->windows(&failure);
                for (const Node& w : windows)
                    if ((found = w.find([](const Node& n) {
                             return (n.role == QLatin1String("alert") ||
                                     n.role == QLatin1String("notification")) &&
                                    n.has("showing");
                         })))
                        return true;
                return !failure.isEmpty();
            },
            kWait);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QString all;
        for (const Node& w : windows)
            all += w.outline();
        QVERIFY2(found, qPrintable(QLatin1String("no alert in\n") + all));
        QCOMPARE(found->name, header);
        const bool messageRead =
            found->description == message ||
            found->find([&](const Node& n) { return n.name == message; }) != nullptr;
        QVERIFY2(messageRead, qPrintable(found->outline()));
        if (alive)
            alive->close();
    }

    // The page in a tab is there for the screen reader, text and links alike.
    void pagesAreReadable() {
        TfrmMain w;
        w.show();
        QSignalSpy loaded(w.chrmZx, &TChromium::loadFinished);
        w.chrmZx->load(QString::fromStdString(server->url("/site/links/a11y")));
        QVERIFY(loaded.wait(kWait));
        const Node* document = nullptr;
        const Node* link = nullptr;
        const Node* button = nullptr;
        Node tree;
        (void)QTest::qWaitFor(
            [&] {
                tree = windowNamed(kMainTitle);
                document = tree.find([](const Node& n) { return n.role == "document web"; });
                link = document ? document->find(QStringLiteral("link"), QStringLiteral("new window"))
                                : nullptr;
                button = document ? document->find(QStringLiteral("push button"),
                                                   QStringLiteral("open"))
                                  : nullptr;
                return link && button;
            },
            kWait);
        QVERIFY2(document, qPrintable(tree.outline()));
        QCOMPARE(document->name, QStringLiteral("links"));
        QVERIFY2(link && button, qPrintable(document->outline()));
    }

    // From the page, F10 or Alt alone highlights the menu bar's first item;
    // Escape gives the keyboard back to the page.
    void theMenuBarByKeyboard_data() {
        QTest::addColumn<bool>("alt");
        QTest::newRow("F10") << false;
        QTest::newRow("Alt alone") << true;
    }
    void theMenuBarByKeyboard() {
        QFETCH(bool, alt);
        TfrmMain w;
        QSignalSpy loaded(w.chrmZx, &TChromium::loadFinished);
        w.chrmZx->load(QString::fromStdString(server->url("/site/links/menu")));
        QVERIFY(loaded.wait(kWait));
        QVERIFY(showAndActivate(w));
        w.chrmZx->setFocus();
        QTRY_VERIFY2(inPage(w), qPrintable(focusName()));
        if (alt)
            altAlone(&w);
        else
            key(&w, Qt::Key_F10);
        QTRY_COMPARE(w.mmZx->activeAction(), w.mmZxUrlSet);
        const Node tree = windowNamed(kMainTitle);
        const Node* first = tree.find(QStringLiteral("menu item"), QStringLiteral("猎头系统设置"));
        QVERIFY2(first && (first->has("focused") || first->has("selected")),
                 qPrintable(tree.outline()));
        key(&w, Qt::Key_Escape);
        QTRY_VERIFY(!w.mmZx->activeAction());
        QTRY_VERIFY2(inPage(w), qPrintable(focusName()));
    }
};

int main(int argc, char** argv) {
    // The tree is read on an accessibility bus of this run's own.
    if (!qEnvironmentVariableIsSet("KELVARA_A11Y_BUS_OWN")) {
        qputenv("KELVARA_A11Y_BUS_OWN", "1");
        std::vector<char*> args{const_cast<char*>(KELVARA_WITH_A11Y_BUS)};
        args.insert(args.end(), argv, argv + argc);
        args.push_back(nullptr);
        execv(args[0], args.data());
        perror(KELVARA_WITH_A11Y_BUS);
        return 2;
    }
    QApplication app(argc, argv);
    AccessibilityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "a11y_test.moc"
