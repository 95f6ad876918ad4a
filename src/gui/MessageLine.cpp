#include "MessageLine.h"

#include "PlainText.h"

#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>

namespace horavel {

MessageLine::MessageLine(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void MessageLine::setMessage(const QString& text, const QStringList& paths, const QString& detail)
{
    if (text == m_message && paths == m_paths && detail == m_detail) return;
    m_message = text;
    m_paths = paths;
    m_detail = detail;
    const QString whole = detail.isEmpty() ? text : text + u'\n' + detail;
    setToolTip(PlainText::forToolTip(whole));
    setAccessibleName(text);
    setAccessibleDescription(whole);
    fit();
}

void MessageLine::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void MessageLine::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) fit();
}

QString MessageLine::withFoldersWithin(int folderWidth) const
{
    const QFontMetrics fm(font());
    QString text = m_message;
    for (const QString& path : m_paths) {
        const QFileInfo info(path);
        if (path.isEmpty() || info.path() == QStringLiteral(".")) continue;
        QString folder = fm.elidedText(info.path(), Qt::ElideMiddle, folderWidth);
        if (folder.isEmpty()) folder = QStringLiteral("…");
        text.replace(path, folder + u'/' + info.fileName());
    }
    return text;
}

bool MessageLine::fits(const QString& text)
{
    QLabel::setText(text);
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    // Half a line of leeway: a third line would be a whole line more.
    return heightForWidth(width()) <= maxLines * fm.lineSpacing() + fm.lineSpacing() / 2 + m.top() + m.bottom();
}

void MessageLine::fit()
{
    if (width() > 0 && !fits(m_message)) {
        const QFontMetrics fm(font());
        int widest = 0;
        for (const QString& path : m_paths)
            widest = std::max(widest, fm.horizontalAdvance(QFileInfo(path).path()));
        // The widest folders that still let the text fit; with none fitting, the folders shrink to "…" and the
        // text takes the lines it needs, since a file's name that cannot be read helps no one.
        int low = 0;
        int high = widest;
        while (low < high) {
            const int middle = (low + high + 1) / 2;
            if (fits(withFoldersWithin(middle)))
                low = middle;
            else
                high = middle - 1;
        }
        QLabel::setText(withFoldersWithin(low));
    }
    const int height = m_message.isEmpty() ? 0 : heightForWidth(std::max(width(), 1));
    if (height > 0 && height != this->height()) setFixedHeight(height);
}

} // namespace horavel
