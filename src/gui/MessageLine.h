#pragma once

#include <QLabel>
#include <QStringList>

namespace horavel {

// A message of up to two lines that keeps what matters readable: when the whole text does not fit, the folders of
// the paths it names are shortened in their middle, so that each file's own name stays whole. The whole text is
// the tooltip and the name and description for assistive technology.
class MessageLine final : public QLabel {
    Q_OBJECT

public:
    static constexpr int maxLines = 2;

    explicit MessageLine(QWidget* parent = nullptr);

    // paths are the files the text names, spelt as in the text: they are known beside a translated text rather
    // than found in it again. A detail (why it came about) joins the whole text in the tooltip and the description.
    void setMessage(const QString& text, const QStringList& paths = {}, const QString& detail = QString());
    const QString& message() const { return m_message; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();
    QString withFoldersWithin(int folderWidth) const;
    bool fits(const QString& text);

    QString m_message;
    QStringList m_paths;
    QString m_detail;
};

} // namespace horavel
