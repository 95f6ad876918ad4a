#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

namespace horavel {

// Imports a Strevo web backup. The file is read here, whatever it is (a pipe or process substitution too), up to the
// largest a backup can be. Only one program writes the ledger: when the app runs, the backup's bytes are handed to
// it over its single-instance socket and its answer is printed; otherwise the import runs here, under the lock a
// starting app waits for, through the same tracker, rules and messages as the app's.
class ImportCommand final {
    Q_DECLARE_TR_FUNCTIONS(ImportCommand)

public:
    // The exit status: 0 when the backup was taken (also with no new sessions), 1 when it was refused or failed.
    static int run(bool qa, const QString& file);

private:
    static int importHere(bool qa, const QByteArray& backup);
};

} // namespace horavel
