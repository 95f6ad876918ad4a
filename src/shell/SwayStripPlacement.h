#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <deque>
#include <map>
#include <optional>

class QWidget;

namespace horavel {

// The strip's place on sway. A Wayland window cannot place itself, and sway floats a new window in the middle of
// the output and gives it focus. sway's IPC socket (SWAYSOCK) lets the program ask for what X11 window managers
// grant from hints: when the strip appears it is made floating, sticky and borderless and put where the strip
// says it is (its corner, or where the user dragged it), and the window that had focus gets it back when it is on the
// workspace the user is on.
class SwayStripPlacement final : public QObject {
    Q_OBJECT

public:
    // The socket path when the program runs as a native client of sway; empty elsewhere.
    static QString socketPath();

    // Places strip, which must have a window title of its own, and follows its moves. A child of strip.
    SwayStripPlacement(QWidget* strip, const QString& socketPath);

    // Where sway shows the program's other windows, by title, in the output layout (a Wayland client is not told):
    // the frame with sway's title bar and border, and the content within it. As of the last answer to
    // askWindowPlaces(); none for a window sway has not named yet.
    struct Place {
        QRect frame;
        QRect content;
    };
    std::optional<Place> windowPlace(const QString& title) const;
    void askWindowPlaces();

    // One message of sway's IPC: magic, payload length and type in native byte order, then the payload.
    static QByteArray message(quint32 type, const QByteArray& payload);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readEvents();
    void readReplies();
    void windowEvent(const QJsonObject& event);
    bool isStrip(const QJsonObject& container) const;
    void giveFocusBack(const QJsonObject& tree);
    void place();
    void command(const QString& text);
    void readPlaces(const QJsonObject& node);

    // What each tree asked for is for, in the order sway answers.
    enum class TreeUse { start, focusBack, places };
    std::deque<TreeUse> m_treeUses;
    std::map<QString, Place> m_places;
    bool m_placesAsked = false; // an answer is on its way

    QWidget* m_strip;
    QLocalSocket m_commands;
    QLocalSocket m_events;
    QByteArray m_eventBuffer;
    QByteArray m_replyBuffer;
    QPoint m_wanted;        // where the strip should be, in the output layout
    bool m_mapping = false; // shown, not yet known to sway
    qint64 m_stripID = 0;
    qint64 m_previousID = 0;   // the window that had the focus before the strip, on any workspace
    bool m_subscribed = false; // sway answered the subscription: its window events reach this program
    bool m_treeRead = false;
    bool m_previousKnown = false; // from a focus event, newer than the tree asked for at start
};

} // namespace horavel
