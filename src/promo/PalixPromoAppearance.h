#pragma once

#include "PalixPromoShade.h"

#include <QObject>
#include <QString>

namespace horavel {

// The promotion card's shade, remembered across launches. The shell advances it each time it presents the
// workspace anew; the sidebar redraws the card on changed().
class PalixPromoAppearance final : public QObject {
    Q_OBJECT

public:
    static QString settingsKey() { return QStringLiteral("PalixPromoShade"); }

    // Reads the stored shade: 2 is amber, 1 golden, anything else (or nothing) balanced.
    explicit PalixPromoAppearance(QObject* parent = nullptr);

    PalixPromoShade shade() const { return m_shade; }
    // The next shade (balanced, golden, amber, balanced, ...), stored at once.
    void advance();

signals:
    void changed();

private:
    PalixPromoShade m_shade = PalixPromoShade::balanced;
};

} // namespace horavel
