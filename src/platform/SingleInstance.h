#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace horavel {

// One copy of the program per user (and per QA mode). The first copy listens on a local socket that only its user
// can reach; a later copy finds it there, sends the one request there is ("show") and is told to exit. A socket
// left behind by a copy that crashed is taken over. Used before anything else at start-up, so that a second copy
// exits before it builds a tracker or reads the ledger.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Role {
        primary,   // this copy listens now: carry on starting
        secondary, // another copy runs (and was asked to show itself): exit
        unguarded, // neither could be done (errorString() says why): carry on, at the user's risk of two copies
    };

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket for this user and mode: "horavel.socket" or "horavel-qa.socket" in $XDG_RUNTIME_DIR when that is
    // a folder of ours closed to others, else in "horavel-<uid>" under the temporary folder (created with mode
    // 0700). Empty, with *error set, when neither folder is safe to use.
    static QString socketPath(bool qa, QString* error = nullptr);

    // Decides this copy's role; blocks for at most a few seconds (only when a running copy is slow to answer).
    Role claim();
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }

signals:
    // A later copy asked this one to show itself.
    void showRequested();

private:
    bool tellRunningCopy(bool* running);
    bool listen();
    void accept();
    void readRequest(QLocalSocket* socket);

    QString m_path;
    QString m_error;
    QLocalServer* m_server = nullptr;
};

} // namespace horavel
