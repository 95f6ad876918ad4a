#pragma once

#include <optional>

namespace horavel {

// The balance of the promotion card's gradient. The raw values are what the settings store.
enum class PalixPromoShade : int { balanced = 0, golden = 1, amber = 2 };

// The shade of a raw value; none outside 0 to 2.
inline std::optional<PalixPromoShade> palixPromoShade(int raw)
{
    if (raw < 0 || raw > 2) return std::nullopt;
    return PalixPromoShade(raw);
}

// Where the yellow stop of the gradient stands (the orange one follows half the card later).
inline double yellowStop(PalixPromoShade shade)
{
    switch (shade) {
    case PalixPromoShade::balanced:
        return 0.23;
    case PalixPromoShade::golden:
        return 0.5;
    case PalixPromoShade::amber:
        return 0.0;
    }
    return 0.23;
}

} // namespace horavel
