#pragma once

#include "PalixPromoShade.h"

#include <QAbstractButton>
#include <QUrl>

class QVariantAnimation;

namespace horavel {

// The sidebar's small card that opens the maker's homepage, on a yellow-to-orange gradient whose balance follows
// the promotion's shade. A change of shade slides the gradient over 0.65 s, or jumps when the desktop asks for
// reduced motion.
class PalixMarketingLink final : public QAbstractButton {
    Q_OBJECT

public:
    static QString homepageKey() { return QStringLiteral("PalixHomepage"); }
    static QUrl defaultHomepage() { return QUrl(QStringLiteral("https://palix.app/")); }
    static constexpr int animationMs = 650;

    explicit PalixMarketingLink(PalixPromoShade shade, QWidget* parent = nullptr);

    void setShade(PalixPromoShade shade);
    void setReduceMotion(bool reduce);
    PalixPromoShade shade() const { return m_shade; }
    bool reduceMotion() const { return m_reduceMotion; }
    // The yellow stop drawn now: the shade's own once any animation has finished.
    double shownYellowStop() const { return m_shownStop; }
    bool isAnimating() const;

    // The address the card opens: the "PalixHomepage" setting when it holds a web address, else the default.
    static QUrl homepage();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    PalixPromoShade m_shade;
    bool m_reduceMotion = false;
    double m_shownStop;
    QVariantAnimation* m_animation;
};

} // namespace horavel
