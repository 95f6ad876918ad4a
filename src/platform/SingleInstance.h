#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace horavel {

// One copy of the program per user (and per QA mode). The first copy listens on a local socket that only its user
// can reach; a later copy finds it there, asks it to show itself ("show") and is told to exit. A socket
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

    // ---- Import from the command line ------------------------------------------------------------------------
    // The second request there is: "import " + the backup file's absolute path (its bytes, percent-encoded) + "\n",
    // answered with one line, "ok " or "failed " + the one-line outcome + "\n". Only one program writes the ledger,
    // so horavel-cli hands its import to the running copy this way instead of writing the file itself.

    struct ImportAnswer {
        bool ok = false;
        QString message; // one line, as the workspace shows it
    };
    // Imports the file and says how it went; called on the main thread while the request waits for the answer.
    using ImportHandler = std::function<ImportAnswer(const QString& file)>;
    // The running copy's import. Without one, import requests are refused with a text that says so.
    void setImportHandler(ImportHandler handler) { m_importHandler = std::move(handler); }

    enum class Delivery {
        answered,   // the running copy imported (or refused) and answered
        notRunning, // no copy listens: the caller may import itself, holding the start-up lock
        failed,     // a copy runs but took no request or gave no answer (why in *error)
    };
    // Client side: asks the copy listening on socketPath to import the file (an absolute path) and waits for its
    // answer.
    static Delivery askToImport(const QString& socketPath, const QString& file, ImportAnswer* answer,
                                QString* error = nullptr);
    // Whether a copy listens on socketPath (one that is there but does not accept in time counts as running).
    static bool isRunning(const QString& socketPath);
    // The lock a starting copy holds while it looks for a running one and starts to listen. A client that writes
    // the ledger itself because no copy runs holds it the whole time, so that no copy starts and reads the ledger
    // in between.
    static QString startupLockPath(const QString& socketPath) { return socketPath + QStringLiteral(".lock"); }

    // Whether the process at the other end of a connected local socket runs as this user (false when that cannot
    // be told). Both sides ask it: the running copy about each client, and a client about what it found listening.
    // *peer gets "uid …, pid …" (or why the question failed) for the log or an error text.
    static bool peerIsSameUser(qintptr socketDescriptor, QString* peer = nullptr);

signals:
    // A later copy asked this one to show itself.
    void showRequested();

private:
    enum class Told {
        shown,        // a copy runs and was asked to show itself
        running,      // a copy runs but did not take the request (why in m_error)
        notRunning,   // nobody listens, or only a crashed copy's socket is left
        anotherUsers, // what listens there runs as another user; nothing was sent to it
    };
    Told tellRunningCopy();
    bool listen();
    void accept();
    void readRequest(QLocalSocket* socket);
    void answerImport(QLocalSocket* socket, const QByteArray& request);

    QString m_path;
    QString m_error;
    QLocalServer* m_server = nullptr;
    ImportHandler m_importHandler;
};

} // namespace horavel
