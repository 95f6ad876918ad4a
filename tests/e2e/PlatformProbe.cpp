// A stand-in for the program's start-up, for end-to-end tests of what happens between processes:
//   platform_probe instance [--qa]   claims the single instance as the program does first of all; prints its role;
//                                    a primary then prints "show" for each request until it is killed
//   platform_probe platform [ms]     builds the platform as the program does, prints the backend, the frontmost
//                                    application and the idle time, then prints events for ms milliseconds
#include "platform/PlatformFactory.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

using namespace horavel;

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QString describe(const std::optional<RunningApp>& app)
{
    if (!app) return QStringLiteral("none");
    return QStringLiteral("%1|%2|%3|%4")
        .arg(app->name.value_or("-"), app->identifier.value_or("-"))
        .arg(app->processID)
        .arg(app->self ? "self" : "other");
}

int instance(QCoreApplication& app, bool qa)
{
    QString error;
    SingleInstance single(SingleInstance::socketPath(qa, &error));
    switch (single.claim()) {
    case SingleInstance::Role::secondary:
        out() << "secondary" << Qt::endl;
        return 0;
    case SingleInstance::Role::unguarded:
        out() << "unguarded: " << single.errorString() << ' ' << error << Qt::endl;
        return 1;
    case SingleInstance::Role::primary:
        break;
    }
    out() << "primary" << Qt::endl;
    QObject::connect(&single, &SingleInstance::showRequested, [] { out() << "show" << Qt::endl; });
    return app.exec();
}

int platform(QCoreApplication& app, int ms)
{
    Platform p = PlatformFactory::create();
    out() << "backend=" << p.backend << Qt::endl;
    out() << "frontmost=" << describe(p.frontmost->frontmost()) << Qt::endl;
    const std::optional<Duration> idle = p.idle->idleSeconds();
    out() << "idle=" << (idle ? QString::number(*idle) : QStringLiteral("none")) << Qt::endl;
    QObject::connect(p.events.get(), &SystemEvents::applicationActivated,
                     [](const std::optional<RunningApp>& a) { out() << "activated=" << describe(a) << Qt::endl; });
    QObject::connect(p.events.get(), &SystemEvents::availabilityChanged, [](const QString& reason, bool available) {
        out() << "availability=" << reason << ' ' << (available ? "true" : "false") << Qt::endl;
    });
    QTimer::singleShot(ms, &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == u"instance") return instance(app, args.contains(QStringLiteral("--qa")));
    if (args.value(0) == u"platform") return platform(app, args.value(1, QStringLiteral("300")).toInt());
    std::fputs("usage: platform_probe instance [--qa] | platform [ms]\n", stderr);
    return 2;
}
