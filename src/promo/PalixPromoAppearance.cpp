#include "PalixPromoAppearance.h"

#include "gui/InterfaceSettings.h"

namespace horavel {

PalixPromoAppearance::PalixPromoAppearance(QObject* parent) : QObject(parent)
{
    bool ok = false;
    const int raw = InterfaceSettings().value(settingsKey()).toInt(&ok);
    if (const auto stored = palixPromoShade(raw); ok && stored) m_shade = *stored;
}

void PalixPromoAppearance::advance()
{
    m_shade = PalixPromoShade((int(m_shade) + 1) % 3);
    InterfaceSettings().setValue(settingsKey(), int(m_shade));
    emit changed();
}

} // namespace horavel
