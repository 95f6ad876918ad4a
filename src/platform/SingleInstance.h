#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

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

    // Decides this copy's role. Blocks while another program holds the start-up lock (an import from the command
    // line writing the ledger, or a copy starting at the same moment), saying so in the log after a few seconds, and
    // for a few seconds more when a running copy is slow to answer.
    Role claim();
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }

    // ---- Import from the command line ------------------------------------------------------------------------
    // The second request there is: "import-bytes " + the backup's size in decimal + "\n", then the backup's bytes,
    // answered with one line, "ok " or "failed " + the one-line outcome + "\n". Only one program writes the ledger,
    // so horavel-cli hands its import to the running copy this way instead of writing the file itself. The client
    // reads the file (which may be a pipe that takes its time); the copy only ever reads its socket, as the bytes
    // arrive, so that no client's file can hold its main thread.

    struct ImportAnswer {
        bool ok = false;
        QString message; // one line, as the workspace shows it
    };
    // Imports the backup and says how it went; called on the main thread once all its bytes are in.
    using ImportHandler = std::function<ImportAnswer(const QByteArray& backup)>;
    // The running copy's import, of backups of at most maxBytes (a larger one is refused before it is read).
    // Without one, import requests are refused with a text that says so.
    void setImportHandler(ImportHandler handler, qint64 maxBytes)
    {
        m_importHandler = std::move(handler);
        m_maxImportBytes = maxBytes;
    }

    enum class Delivery {
        answered,   // the running copy imported (or refused) and answered
        notRunning, // no copy listens: the caller may import itself, holding the start-up lock
        failed,     // a copy runs but took no request or gave no answer (why in *error)
    };
    // Client side: hands the backup to the copy listening on socketPath and waits for its answer.
    static Delivery askToImport(const QString& socketPath, const QByteArray& backup, ImportAnswer* answer,
                                QString* error = nullptr);
    // Whether a copy listens on socketPath (one that is there but does not accept in time counts as running).
    static bool isRunning(const QString& socketPath);
    // The lock a starting copy holds while it looks for a running one and starts to listen. A client that writes
    // the ledger itself because no copy runs holds it the whole time, so that no copy starts and reads the ledger
    // in between. Stale only when its owner is gone: a starting copy waits for a live owner however long it takes.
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
    void readBackup(QLocalSocket* socket);
    void reply(QLocalSocket* socket, const ImportAnswer& answer);

    // A backup on its way in: its announced size and the bytes so far.
    struct Incoming {
        qint64 size = -1; // -1 until the request line is read
        qint64 received = 0;
        QByteArray bytes;
        std::optional<QString> refusal; // set when it is refused: its bytes are read past, not kept
    };

    QString m_path;
    QString m_error;
    QLocalServer* m_server = nullptr;
    ImportHandler m_importHandler;
    qint64 m_maxImportBytes = 0;
    QHash<QLocalSocket*, Incoming> m_incoming;
};

} // namespace horavel
