// The reference of the start benchmark: a bare engine view in a window, no
// more, loading one address; prints the wall-clock time in milliseconds when
// the page has loaded, then ends.
#include <QApplication>
#include <QDateTime>
#include <QWebEngineView>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    QWebEngineView view;
    view.resize(1024, 768);
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) {
        std::printf("%lld loaded %d\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()), ok);
        std::fflush(stdout);
        app.exit(ok ? 0 : 1);
    });
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    return app.exec();
}
