#include "ledger/LedgerReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

// For now the program finds the ledger, reads it and says where it lives and what it holds.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const bool qa = app.arguments().contains(QStringLiteral("--qa"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QDir::separator() +
                           (qa ? QStringLiteral("Horavel QA") : QStringLiteral("Strevo"));
    const QString path = folder + QDir::separator() + QStringLiteral("ledger.json");

    QTextStream out(stdout);
    QTextStream err(stderr);
    out << "Ledger: " << path << Qt::endl;
    QFile file(path);
    if (!file.exists()) {
        out << "No ledger yet; a new one starts with the first session." << Qt::endl;
        return 0;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        err << "Cannot open the ledger: " << file.errorString() << Qt::endl;
        return 1;
    }
    QByteArray bytes;
    bytes.reserve(file.size() + horavel::ledgerReadPadding);
    bytes.append(file.readAll());
    QString error;
    const auto ledger = horavel::readLedger(bytes, &error);
    if (!ledger) {
        err << "The ledger cannot be read and is left untouched: " << error << Qt::endl;
        return 1;
    }
    out << ledger->history.size() << " recorded stretches, "
        << (ledger->recurringTasks ? ledger->recurringTasks->size() : 0) << " tasks"
        << (ledger->current ? ", a session open" : "") << Qt::endl;
    return 0;
}
