#include "GnomeBackend.h"

namespace horavel {

bool installGnomeBackend(Platform&, WaylandFocus&)
{
    return false;
}

} // namespace horavel
