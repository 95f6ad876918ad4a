#include "KWinBackend.h"

namespace horavel {

bool installKWinBackend(Platform&, WaylandFocus&)
{
    return false;
}

} // namespace horavel
