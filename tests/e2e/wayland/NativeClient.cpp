// A plain native Wayland window for tests: app id and title from the command line, a solid colour, nothing else.
//   wayland_native_client APP_ID TITLE
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

namespace {

class Window final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(QPoint(), size()), QColor(0x2e, 0x7d, 0x32));
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QGuiApplication app(argc, argv);
    if (argc != 3) return 2;
    QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(argv[1])); // the window's app id
    Window window;
    window.setTitle(QString::fromLocal8Bit(argv[2]));
    window.resize(400, 300);
    window.show();
    return QGuiApplication::exec();
}
